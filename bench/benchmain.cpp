// Main-window measurements, each in a fresh process:
//   benchmain add N          time of adding N distinct targets through addTarget, window shown, until
//                            the view has them
//   benchmain startup DIR    purgedesk's start-up with DIR as its program folder, until the window is
//                            exposed (measured from the start of main)
//   benchmain recursive DIR  time of Add Recursive Subfolders on DIR
//   benchmain listall DIR    time of LIST ALL on one target DIR with mask *.*, until its window is exposed
//   benchmain walk DIR       time of the same listing's walk alone
//   benchmain about S        CPU time of the whole process over S seconds with the About window open
//                            (prints "seconds=<CPU seconds>")
//   benchmain remove N       time of removing a whole selected list of N rows
//   benchmain edit N         time of giving a whole selected list of N rows one mask through the edit window
//   benchmain trashjobs DIR  the Trash job Restore Last Trash Job offers, from the history folder DIR,
//                            against the whole history counted (prints "seconds=<the job> all=<all>")
//   benchmain updatecheck N  an update check against a server on 127.0.0.1 (https, a certificate made
//                            for the run): the mean of N checks on their own, then the main window's,
//                            from the window's creation until the check has ended (prints
//                            "seconds=<one check> window=<from creation>")
// Prints "seconds=<time> rows=<rows in the list>".
#include "aboutwindow.h"
#include "edittargetsdialog.h"
#include "mainwindow.h"
#include "preview.h"
#include "previewwindow.h"
#include "targetlistview.h"
#include "trashjournal.h"
#if SWEEPFOLD_ONLINE
#include "testwebserver.h"
#include "updatecheck.h"
#include "updatenotices.h"
#include "webform.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <sys/resource.h>

using namespace sweepfold;

#if SWEEPFOLD_ONLINE
namespace {

int measureUpdateCheck(int runs) {
    QTemporaryDir folder;
    if (!testsupport::makeTestCertificate(folder.path()))
        return 4;
    setTrustedCertificatesFile(folder.filePath(QStringLiteral("cert.pem")));
    testsupport::TestWebServer server(folder.path());
    server.answerHttps({200, "<version>1.9</version>\r\n<url></url>\r\n\r\n<result>1</result>"});
    setServerHost(server.host());
    UpdateCheckSetup setup;
    setup.today = QStringLiteral("16.12.26");
    setup.address = server.host() + QLatin1String(kUpdateCheckPath);
    setup.appVersion = QStringLiteral("1.8");
    QElapsedTimer clock;
    double total = 0;
    for (int i = 0; i < runs; ++i) {
        setup.storeFile = folder.filePath(QStringLiteral("updates%1.ini").arg(i));
        clock.start();
        if (runUpdateCheck(setup).failed)
            return 5;
        total += clock.nsecsElapsed() / 1e9;
    }
    // A worker stand-in, so that the window does not stop to say it is missing.
    QFile worker(folder.filePath(QStringLiteral("delete")));
    if (!worker.open(QIODevice::WriteOnly) || worker.write("#!/bin/sh\n") < 0)
        return 6;
    worker.close();
    worker.setPermissions(worker.permissions() | QFileDevice::ExeOwner);
    clock.start();
    MainWindow form;
    form.setCommandLine({});
    form.initialize(folder.filePath(QStringLiteral("purgedesk")));
    form.show();
    while (!form.updateNotices()->done())
        QTest::qWait(1);
    std::printf("seconds=%.4f window=%.4f\n", total / runs, clock.nsecsElapsed() / 1e9);
    return 0;
}

} // namespace
#endif

int main(int argc, char* argv[]) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args[1];
#if SWEEPFOLD_ONLINE
    // No measurement reaches the maker's server; the update check has its own below.
    setServerHost(QStringLiteral("127.0.0.1:9"));
    if (mode == QLatin1String("updatecheck"))
        return measureUpdateCheck(args[2].toInt());
#endif
    if (mode == QLatin1String("trashjobs")) {
        const std::string folder = QFile::encodeName(args[2]).toStdString();
        QElapsedTimer t;
        t.start();
        const bool found = platform::newestJobWithItemsLeft(folder).has_value();
        const double newest = t.nsecsElapsed() / 1e9;
        t.restart();
        const std::size_t jobs = platform::listTrashJobs(folder, true).size();
        std::printf("seconds=%.4f all=%.4f jobs=%zu found=%d\n", newest, t.nsecsElapsed() / 1e9, jobs,
                    int(found));
        return 0;
    }
    MainWindow form;
    form.setCommandLine({});
    double seconds = 0;
    if (mode == QLatin1String("about")) {
        AboutWindow about(QDir::tempPath(), [](QAbstractButton*, QMenu*) {});
        about.show();
        if (!QTest::qWaitForWindowExposed(&about))
            return 3;
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        QTest::qWait(args[2].toInt() * 1000);
        ::getrusage(RUSAGE_SELF, &after);
        auto cpu = [](const rusage& r) {
            return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        std::printf("seconds=%.4f wall=%d\n", cpu(after) - cpu(before), args[2].toInt());
        return 0;
    }
    if (mode == QLatin1String("startup")) {
        form.initialize(args[2] + QStringLiteral("/purgedesk"));
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 3;
        seconds = sinceStart.nsecsElapsed() / 1e9;
    } else {
        QTemporaryDir program;
        QFile worker(program.filePath(QStringLiteral("delete")));
        worker.open(QIODevice::WriteOnly);
        worker.write("#!/bin/sh\n");
        worker.close();
        worker.setPermissions(worker.permissions() | QFileDevice::ExeOwner);
        QFile ini(program.filePath(QStringLiteral("settings.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Settings]\nRemember=0\n");
        ini.close();
        form.initialize(program.filePath(QStringLiteral("purgedesk")));
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 3;
        QElapsedTimer t;
        if (mode == QLatin1String("add")) {
            const int n = args[2].toInt();
            QStringList paths;
            paths.reserve(n);
            for (int i = 0; i < n; ++i)
                paths.append(QStringLiteral("/home/user/projects/build-%1/output").arg(i));
            t.start();
            // As the adding commands do (drops, walks, pasted and loaded lists): addTarget for each
            // target, the view told once.
            for (const QString& p : paths)
                form.targetList().model().addTarget(p, QString());
            QCoreApplication::processEvents();
        } else if (mode == QLatin1String("remove") || mode == QLatin1String("edit")) {
            // A whole long list selected, then removed, or given one mask through the edit window.
            const int n = args[2].toInt();
            for (int i = 0; i < n; ++i)
                form.targetList().model().addTarget(
                    QStringLiteral("/home/user/projects/build-%1/output").arg(i), QString());
            QCoreApplication::processEvents();
            form.targetList().view()->selectAll();
            t.start();
            if (mode == QLatin1String("remove")) {
                form.removeSelected();
            } else {
                EditTargetsDialog edit(form.targetList().model(), form.targetList().selectedRows(), &form);
                edit.loadSelection();
                edit.maskField()->setText(QStringLiteral("*.log"));
                edit.saveButton()->click();
            }
            QCoreApplication::processEvents();
        } else if (mode == QLatin1String("walk")) {
            TargetStore targets;
            targets.append({args[2], QStringLiteral("*.*")});
            t.start();
            PreviewJob job(targets, {}, DeletionMode::Trash);
            job.start();
            job.wait();
            std::printf("lines=%lld ", qint64(job.takeListing().paths.size()));
        } else if (mode == QLatin1String("listall")) {
            form.targetList().addTarget(args[2], QStringLiteral("*.*"));
            QSignalSpy shown(&form, &MainWindow::previewShown);
            t.start();
            form.listAll();
            if (!shown.wait(600000))
                return 3;
            auto* list = shown.first().first().value<QWidget*>();
            if (!list || !QTest::qWaitForWindowExposed(list))
                return 3;
        } else {
            t.start();
            form.targetList().addAllSubfoldersOf(args[2]);
            QCoreApplication::processEvents();
        }
        seconds = t.nsecsElapsed() / 1e9;
    }
    std::printf("seconds=%.4f rows=%d\n", seconds, form.targetList().model().rowCount());
    std::fflush(stdout);
    return 0;
}
