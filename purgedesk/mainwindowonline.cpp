// The main window's commands of the update notices and of feedback.

#include "feedbackwindow.h"
#include "mainwindow.h"
#include "updatenotices.h"

namespace sweepfold {

void MainWindow::toggleUpdateNotifications() {
    m_updateNotices->storeChoice();
}

void MainWindow::sendFeedback() {
    FeedbackWindow window(this);
    showHelpMenuWindow(window);
}

} // namespace sweepfold
