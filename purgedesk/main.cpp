#include "appidentity.h"
#include "instancelock.h"
#include "mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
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
    form.show();
    const int code = app.exec();
#if SWEEPFOLD_ONLINE
    // An update check still waiting for the server (up to its time-outs) neither holds up the end of
    // the program nor meets the libraries it uses being torn down under it.
    if (form.updateCheckRunning()) {
        std::fflush(nullptr);
        std::quick_exit(code);
    }
#endif
    return code;
}
