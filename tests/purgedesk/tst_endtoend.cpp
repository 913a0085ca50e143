#include "appfixture.h"
#include "closechannel.h"
#include "commandline.h"
#include "jobfile.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <signal.h>

using namespace sweepfold;
using testsupport::App;
using testsupport::makeTree;
using testsupport::readFile;
using testsupport::writeFile;

// From the list to the files: the real worker started by the main window, and the real purgedesk
// started with a file on its command line.
class TstEndToEnd : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    QString runtime() const { return m_home.filePath("run/sweepfold"); }
    // Process ids of the workers listening now.
    QList<qint64> workers() const {
        QList<qint64> pids;
        for (const QString& n : QDir(runtime()).entryList({"worker.*"}, QDir::System))
            pids << n.section(u'.', 1).toLongLong();
        return pids;
    }
    static QStringList commandLineOf(qint64 pid) {
        QList<QByteArray> parts = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        QStringList out;
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (!parts[i].isEmpty())
                out << QString::fromUtf8(parts[i]);
        return out;
    }
    QStringList trashed() const {
        return QDir(m_home.filePath("data/Trash/files"))
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

  private slots:
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        // The programs this suite starts never ask the maker's server for updates.
        QDir().mkpath(m_home.filePath("config/KESTOVA/Sweepfold"));
        writeFile(m_home.filePath("config/KESTOVA/Sweepfold/updates.ini"), "[Settings]\nShowUpdate=0\n");
    }
    void cleanup() {
        platform::closeOpenWorkers();
        QTRY_VERIFY_WITH_TIMEOUT(workers().isEmpty(), 20000);
    }

    void deleteAllHandsTheJobOver_data() {
        QTest::addColumn<bool>("recognize");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("trash, raw paths") << false << false << false << QStringList{};
        // A permanent job hands over the count its question showed (three files).
        QTest::newRow("permanent, resolved paths")
            << true << false << true << QStringList{"permanent", "--items=3"};
        QTest::newRow("autoclose and permanent")
            << true << true << true << QStringList{"autoclose", "permanent", "--items=3"};
    }
    void deleteAllHandsTheJobOver() {
        QFETCH(bool, recognize);
        QFETCH(bool, autoClose);
        QFETCH(bool, permanent);
        QFETCH(QStringList, words);
        QDir(m_home.filePath("data/Trash")).removeRecursively();
        testsupport::PlainDir data;
        makeTree(data.path(), {"logs/a.log", "logs/keep.txt", "logs/sub/b.log", "single.txt", "other.txt"});
        qputenv("SWEEPFOLD_E2E", QFile::encodeName(data.path()));
        App app;
        app.start(QByteArray("[Settings]\nRemember=0\n"), {}, true, true);
        if (recognize)
            app.form->action(Command::RecognizeEnvironmentVariables)->trigger();
        if (autoClose)
            app.form->action(Command::AutoClosePopup)->trigger();
        app.form->findChild<QRadioButton*>("permanentRadio")->setChecked(permanent);
        app.form->targetList().addTarget("%SWEEPFOLD_E2E%/logs", "*.log");
        app.form->targetList().addTarget(data.filePath("single.txt"), "");

        if (permanent)
            testsupport::answerNextDialog("Yes");
        // Action as the worker finds it when it starts (a small job may end before the test looks).
        QString actionAtStart;
        connect(app.form.get(), &MainWindow::workerStarted, this, [&] { actionAtStart = app.action(); });
        app.form->deleteAll();
        const QString logs = recognize ? data.filePath("logs") : QStringLiteral("%SWEEPFOLD_E2E%/logs");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.program.filePath("delete.txt")), 20000);
        QCOMPARE(readFile(app.program.filePath("delete.txt")),
                 QByteArray("\xEF\xBB\xBF") +
                     (logs + "|*.log\r\n" + data.filePath("single.txt") + "|\r\n").toUtf8());
        QCOMPARE(app.rows().first(), QStringLiteral("%SWEEPFOLD_E2E%/logs|*.log")); // the list keeps it raw
        QTRY_COMPARE_WITH_TIMEOUT(actionAtStart, QStringLiteral("1"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(workers().size(), 1, 20000);
        // The words, then the job's own file, which the worker has taken: nobody else can run it.
        const QStringList commandLine = commandLineOf(workers().first());
        QCOMPARE(commandLine.mid(0, commandLine.size() - 1), words);
        QVERIFY(commandLine.last().startsWith("--job=" + app.program.filePath("jobs/")));
        QVERIFY(!QFileInfo::exists(commandLine.last().mid(6)));
        QTRY_COMPARE_WITH_TIMEOUT(app.action(), QStringLiteral("0"), 20000);

        if (recognize)
            QCOMPARE(testsupport::listTree(data.path()),
                     (QStringList{"logs/", "logs/keep.txt", "logs/sub/", "other.txt"}));
        else // the unresolved folder does not exist: only the file goes
            QCOMPARE(testsupport::listTree(data.path()).size(), 6);
        QCOMPARE(trashed().contains("single.txt"), !permanent);
        if (autoClose)
            QTRY_VERIFY_WITH_TIMEOUT(workers().isEmpty(), 20000);
        else
            QVERIFY(!workers().isEmpty());
    }

    // File > Restore Last Trash Job... asks once, then the worker gives the last Trash job back.
    void restoreLastTrashJob() {
        testsupport::PlainDir data;
        makeTree(data.path(), {"logs/a.log", "logs/sub/b.log", "single.txt"});
        const QStringList before = testsupport::listTree(data.path());
        App app;
        app.start(QByteArray("[Settings]\nRemember=0\n"), {}, true, true);
        QSignalSpy offered(app.form.get(), &MainWindow::restoreOffered);
        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->restoreLastTrashJob();
        QVERIFY(offered.wait(20000));
        QCOMPARE(message, QStringLiteral("There is no Trash job to restore."));
        QVERIFY(workers().isEmpty());

        app.form->action(Command::AutoClosePopup)->trigger();
        app.form->targetList().addTarget(data.filePath("logs"), "*.log");
        app.form->targetList().addTarget(data.filePath("single.txt"), "");
        app.form->deleteAll();
        QTRY_COMPARE_WITH_TIMEOUT(app.action(), QStringLiteral("0"), 20000);
        QCOMPARE(testsupport::listTree(data.path()), (QStringList{"logs/", "logs/sub/"}));
        QTRY_VERIFY_WITH_TIMEOUT(workers().isEmpty(), 20000);

        testsupport::answerNextDialog("No");
        app.form->restoreLastTrashJob();
        QVERIFY(offered.wait(20000));
        QCOMPARE(app.action(), QStringLiteral("0"));
        testsupport::answerNextDialog("Yes", &message);
        app.form->restoreLastTrashJob();
        QVERIFY(offered.wait(20000));
        // The question names the job: when it ran, what of it is still in the Trash, its targets.
        QVERIFY2(message.startsWith(
                     "Restore every item of the last Trash job to where it was?\n\nThe job ran on ") &&
                     message.endsWith("; 3 of its items are still in the Trash.\n" + data.filePath("logs") +
                                      "\n" + data.filePath("single.txt")),
                 qPrintable(message));
        // A restore is no job for delete.txt: Action stays as it was.
        QCOMPARE(app.action(), QStringLiteral("0"));
        QTRY_COMPARE_WITH_TIMEOUT(workers().size(), 1, 20000);
        // The very job asked about, by its journal.
        const QStringList words = commandLineOf(workers().first());
        QCOMPARE(words.mid(0, 2), (QStringList{"autoclose", "restore"}));
        QVERIFY2(words.size() == 3 && words[2].startsWith("--journal=") && words[2].endsWith(".journal"),
                 qPrintable(words.join(' ')));
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::listTree(data.path()), before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(workers().isEmpty(), 20000);
        // Given back whole, it is no job to restore any more.
        testsupport::answerNextDialog("OK", &message);
        app.form->restoreLastTrashJob();
        QVERIFY(offered.wait(20000));
        QCOMPARE(message, QStringLiteral("There is no Trash job to restore."));
    }

    // Two main windows of one program folder start their jobs a moment apart, the first permanent, the
    // second to the Trash: each list is handled, and each in its own mode.
    void twoJobsAtOnceRunEachTheirOwn() {
        testsupport::PlainDir data;
        makeTree(data.path(), {"a/gone1.txt", "a/gone2.txt", "b/trashed1.txt", "b/trashed2.txt"});
        QDir(m_home.filePath("data/Trash")).removeRecursively();
        App app;
        app.start(QByteArray("[Settings]\nRemember=0\n"), {}, true, true);
        MainWindow second;
        second.setCommandLine({});
        second.initialize(app.program.filePath("purgedesk"));
        // Both start at once: no question before the permanent one.
        app.form->action(Command::AskBeforePermanentDelete)->setChecked(false);
        app.form->findChild<QRadioButton*>("permanentRadio")->setChecked(true);
        app.form->targetList().addTarget(data.filePath("a/gone1.txt"), "");
        app.form->targetList().addTarget(data.filePath("a/gone2.txt"), "");
        second.findChild<QRadioButton*>("permanentRadio")->setChecked(false);
        second.targetList().addTarget(data.filePath("b/trashed1.txt"), "");
        second.targetList().addTarget(data.filePath("b/trashed2.txt"), "");
        app.form->deleteAll();
        QTest::qWait(50);
        second.deleteAll();
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::listTree(data.path()), (QStringList{"a/", "b/"}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(trashed(), (QStringList{"trashed1.txt", "trashed2.txt"}), 20000);
        QCOMPARE(QDir(app.program.filePath("jobs")).entryList(QDir::Files), QStringList{});
        // Both workers end before their settings folder goes with the test.
        platform::closeOpenWorkers();
        QTRY_VERIFY_WITH_TIMEOUT(workers().isEmpty(), 20000);
    }

    void closingTheMainWindowClosesWorkers() {
        App app;
        app.start(QByteArray("[Settings]\nRemember=0\n"), {}, true, true);
        app.form->targetList().addTarget(m_home.filePath("nothing-here"), "");
        app.form->deleteAll();
        QTRY_COMPARE_WITH_TIMEOUT(app.action(), QStringLiteral("0"), 20000);
        app.form->deleteAll();
        QTRY_COMPARE_WITH_TIMEOUT(workers().size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(app.action(), QStringLiteral("0"), 20000);
        app.form->close();
        QTRY_VERIFY_WITH_TIMEOUT(workers().isEmpty(), 20000);
    }

    void unsafePathsNeverReachAWorker_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown"); // how the message names the path
        QTest::newRow("bar") << "/tmp/a|b"
                             << "/tmp/a|b";
        // A variable naming a folder whose name holds a line break: rewritten, the row would become
        // two lines of the job, the second never chosen.
        QTest::newRow("variable with a line break") << "%SWEEPFOLD_E2E_NL%/x"
                                                    << "@/a\\x0a/etc/x";
    }
    void unsafePathsNeverReachAWorker() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        testsupport::PlainDir data;
        QVERIFY(QDir().mkpath(data.filePath("a\n/etc")));
        qputenv("SWEEPFOLD_E2E_NL", QFile::encodeName(data.filePath("a\n/etc")));
        App app;
        app.start(QByteArray("[Settings]\nRemember=0\n"), {}, true, true);
        app.form->action(Command::RecognizeEnvironmentVariables)->trigger();
        app.form->targetList().model().appendRaw({{"/tmp/fine", ""}, {path, "*.log"}});
        QString message;
        testsupport::answerNextDialog("OK", &message);
        QSignalSpy started(app.form.get(), &MainWindow::workerStarted);
        app.form->deleteAll();
        qunsetenv("SWEEPFOLD_E2E_NL");
        QVERIFY2(message.endsWith(shown.replace(u'@', data.path())), qPrintable(message));
        QVERIFY(!QFile::exists(app.program.filePath("delete.txt")));
        QCOMPARE(app.action(), QString());
        QCOMPARE(started.count(), 0);
    }

    void commandLineStartsTheJob_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // %1 stands for the data folder
        QTest::newRow("text list") << "list.txt" << QByteArray("%1/docs\r\n");
        QTest::newRow("csv list") << "list.csv" << QByteArray("%1/docs,*.*\r\n");
        QTest::newRow("operation file in capitals")
            << "Job.SWPF" << QByteArray("[SETTINGS]\r\n[TARGET]\r\n\"%1/docs\",\"*.*\"\r\n");
    }
    void commandLineStartsTheJob() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QDir(m_home.filePath("data/Trash")).removeRecursively();
        testsupport::PlainDir data;
        makeTree(data.path(), {"docs/a.txt", "docs/b.txt", "keep.txt"});
        QTemporaryDir program;
        testsupport::copyProgramTo(testsupport::binDir() + "/purgedesk", program.path());
        testsupport::copyProgramTo(testsupport::binDir() + "/delete", program.path());
        writeFile(program.filePath("delete.txt"), "/remembered|\r\n");
        const QString file = data.filePath(name);
        writeFile(file, QString::fromUtf8(content).arg(data.path()).toUtf8());
        QProcess main;
        main.start(program.filePath("purgedesk"), {file});
        QVERIFY(main.waitForStarted());
        QStringList left{"docs/", "keep.txt", name};
        left.sort();
        QTRY_COMPARE_WITH_TIMEOUT(testsupport::listTree(data.path()), left, 20000);
        QCOMPARE(trashed(), (QStringList{"a.txt", "b.txt"}));
        // The worker's job is over only once it has marked it so; its folder must outlive that.
        QTRY_COMPARE_WITH_TIMEOUT(SettingsIni(program.filePath("settings.ini")).readString("Action"),
                                  QStringLiteral("0"), 20000);
        // The command line replaced the remembered list.
        QCOMPARE(readFile(program.filePath("delete.txt")),
                 QByteArray("\xEF\xBB\xBF") + (data.path() + "/docs|*.*\r\n").toUtf8());
        main.kill();
        main.waitForFinished();
    }

    // Before a permanent job, the question says what goes, from the job's own dry run; No is the
    // default, and "Do not ask again" counts only with Yes. A Trash job does not ask.
    void permanentJobAsksFirst_data() {
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("answer"); // a button, or "Enter"
        QTest::addColumn<bool>("doNotAskAgain");
        QTest::addColumn<bool>("runs");
        QTest::newRow("No") << true << "No" << false << false;
        QTest::newRow("Enter is No") << true << "Enter" << false << false;
        QTest::newRow("No, even marked do not ask") << true << "No" << true << false;
        QTest::newRow("Yes") << true << "Yes" << false << true;
        QTest::newRow("Yes, do not ask again") << true << "Yes" << true << true;
        QTest::newRow("Trash asks nothing") << false << "" << false << true;
    }
    void permanentJobAsksFirst() {
        QFETCH(bool, permanent);
        QFETCH(QString, answer);
        QFETCH(bool, doNotAskAgain);
        QFETCH(bool, runs);
        testsupport::PlainDir data;
        makeTree(data.path(), {"gone/a.txt", "gone/sub/b.txt", "kept.txt"});
        writeFile(data.filePath("gone/a.txt"), QByteArray(10000, 'x'));
        QProcess du;
        du.start("du", {"-s", "-B1", data.filePath("gone")});
        QVERIFY(du.waitForFinished());
        const qint64 freed = du.readAllStandardOutput().split('\t').first().toLongLong();
        App app;
        // Settings remembered, and an empty remembered list (not the temporary folder of a first start).
        app.start(QByteArray("[Settings]\n"), QByteArray(""), true, true);
        QCOMPARE(app.rows(), QStringList{});
        QVERIFY(app.form->action(Command::AskBeforePermanentDelete)->isChecked());
        app.form->findChild<QRadioButton*>("permanentRadio")->setChecked(permanent);
        app.form->targetList().addTarget(data.filePath("gone"), "");
        QString message;
        bool asked = false;
        QTimer answering;
        connect(&answering, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != "messageDialog")
                return;
            answering.stop();
            asked = true;
            message = dialog->findChild<QLabel*>("message")->text();
            dialog->findChild<QCheckBox*>("checkBox")->setChecked(doNotAskAgain);
            if (answer == "Enter") // whatever has the focus: Enter presses the default button
                QTest::keyClick(dialog, Qt::Key_Return);
            else
                dialog->findChild<QPushButton*>(answer)->click();
        });
        answering.start(10);
        QSignalSpy started(app.form.get(), &MainWindow::workerStarted);
        app.form->deleteAll();
        if (permanent) {
            QTRY_VERIFY_WITH_TIMEOUT(asked, 20000);
            QCOMPARE(message, "Permanently delete 2 files and 2 folders (" +
                                  QLocale().formattedDataSize(freed) + " freed)? This cannot be undone.");
        }
        if (runs) {
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(data.filePath("gone")), 20000);
        } else {
            // The answer was acted on before the question's dialog gave the test back its turn.
            QCOMPARE(started.count(), 0);
            QVERIFY(QFileInfo::exists(data.filePath("gone/sub/b.txt")));
        }
        QCOMPARE(started.count(), runs ? 1 : 0);
        QVERIFY(!asked || permanent);
        // The mark is a setting, shown in the Settings menu.
        const bool stillAsks = !(runs && doNotAskAgain);
        QCOMPARE(app.form->action(Command::AskBeforePermanentDelete)->isChecked(), stillAsks);
        QCOMPARE(SettingsIni(app.program.filePath("settings.ini")).read(setting::AskBeforePermanentDelete),
                 stillAsks ? 1 : 0);
        QCOMPARE(QFileInfo::exists(data.filePath("kept.txt")), true);
        QTRY_COMPARE_WITH_TIMEOUT(app.action(), runs ? QStringLiteral("0") : QString(), 20000);
    }

    // A file opened for review (--open, as the desktop entry opens one) shows its targets and mode,
    // and nothing runs until DELETE ALL.
    void openedFileStartsNothing() {
        testsupport::PlainDir data;
        makeTree(data.path(), {"docs/a.txt"});
        App app;
        app.start(QByteArray("[Settings]\nRemember=0\n"), {}, true, true);
        const QString file = data.filePath("received.swpf");
        writeFile(file, "[SETTINGS]\r\nPermanently Delete\r\n[TARGET]\r\n" +
                            QFile::encodeName(data.filePath("docs")) + "\r\n");
        app.form->setCommandLine(QFile::encodeName(file), false);
        QSignalSpy started(app.form.get(), &MainWindow::workerStarted);
        app.form->runCommandLineFile();
        QCOMPARE(app.rows(), QStringList{data.filePath("docs") + "|"});
        QVERIFY(app.form->findChild<QRadioButton*>("permanentRadio")->isChecked());
        QCOMPARE(started.count(), 0);
        QVERIFY(!QFile::exists(app.program.filePath("delete.txt")));
        QVERIFY(QFileInfo::exists(data.filePath("docs/a.txt")));
    }

    // The program's words and Qt's: Qt's own options are left to Qt, with their values; the rest
    // decides what runs.
    void commandLines_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("open");
        QTest::newRow("a file") << QStringList{"job.swpf"} << "job.swpf"
                                << "" << false;
        QTest::newRow("blanks kept") << QStringList{"job", "two.swpf "} << "job two.swpf "
                                     << "" << false;
        QTest::newRow("open") << QStringList{"--open", "job.swpf"} << "job.swpf"
                              << "" << true;
        QTest::newRow("Qt style") << QStringList{"-style", "Fusion", "job.swpf"} << "job.swpf"
                                  << "" << false;
        QTest::newRow("Qt options, both forms")
            << QStringList{"--platform=xcb", "-reverse", "-qwindowgeometry", "10x10", "--open", "a.swpf"}
            << "a.swpf"
            << "" << true;
        QTest::newRow("after --, a file") << QStringList{"--", "-style"} << "-style"
                                          << "" << false;
        QTest::newRow("unknown") << QStringList{"-bogus", "a"} << "a"
                                 << "unknown option '-bogus'" << false;
        QTest::newRow("both modes") << QStringList{"--trash", "--permanent", "a"} << "a"
                                    << "--trash and --permanent cannot both be given" << false;
        QTest::newRow("open without a window")
            << QStringList{"--open", "--no-window", "a"} << "a"
            << "--open shows the file in the window: not with --no-window or --dry-run" << true;
        // Giving back and listing run no file: words that would shape a job are refused, not ignored.
        QTest::newRow("restore, dry run") << QStringList{"--restore-last", "--dry-run"} << ""
                                          << "--restore-last cannot be given with --dry-run" << false;
        QTest::newRow("list, dry run, a file") << QStringList{"--trash-jobs", "--dry-run", "a"} << "a"
                                               << "--trash-jobs cannot be given with --dry-run" << false;
        QTest::newRow("list, a file") << QStringList{"--trash-jobs", "a"} << "a"
                                      << "--trash-jobs takes no file" << false;
        QTest::newRow("restore and list") << QStringList{"--trash-jobs", "--restore-last"} << ""
                                          << "--restore-last cannot be given with --trash-jobs" << false;
        QTest::newRow("restore, permanent") << QStringList{"--restore-last", "--permanent"} << ""
                                            << "--restore-last cannot be given with --permanent" << false;
        QTest::newRow("restore without a window") << QStringList{"--no-window", "--restore-last"} << ""
                                                  << "" << false;
        QTest::newRow("NUL-ended paths without a dry run") << QStringList{"--null", "a"} << "a"
                                                           << "--null goes with --dry-run" << false;
        QTest::newRow("records and NUL-ended paths")
            << QStringList{"--json", "--dry-run", "--null", "a"} << "a"
            << "--json cannot be given with --null" << false;
        QTest::newRow("records of a restore") << QStringList{"--json", "--restore-last"} << ""
                                              << "" << false;
    }
    void commandLines() {
        QFETCH(QStringList, words);
        QFETCH(QString, file);
        QFETCH(QString, error);
        QFETCH(bool, open);
        QList<QByteArray> bytes;
        for (const QString& w : words)
            bytes << w.toUtf8();
        const CommandLine line = parseCommandLine(bytes);
        QCOMPARE(line.file, file);
        QCOMPARE(line.error, error);
        QCOMPARE(line.open, open);
    }

    // The job's own file cannot be made (its folder is a file): nothing starts, the user reads why,
    // and Action is as before, so that a worker started by hand does not run the old delete.txt.
    void jobThatCannotBeHandedOverLeavesNothingPending() {
        App app;
        app.start(QByteArray("[Settings]\nAction=0\n"), QByteArray("/remembered|\r\n"), true, true);
        writeFile(app.program.filePath("jobs"), "not a folder");
        app.form->findChild<QRadioButton*>("recycleRadio")->setChecked(true);
        app.form->targetList().addTarget(app.program.filePath("gone.txt"), "");
        QSignalSpy started(app.form.get(), &MainWindow::workerStarted);
        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->deleteAll();
        QVERIFY2(message.contains(app.program.filePath("jobs/")), qPrintable(message));
        QCOMPARE(app.action(), QStringLiteral("0"));
        QCOMPARE(started.count(), 0);
        QVERIFY(workers().isEmpty());
    }

    void quietEmptyOperationFileStartsNothing() {
        App app;
        app.start(QByteArray("[Settings]\n"), QByteArray("/remembered|\r\n"), true, true);
        const QString file = app.program.filePath("empty.swpf");
        writeFile(file, "[SETTINGS]\r\nNo Warning\r\n[TARGET]\r\n");
        app.form->setCommandLine(QFile::encodeName(file));
        bool dialog = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { dialog = dialog || QApplication::activeModalWidget(); });
        watch.start(5);
        QSignalSpy started(app.form.get(), &MainWindow::workerStarted);
        // A question or a job would come within the call.
        app.form->runCommandLineFile();
        QVERIFY(!dialog);
        QCOMPARE(app.rows(), QStringList{});
        QCOMPARE(readFile(app.program.filePath("delete.txt")), QByteArray("/remembered|\r\n"));
        QCOMPARE(app.action(), QString());
        QCOMPARE(started.count(), 0);
    }
};

QTEST_MAIN(TstEndToEnd)
#include "tst_endtoend.moc"
