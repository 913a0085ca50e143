#include "appidentity.h"
#include "consolejob.h"
#include "jobhandover.h"
#include "workerwindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Without a window (cron, a systemd timer, a dry run) no display is needed at all; without a
    // display there is no window to show, and Qt would abort the worker for it.
    {
        QStringList words;
        for (int i = 1; i < argc; ++i)
            words << QString::fromLocal8Bit(argv[i]);
        if (sweepfold::runsWithoutWindow(words) || !sweepfold::hasDisplay()) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QLatin1String(sweepfold::kApplicationTitle));
            return sweepfold::runWithoutWindow(sweepfold::programFilePath(), words);
        }
    }
    QApplication app(argc, argv);
    // Not the display name: Qt would append that to every window caption.
    QApplication::setApplicationName(QLatin1String(sweepfold::kApplicationTitle));
    // Ties the windows to the launcher entry that shows the taskbar progress.
    QGuiApplication::setDesktopFileName(QStringLiteral("sweepfold"));
    QApplication::setQuitOnLastWindowClosed(true);

    sweepfold::WorkerWindow form;
    // No pending job: end before the job file or any target is looked at.
    if (!form.initialize(sweepfold::programFilePath(), std::nullopt,
                         sweepfold::WorkerWindow::JobStart::AtOnce))
        return 0;
    form.show();
    return app.exec();
}
