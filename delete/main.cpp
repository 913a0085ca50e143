#include "appidentity.h"
#include "workerwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Not the display name: Qt would append that to every window caption.
    QApplication::setApplicationName(QLatin1String(sweepfold::kApplicationTitle));
    // Ties the windows to the launcher entry that shows the taskbar progress.
    QGuiApplication::setDesktopFileName(QStringLiteral("sweepfold"));
    QApplication::setQuitOnLastWindowClosed(true);

    sweepfold::WorkerWindow form;
    // No pending job: end before the job file or any target is looked at.
    if (!form.initialize(sweepfold::programFilePath()))
        return 0;
    form.show();
    return app.exec();
}
