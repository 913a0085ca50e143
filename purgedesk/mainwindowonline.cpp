// The main window's side of the update check and of feedback.

#include "appidentity.h"
#include "feedbackwindow.h"
#include "mainwindow.h"
#include "messagedialog.h"
#include "settings.h"
#include "translator.h"
#include "updatecheck.h"
#include "updatepopup.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace sweepfold {

QString MainWindow::updateStoreFile() const {
    const AppIdentity& identity = appIdentity();
    return perUserSettingsFolder(identity.company, identity.product) + QLatin1String(kUpdateStoreFileName);
}

UpdatePopup* MainWindow::updatePopup() const {
    return qobject_cast<UpdatePopup*>(m_updatePopup.data());
}

bool MainWindow::updateCheckDone() const {
    return m_updateCheck && m_updateCheck->done();
}

void MainWindow::checkForUpdates() {
    if (!m_updateCheck) {
        m_updateCheck = std::make_unique<UpdateCheck>();
        const AppIdentity& identity = appIdentity();
        UpdateCheckSetup setup;
        setup.storeFile = updateStoreFile();
        setup.today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        setup.address = serverHost() + QLatin1String(kUpdateCheckPath);
        setup.appTitle = identity.title;
        setup.appVersion = identity.version;
        setup.localeName = userLocaleName(QLocale());
        if (m_updateCheckTimeoutMs > 0)
            setup.timeoutMs = m_updateCheckTimeoutMs;
        // The notice is shown by the window thread; the check waits until it is dismissed. The box
        // is raised through the application object, which outlives this window.
        QPointer<MainWindow> window(this);
        setup.showNotice = [window](const QString& notice) {
            QMetaObject::invokeMethod(
                qApp,
                [window, notice] {
                    showMessageDialog(notice, DialogKind::Warning, DialogOk, translate("IMPORTANT"), {},
                                      window.data());
                },
                Qt::BlockingQueuedConnection);
        };
        QDir().mkpath(QFileInfo(setup.storeFile).absolutePath());
        m_updateCheck->start(std::move(setup));
        return;
    }
    if (!m_updateCheck->done())
        return;
    m_updateTimer->stop();
    const UpdateCheckResult& result = m_updateCheck->result();
    // During a preview every command waits; the entry comes back with the others.
    if (m_preview)
        m_suspendedActions.append(action(Command::UpdateNotifications));
    else
        action(Command::UpdateNotifications)->setEnabled(true);
    if (result.showUpdateSetting == 0)
        action(Command::UpdateNotifications)->setChecked(false);
    if (result.noticeRequested && !m_updatePopup)
        m_updatePopup = new UpdatePopup(result.latestVersion, result.downloadUrl, this);
}

void MainWindow::toggleUpdateNotifications() {
    // Takes effect at the next start. A store that cannot be written changes nothing.
    const QString file = updateStoreFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
        SettingsIni(file).write(setting::ShowUpdate,
                                action(Command::UpdateNotifications)->isChecked() ? 1 : 0);
    } catch (const SettingsWriteError&) {
    }
}

void MainWindow::sendFeedback() {
    FeedbackWindow window(this);
    showHelpMenuWindow(window);
}

} // namespace sweepfold
