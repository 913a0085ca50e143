#include "appidentity.h"
#if SWEEPFOLD_ONLINE
#include "updatenotices.h"
#endif
#include "commandline.h"
#include "instancelock.h"
#include "jobhandover.h"
#include "mainwindow.h"
#include "unattended.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

// Kept whole: which of the ways to run (help, version, restore, a run without a window, the window)
// the command line chooses, decided in one place and in order.
int main(int argc, char* argv[]) {
    // Bytes as they are: a file name need not be valid text, and the file named is the file read.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const sweepfold::CommandLine line = sweepfold::parseCommandLine(arguments);
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "purgedesk: %s\nTry 'purgedesk --help' for more.\n",
                     line.error.toLocal8Bit().constData());
        return sweepfold::kExitNoJob;
    }
    if (line.help) {
        std::fputs(sweepfold::usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.version) {
        const sweepfold::AppIdentity identity = sweepfold::ownAppIdentity();
        std::fputs(sweepfold::versionText(identity).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.restoreLast) {
        QCoreApplication app(argc, argv);
        return sweepfold::restoreLastUnattended(sweepfold::programFilePath(), line.json);
    }
    if (line.listTrashJobs) {
        QCoreApplication app(argc, argv);
        return sweepfold::listTrashJobsUnattended(sweepfold::programFilePath(), line.json);
    }
    // Where no window can be shown (cron, a systemd timer, a terminal without a display) a file runs
    // without one; with nothing to run there, the user learns how.
    if (line.open && !sweepfold::hasDisplay()) {
        std::fputs("purgedesk: no display to show the file on (none of DISPLAY, WAYLAND_DISPLAY and "
                   "QT_QPA_PLATFORM is set); nothing was run.\n",
                   stderr);
        return sweepfold::kExitNoJob;
    }
    if (line.noWindow || line.dryRun || line.json || !sweepfold::hasDisplay()) {
        if (line.file.isEmpty() && !line.noWindow && !line.dryRun && !line.json) {
            std::fputs("purgedesk: no display to show the window on (none of DISPLAY, WAYLAND_DISPLAY and "
                       "QT_QPA_PLATFORM is set).\nTo run an operation or list file without a window: "
                       "purgedesk --no-window FILE\n"
                       "To see what it would remove first: purgedesk --dry-run FILE\n",
                       stderr);
            return sweepfold::kExitNoJob;
        }
        QCoreApplication app(argc, argv);
        return sweepfold::runUnattended(line, sweepfold::programFilePath());
    }

    // Marks a running copy; a second copy starts and runs normally.
    sweepfold::platform::InstanceLock instance;
    QApplication app(argc, argv);
    // Not the display name: Qt would append that to every window caption.
    QApplication::setApplicationName(QLatin1String(sweepfold::kApplicationTitle));
    // Ties the windows to the launcher entry that shows the taskbar progress.
    QGuiApplication::setDesktopFileName(QStringLiteral("sweepfold"));
    // The theme's icon of an installed copy where there is one, else the drawing built in.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("sweepfold"), QIcon(QStringLiteral(":/icons/sweepfold.svg"))));

    sweepfold::MainWindow form;
    form.initialize(sweepfold::programFilePath());
    form.setCommandLine(line.fileBytes, !line.open, line.mode);
    form.show();
    const int code = app.exec();
#if SWEEPFOLD_ONLINE
    // An update check still waiting for the server (up to its time-outs) neither holds up the end of
    // the program nor meets the libraries it uses being torn down under it.
    if (form.updateNotices()->running()) {
        std::fflush(nullptr);
        std::quick_exit(code);
    }
#endif
    return code;
}
