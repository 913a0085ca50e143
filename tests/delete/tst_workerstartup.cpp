/*
 * Starts the worker program as a separate process and judges it from outside, by its exit code,
 * its output and the files it leaves. Each test has a fixture with one folder for the program, its
 * settings and its job list, and another for the data that the job names. The first two tests wait
 * for the worker to end by itself; the last keeps it open and talks to it through its socket under
 * the temporary home, which is set up before the first test.
 */
#include "closechannel.h"
#include "jobfile.h"
#include "testsupport.h"

#include <QtTest>

using namespace sweepfold;
using testsupport::readFile;
using testsupport::writeFile;

// Runs a copy of the real worker in a portable folder of its own.
class TstWorkerStartup : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    // Two folders, because the job names the whole data folder: the settings and the job list must
    // outlive it to be compared afterwards.
    struct Fixture {
        QTemporaryDir program;
        QTemporaryDir data;
        QString worker;
        QString victim;
    };
    static void prepare(Fixture& f, const QByteArray& settings) {
        f.worker = testsupport::copyProgramTo(testsupport::binDir() + "/delete", f.program.path());
        writeFile(f.program.filePath("settings.ini"), settings);
        f.victim = f.data.filePath("victim.txt");
        writeFile(f.victim, "keep me");
        QVERIFY(
            testsupport::writeJobFile(f.program.filePath("delete.txt"), {{f.victim, ""}, {f.data.path(), ""}})
                .isEmpty());
    }

  private slots:
    void initTestCase() { testsupport::useTemporaryHome(m_home); }
    // Qt drops this setting after each test function, so it is set in init() and not once in
    // initTestCase(). It covers warnings of this process, not those the worker prints.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // "01" and "0x1" would pass if the value were read as a number; they must be refused like 0 or
    // an empty value.
    void endsAtOnceUnlessActionIsExactlyOne_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("no Action") << QByteArray("[Settings]\nStayOnTop=1\n");
        QTest::newRow("Action 0") << QByteArray("[Settings]\nAction=0\n");
        QTest::newRow("Action empty") << QByteArray("[Settings]\nAction=\n");
        QTest::newRow("Action 01") << QByteArray("[Settings]\nAction=01\n");
        QTest::newRow("Action 0x1") << QByteArray("[Settings]\nAction=0x1\n");
        QTest::newRow("Action 1 in another section") << QByteArray("[Other]\nAction=1\n[Settings]\n");
    }
    void endsAtOnceUnlessActionIsExactlyOne() {
        QFETCH(QByteArray, settings);
        Fixture f;
        prepare(f, settings);
        const QByteArray job = readFile(f.program.filePath("delete.txt"));
        // Declared after the fixture, so destroyed first: a worker still running after a failed
        // check is killed before its folders are removed.
        QProcess worker;
        worker.start(f.worker, {"permanent", "autoclose"});
        QVERIFY(worker.waitForFinished(20000));
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker.exitCode(), 0);
        QCOMPARE(readFile(f.victim), QByteArray("keep me"));
        QCOMPARE(readFile(f.program.filePath("delete.txt")), job);
        QCOMPARE(readFile(f.program.filePath("settings.ini")), settings);
    }

    // Started by hand where no window can be shown (ssh, cron): the pending job runs as without a
    // window, where Qt would abort the worker for want of a display.
    void withoutADisplayThePendingJobRunsWithoutAWindow() {
        Fixture f;
        prepare(f, "[Settings]\nAction=1\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since a value such as "offscreen" would let Qt open a window
        // without a display.
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(variable));
        QProcess worker;
        worker.setProcessEnvironment(env);
        // Without "autoclose" a finished window stays open, so ending within the time limit also
        // shows that there was none.
        worker.start(f.worker, {"permanent"});
        QVERIFY(worker.waitForFinished(20000));
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(f.victim));
        QVERIFY(!QFileInfo::exists(f.data.path()));
        QVERIFY(worker.readAllStandardOutput().contains("Deleted - " + f.victim.toUtf8()));
    }

    void closeMessageClosesOnlyWithItsParameters() {
        Fixture f;
        // An empty job: the worker stays open until it is told to close.
        prepare(f, "[Settings]\nAction=1\n");
        writeFile(f.program.filePath("delete.txt"), "");
        QProcess worker;
        worker.start(f.worker, {});
        QVERIFY(worker.waitForStarted());
        // The name holds the process id, which is known only once the worker has started.
        const QString socket =
            m_home.filePath(QStringLiteral("run/sweepfold/worker.%1").arg(worker.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 20000);

        // Answered means only that the message arrived: the first has another message number, the
        // second the wrong last parameter, and neither may close the worker.
        QCOMPARE(platform::sendWindowMessage(socket, {1025, 8687639, 1}), platform::SendResult::Answered);
        QCOMPARE(platform::sendWindowMessage(socket, {1024, 8687639, 8687639}),
                 platform::SendResult::Answered);
        // False here means still running after half a second.
        QVERIFY(!worker.waitForFinished(500));
        QCOMPARE(platform::closeOpenWorkers(), 1);
        QVERIFY(worker.waitForFinished(20000));
        QCOMPARE(worker.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socket));
    }
};

// No GUI application is needed here, as windows belong to the worker's own process.
QTEST_GUILESS_MAIN(TstWorkerStartup)
#include "tst_workerstartup.moc"
