#include "accessibility.h"
#include "closechannel.h"
#include "desktopnotification.h"
#include "jobfile.h"
#include "landlock.h"
#include "settings.h"
#include "testpoints.h"
#include "testsupport.h"
#include "trashjournal.h"
#include "workerwindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDBusConnection>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstring>

using namespace sweepfold;
using testsupport::makeTree;
using testsupport::PlainDir;
using testsupport::readFile;

// The desktop's notification service, recorded: what it is asked to show, and a click on an action.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    QStringList shown; // summary, body and the actions' words, one entry per notice
    QStringList lastActions;

  public slots:
    QStringList GetCapabilities() { return {"actions", "body"}; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        shown << summary + " | " + body + " | " + actions.join(',');
        lastActions = actions;
        return 7;
    }

  signals:
    void ActionInvoked(uint id, const QString& key);
};

// The worker window offscreen, on real files, with its settings folder in a temporary program folder.
class TstWorkerWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    struct Job {
        QTemporaryDir program;
        PlainDir data;
        std::unique_ptr<WorkerWindow> form;
        QString action() const { return SettingsIni(program.filePath("settings.ini")).readString("Action"); }
    };
    // Writes settings and the job, then creates and shows the window.
    static void start(Job& job, const QList<Target>& targets, const QStringList& words,
                      const QByteArray& settings = "[Settings]\nAction=1\n",
                      WorkerWindow::JobStart jobStart = WorkerWindow::JobStart::WhenShown) {
        testsupport::writeFile(job.program.filePath("settings.ini"), settings);
        QVERIFY(testsupport::writeJobFile(job.program.filePath("delete.txt"), targets).isEmpty());
        job.form = std::make_unique<WorkerWindow>();
        QVERIFY(job.form->initialize(job.program.filePath("delete"), words, jobStart));
    }
    // Cancels the job, as the window's Cancel does, once target `at` has started.
    static void cancelAt(Job& job, qint64 at) {
        job.form->setBeforeTarget([&job, at](qint64 index) {
            if (index == at)
                onWindowThread(job.form.get(), [&job] { job.form->requestCancel(); });
        });
    }
    // Files f1.txt .. fN.txt in the job's data folder, each a target of its own.
    static QList<Target> fileTargets(Job& job, int n) {
        QList<Target> targets;
        for (int i = 1; i <= n; ++i) {
            makeTree(job.data.path(), {QStringLiteral("f%1.txt").arg(i)});
            targets.append({job.data.filePath(QStringLiteral("f%1.txt").arg(i)), ""});
        }
        return targets;
    }
    // What the names below folder take on disk, as du counts it (each inode once).
    static qint64 diskUse(const QString& folder, const QStringList& names) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start("du", QStringList{"-s", "-c", "-B1"} + names);
        p.waitForFinished();
        return p.readAllStandardOutput().trimmed().split('\n').last().split('\t').first().toLongLong();
    }
    // The colour row is painted in.
    static QColor colorOfBlock(WorkerWindow& form, int row) {
        const LogModel& log = form.log();
        return log.data(log.index(row), Qt::ForegroundRole).value<QBrush>().color();
    }
    // Runs what on the window's thread while the job's thread waits: a click made while a target runs.
    static void onWindowThread(QObject* window, const std::function<void()>& what) {
        QMetaObject::invokeMethod(window, what, Qt::BlockingQueuedConnection);
    }
    static std::vector<platform::TrashedItem> readJournal(const std::string& path) {
        std::vector<platform::TrashedItem> items;
        platform::TrashJournalReader(path).forEachItem(
            [&](const platform::TrashedItem& i) { items.push_back(i); });
        return items;
    }
    // The Trash jobs of the job's settings folder, newest first.
    static std::vector<platform::TrashJob> history(const Job& job) {
        return platform::listTrashJobs(job.program.filePath("trash-jobs").toStdString(), false);
    }

  private slots:
    void initTestCase() { testsupport::useTemporaryHome(m_home); }

    void completedJob() {
        Job job;
        makeTree(job.data.path(), {"a.txt", "b.txt", "c.txt"});
        const QList<Target> targets{{job.data.filePath("a.txt"), ""},
                                    {job.data.filePath("b.txt"), ""},
                                    {job.data.filePath("c.txt"), ""}};
        const qint64 size = diskUse(job.data.path(), {"a.txt", "b.txt", "c.txt"});
        start(job, targets, {});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Deleting..."));
        // Each button has an Alt key; the one thing to do while the job runs has the focus.
        QStringList captions;
        for (const char* name : {"detailsButton", "cancelButton", "restoreButton"})
            captions << job.form->findChild<QPushButton*>(name)->text();
        QCOMPARE(captions, (QStringList{"&Hide Details", "&Cancel", "&Restore All"}));
        job.form->setBeforeTarget([&](qint64 index) {
            if (index == 0)
                onWindowThread(job.form.get(), [&] {
                    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(job.form->cancelButton()));
                });
        });
        job.form->show();
        QVERIFY(QTest::qWaitForWindowActive(job.form.get()));
        QVERIFY(ended.wait(20000));
        // Each target's line, then what the whole job did.
        const QString summary = QStringLiteral("3 files and 0 folders of 3 targets moved to the Trash (%1).")
                                    .arg(QLocale().formattedDataSize(size));
        QCOMPARE(job.form->logText(), QStringLiteral("Deleted - %1\nDeleted - %2\nDeleted - %3\nCompleted!\n")
                                              .arg(targets[0].path, targets[1].path, targets[2].path) +
                                          summary);
        // The summary also stands above the log, wrapped to the window's width.
        QCOMPARE(job.form->summaryText(), summary);
        QVERIFY(job.form->summaryLabel()->isVisible() && job.form->summaryLabel()->wordWrap());
        // The details say whether the kernel held the job to its targets, beside the log.
        const long abi = sweepfold::platform::landlock::abi();
        const auto* confinement = job.form->findChild<QLabel*>("confinementLabel");
        QVERIFY(confinement && confinement->isVisible());
        QCOMPARE(confinement->text(),
                 abi > 0 ? QStringLiteral("Kernel confinement: on (Landlock ABI %1)").arg(abi)
                         : QStringLiteral("Kernel confinement: off: not offered by this kernel"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(colorOfBlock(*job.form, i), QColor(0, 255, 0));
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Completed!"));
        QCOMPARE(job.form->progressPosition(), 3);
        QCOMPARE(job.form->progressMaximum(), 3);
        QCOMPARE(job.form->progressText(), QStringLiteral("3 of 3 (100%)"));
        QCOMPARE(job.form->taskbarValue(), 100);
        QVERIFY(!job.form->cancelVisible());
        QCOMPARE(job.action(), QStringLiteral("0"));
        QCOMPARE(testsupport::listTree(job.data.path()), QStringList{});
        QVERIFY(job.form->isVisible()); // no autoclose word

        job.form->selectAllLog();
        job.form->copyLog();
        QCOMPARE(QGuiApplication::clipboard()->text(), job.form->logText());
    }

    void lineColours() {
        Job job;
        makeTree(job.data.path(), {"here.txt", "other.txt"});
        start(job,
              {{job.data.filePath("here.txt"), ""},
               {job.data.filePath("gone.txt"), ""},
               {"https://example.invalid/x", ""},
               {job.data.path(), "*[z"}},
              {"permanent"});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(colorOfBlock(*job.form, 0), QColor(0, 255, 0));
        QCOMPARE(colorOfBlock(*job.form, 1), QColor(255, 255, 0));
        QCOMPARE(colorOfBlock(*job.form, 2), QColor(255, 255, 0));
        QCOMPARE(colorOfBlock(*job.form, 3), QColor(255, 0, 0));
        QCOMPARE(colorOfBlock(*job.form, 4), QColor(0, 255, 0));
        // Something failed: the title says so, not "Completed!".
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Completed with errors"));
    }

    // Cancel pressed in the middle of one long target stops it at its next item: the line says what
    // went, and a Trash job's Restore All gives back exactly that. Meanwhile the bar counts the items
    // and names the folder being worked on.
    // A Trash job counts beside itself what it will move, and shows its share of that.
    void cancelStopsInsideATarget_data() {
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("permanent, whole folder") << true << "^0 of 1, ([\\d,]+) items done \\(0%\\)$";
        // The count beside the job misses what the job moved before the count got there: never more.
        QTest::newRow("Trash, by mask") << false << "^([\\d,]+) of (1,\\d\\d\\d|2,000) items \\(\\d+%\\)$";
    }
    void cancelStopsInsideATarget() {
        QFETCH(bool, permanent);
        QFETCH(QString, shown);
        Job job;
        QStringList names;
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 100; ++f)
                names << QStringLiteral("big/d%1/f%2.txt").arg(d).arg(f);
        makeTree(job.data.path(), names);
        const QStringList before = testsupport::listTree(job.data.path());
        const QString big = job.data.filePath("big");
        start(job, {{big, permanent ? QString() : QStringLiteral("*.txt")}},
              permanent ? QStringList{"permanent"} : QStringList{});
        // The walk is held at its 300th item (every walker of it) until the window has shown it, then
        // Cancel is pressed.
        std::atomic<int> items{0};
        std::atomic<bool> pressed{false};
        QString progress, folder;
        testpoints::onPoint([&](const char* point) {
            if (std::strcmp(point, "after-item") != 0)
                return;
            const int n = ++items;
            if (n > 300)
                while (!pressed)
                    QThread::msleep(1);
            if (n != 300)
                return;
            const QRegularExpression counted(shown);
            const auto countShown = [&] {
                return QString(counted.match(progress).captured(1)).remove(',').toInt();
            };
            for (int i = 0; i < 200 && (countShown() < 300 || folder.isEmpty()); ++i) {
                QThread::msleep(20);
                onWindowThread(job.form.get(), [&] {
                    progress = job.form->progressText();
                    folder = job.form->currentFolderText();
                });
            }
            onWindowThread(job.form.get(), [&] { job.form->cancelButton()->click(); });
            pressed = true;
        });
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        testpoints::onPoint({});
        const QRegularExpressionMatch counted = QRegularExpression(shown).match(progress);
        QVERIFY2(counted.hasMatch(), qPrintable(progress));
        QVERIFY(QString(counted.captured(1)).remove(',').toInt() >= 300);
        QVERIFY2(folder.startsWith(big), qPrintable(folder));

        const QStringList left = testsupport::listTree(job.data.path());
        QVERIFY2(left.size() > 1000, qPrintable(QString::number(left.size())));
        const qsizetype went = before.size() - left.size();
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Canceled!"));
        const QString gone = QString(permanent ? "%1 items deleted" : "%1 items moved to the Trash")
                                 .arg(QLocale().toString(went));
        QCOMPARE(job.form->logLines().first(), (LogLine{LogColor::Red, "Stopped - " + big + ": " + gone}));
        // The target stopped part of the way is not one the job did.
        QCOMPARE(job.form->summaryText(), QStringLiteral("The job was stopped after 0 of 1 target."));
        // The time left went with the job.
        QVERIFY2(!job.form->progressText().contains("left"), qPrintable(job.form->progressText()));
        QCOMPARE(job.form->currentFolderText(), QString());
        if (permanent)
            return;
        job.form->restoreAll();
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()), before);
        QCOMPARE(job.form->logLines().last(),
                 (LogLine{LogColor::Lime, QStringLiteral("%1 of %1 items came back from the Trash.")
                                              .arg(QLocale().toString(went))}));
    }

    // Entries counted before the job (the permanent question's count) give the bar a share of them.
    void countedEntriesGiveAShare() {
        Job job;
        makeTree(job.data.path(), {"tree/a.txt", "tree/b.txt", "tree/sub/c.txt"});
        start(job, {{job.data.filePath("tree"), ""}}, {"permanent", "--items=5"});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(job.form->progressText(), QStringLiteral("5 of 5 items (100%)"));
        QCOMPARE(job.form->progressMaximum(), 5);
        QCOMPARE(job.form->progressPosition(), 5);
    }

    // The last line counts files and folders apart; a permanent job says what the disk got back, as
    // du measures it, without the file whose other link stays outside the job.
    void summarySaysWhatWent_data() {
        QTest::addColumn<bool>("permanent");
        QTest::newRow("Trash") << false;
        QTest::newRow("permanent") << true;
    }
    void summarySaysWhatWent() {
        QFETCH(bool, permanent);
        Job job;
        makeTree(job.data.path(), {"tree/sub/deeper/", "masked/"});
        const auto write = [&](const QString& name, qsizetype bytes) {
            QFile f(job.data.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(bytes, 'x')) == bytes);
        };
        write("tree/a.bin", 10000);
        write("tree/sub/b.bin", 5000);
        write("tree/sub/deeper/c.txt", 0);
        write("outside.bin", 8192);
        write("single.txt", 3000);
        write("masked/x.log", 4096);
        write("masked/y.txt", 100);
        write("pair1.bin", 6000);
        QCOMPARE(::link(QFile::encodeName(job.data.filePath("outside.bin")).constData(),
                        QFile::encodeName(job.data.filePath("tree/linked.bin")).constData()),
                 0);
        // Both names of one file, each a target: it is freed once both have gone, whichever thread
        // removed which.
        QCOMPARE(::link(QFile::encodeName(job.data.filePath("pair1.bin")).constData(),
                        QFile::encodeName(job.data.filePath("pair2.bin")).constData()),
                 0);
        const auto du = [&](const QStringList& names) { return diskUse(job.data.path(), names); };
        const qint64 freed = du({"tree", "single.txt", "masked/x.log", "pair1.bin"}) - du({"outside.bin"});
        start(job,
              {{job.data.filePath("tree"), ""},
               {job.data.filePath("single.txt"), ""},
               {job.data.filePath("pair1.bin"), ""},
               {job.data.filePath("pair2.bin"), ""},
               {job.data.filePath("masked"), "*.log"}},
              permanent ? QStringList{"permanent"} : QStringList{});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        const QString summary = job.form->logText().section('\n', -1);
        // A folder moved to the Trash whole counts with what it holds, as the dry run counts it.
        if (permanent)
            QCOMPARE(summary,
                     QStringLiteral("8 files and 3 folders of 5 targets deleted permanently (%1 freed).")
                         .arg(QLocale().formattedDataSize(freed)));
        else
            QCOMPARE(summary, QStringLiteral("8 files and 3 folders of 5 targets moved to the Trash (%1).")
                                  .arg(QLocale().formattedDataSize(freed)));
        QCOMPARE(testsupport::listTree(job.data.path()),
                 (QStringList{"masked/", "masked/y.txt", "outside.bin"}));
    }

    void escapeCancelsBeforeTheNextTarget() {
        Job job;
        const QList<Target> targets = fileTargets(job, 5);
        start(job, targets, {"permanent", "autoclose"});
        job.form->setBeforeTarget([&](qint64 index) {
            if (index == 1)
                onWindowThread(job.form.get(), [&] { QTest::keyClick(job.form.get(), Qt::Key_Escape); });
        });
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(QTest::qWaitForWindowActive(job.form.get()));
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()), (QStringList{"f3.txt", "f4.txt", "f5.txt"}));
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Canceled!"));
        // The bar stays where the job stopped, and the log says how far it got.
        QVERIFY2(job.form->logText().endsWith(
                     "\nCANCELED upon User Request\nThe job was stopped after 2 of 5 targets."),
                 qPrintable(job.form->logText()));
        QCOMPARE(colorOfBlock(*job.form, 2), QColor(255, 0, 0));
        QCOMPARE(job.form->progressPosition(), 2);
        QCOMPARE(job.form->progressText(), QStringLiteral("2 of 5 (40%)"));
        QVERIFY(!job.form->cancelVisible());
        QCOMPARE(job.action(), QStringLiteral("1"));
        // A cancelled job never counts down: the countdown would have started as the job ended.
        QVERIFY(!job.form->findChild<QTimer*>("autoCloseTimer")->isActive());
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Canceled!"));
        QVERIFY(job.form->isVisible());
    }

    // Files deleted for good go several at a time; a cancel still leaves exactly the targets after the
    // one under way, and the lines keep the job's order.
    void cancelAmidManyFilesLeavesTheLaterOnes() {
        Job job;
        const QList<Target> targets = fileTargets(job, 300);
        start(job, targets, {"permanent"});
        cancelAt(job, 150);
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QStringList left, lines;
        for (int i = 152; i <= 300; ++i)
            left << QStringLiteral("f%1.txt").arg(i);
        left.sort();
        QCOMPARE(testsupport::listTree(job.data.path()), left);
        for (int i = 0; i <= 150; ++i)
            lines << QStringLiteral("Deleted - ") + targets[i].path;
        QCOMPARE(job.form->logText().split('\n').mid(0, 151), lines);
        QVERIFY2(job.form->logText().endsWith("The job was stopped after 151 of 300 targets."),
                 qPrintable(job.form->logText().right(200)));
    }

    // The worker starts its job while its window is being built: what the job said meanwhile is shown
    // once the window is, as if it had started after.
    void jobStartedBeforeItsWindowShowsItAll() {
        Job job;
        const QList<Target> targets = fileTargets(job, 200);
        start(job, targets, {"permanent"}, "[Settings]\nAction=1\n", WorkerWindow::JobStart::AtOnce);
        QVERIFY(job.form->jobRunning());
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QStringList lines;
        for (const Target& t : targets)
            lines << "Deleted - " + t.path;
        lines << "Completed!";
        QCOMPARE(job.form->logText().split('\n').mid(0, 201), lines);
        QCOMPARE(job.form->progressPosition(), 200);
        QCOMPARE(job.form->progressMaximum(), 200);
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Completed!"));
        QCOMPARE(testsupport::listTree(job.data.path()), QStringList{});
    }

    // A list longer than the files read ahead at once, broken by a target named twice and by a mask
    // target: every target once, in the job's order, across the runs read while others go.
    void longListsSayEachTargetOnceInOrder() {
        Job job;
        QList<Target> targets = fileTargets(job, 2500);
        makeTree(job.data.path(), {"masked/x.log", "masked/y.txt"});
        targets.insert(1030, targets[1029]);
        targets.insert(1700, Target{job.data.filePath("masked"), "*.log"});
        start(job, targets, {"permanent"});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(60000));
        QStringList expected;
        for (const Target& t : targets)
            expected << (t.mask.isEmpty() ? "Deleted - " : "Deleted files using mask *.log - ") + t.path;
        expected[1030] = "File not found - " + targets[1030].path;
        QCOMPARE(job.form->logText().split('\n').mid(0, targets.size()), expected);
        QCOMPARE(testsupport::listTree(job.data.path()), (QStringList{"masked/", "masked/y.txt"}));
    }

    // Targets inside another, or named twice, say what one target after another says, though files
    // deleted for good go several at a time.
    void overlappingTargetsSayWhatWentInOrder() {
        Job job;
        makeTree(job.data.path(), {"dir/f.txt", "dir/g.txt", "x.txt", "y/a.txt", "y/sub/h.txt"});
        // A file, its folder, a file of that folder, a file twice; then a folder beside the file before
        // it, and a file of that folder.
        const QStringList paths{"dir/f.txt", "dir",     "dir/g.txt", "x.txt",
                                "x.txt",     "y/a.txt", "y/sub",     "y/sub/h.txt"};
        QList<Target> targets;
        for (const QString& path : paths)
            targets.append({job.data.filePath(path), ""});
        start(job, targets, {"permanent"});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        const QStringList said{"Deleted - ",        "Deleted - ", "File not found - ", "Deleted - ",
                               "File not found - ", "Deleted - ", "Deleted - ",        "File not found - "};
        QStringList expected;
        for (qsizetype i = 0; i < targets.size(); ++i)
            expected.append(said[i] + targets[i].path);
        QCOMPARE(job.form->logText().split('\n').mid(0, targets.size()), expected);
        QCOMPARE(testsupport::listTree(job.data.path()), QStringList{"y/"});
    }

    // A cancelled Trash job gives back exactly what moved; a second restore finds nothing and says so.
    void restoreAllAfterACancel() {
        Job job;
        const QList<Target> targets = fileTargets(job, 5);
        start(job, targets, {});
        cancelAt(job, 1);
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()), (QStringList{"f3.txt", "f4.txt", "f5.txt"}));
        QVERIFY(job.form->restoreButton()->isVisible());
        QCOMPARE(job.form->restoreButton()->text(), QStringLiteral("&Restore All"));

        const qsizetype linesBefore = job.form->logLines().size();
        job.form->setBeforeTarget({});
        job.form->restoreButton()->click();
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()),
                 (QStringList{"f1.txt", "f2.txt", "f3.txt", "f4.txt", "f5.txt"}));
        QCOMPARE(readFile(job.data.filePath("f1.txt")), QByteArray("f1.txt"));
        const QList<LogLine> restored = job.form->logLines().mid(linesBefore);
        // The last moved comes back first.
        QCOMPARE(restored, (QList<LogLine>{{LogColor::Lime, "Restored - " + targets[1].path},
                                           {LogColor::Lime, "Restored - " + targets[0].path},
                                           {LogColor::Lime, "Completed!"},
                                           {LogColor::Lime, "2 of 2 items came back from the Trash."}}));
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Completed!"));
        QCOMPARE(job.form->progressPosition(), 2);
        QCOMPARE(job.form->taskbarValue(), 100);
        QVERIFY(!job.form->restoreButton()->isVisible());
        // A restore leaves Action as the cancelled job left it: delete.txt is still a job to run.
        QCOMPARE(job.action(), QStringLiteral("1"));
        // Nothing of the job is left in the Trash: its journal has left the history.
        QVERIFY(history(job).empty());
    }

    void restoreNeverOverwrites() {
        Job job;
        const QList<Target> targets = fileTargets(job, 3);
        start(job, targets, {});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        testsupport::writeFile(job.data.filePath("f1.txt"), "new");
        QDir().mkdir(job.data.filePath("f2.txt"));
        job.form->restoreAll();
        QVERIFY(ended.wait(20000));
        const QList<LogLine> lines = job.form->logLines().mid(5); // after the job's lines and summary
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], (LogLine{LogColor::Lime, "Restored - " + targets[2].path}));
        QCOMPARE(lines[1].color, LogColor::Yellow);
        QCOMPARE(lines[2],
                 (LogLine{LogColor::Yellow, "Path is taken again; left in the Trash - " + targets[0].path}));
        QCOMPARE(readFile(job.data.filePath("f1.txt")), QByteArray("new"));
        QVERIFY(QFileInfo(job.data.filePath("f2.txt")).isDir());
        // The title says how many did not come back; the filter shows those lines alone.
        QCOMPARE(job.form->windowTitle(), QStringLiteral("2 items did not come back"));
        QVERIFY(job.form->problemsOnlyBox()->isVisible());
        job.form->setProblemsOnly(true);
        const QAbstractItemModel* shown = job.form->findChild<QListView*>("logView")->model();
        QStringList problems;
        for (int row = 0; row < shown->rowCount(); ++row)
            problems << shown->index(row, 0).data().toString();
        QCOMPARE(problems.size(), 3); // the two items and the summary
        QCOMPARE(problems[1], "Path is taken again; left in the Trash - " + targets[0].path);
        QCOMPARE(readFile(job.data.filePath("f3.txt")), QByteArray("f3.txt"));
        // Given back beside what took their paths, as file managers offer; nothing is overwritten.
        job.form->setProblemsOnly(false);
        QVERIFY(job.form->besideButton()->isVisible());
        job.form->besideButton()->click();
        QVERIFY(ended.wait(20000));
        QCOMPARE(readFile(job.data.filePath("f1.txt")), QByteArray("new"));
        QCOMPARE(readFile(job.data.filePath("f1.txt (restored)")), QByteArray("f1.txt"));
        QCOMPARE(readFile(job.data.filePath("f2.txt (restored)")), QByteArray("f2.txt"));
        QVERIFY(QFileInfo(job.data.filePath("f2.txt")).isDir());
        QVERIFY(job.form->logLines().contains(
            LogLine{LogColor::Yellow,
                    "Restored beside what took its path, as f1.txt (restored) - " + targets[0].path}));
        QVERIFY(!job.form->besideButton()->isVisible());
        // Every item was seen, those already back too: the bar is full.
        QCOMPARE(job.form->findChild<QProgressBar*>()->value(),
                 job.form->findChild<QProgressBar*>()->maximum());
    }

    // Two Trash jobs of one settings folder, the second started before the first is taken back: each
    // window gives back its own job, and Restore Last Trash Job finds the second.
    void restoreAllTakesBackItsOwnJob() {
        Job first;
        makeTree(first.data.path(), {"mine.txt", "theirs.txt"});
        start(first, {{first.data.filePath("mine.txt"), ""}}, {});
        QSignalSpy ended(first.form.get(), &WorkerWindow::jobEnded);
        first.form->show();
        QVERIFY(ended.wait(20000));

        testsupport::writeFile(first.program.filePath("settings.ini"), "[Settings]\nAction=1\n");
        QVERIFY(testsupport::writeJobFile(first.program.filePath("delete.txt"),
                                          {{first.data.filePath("theirs.txt"), ""}})
                    .isEmpty());
        WorkerWindow second;
        QVERIFY(second.initialize(first.program.filePath("delete"), QStringList{}));
        QSignalSpy secondEnded(&second, &WorkerWindow::jobEnded);
        second.show();
        QVERIFY(secondEnded.wait(20000));
        QCOMPARE(testsupport::listTree(first.data.path()), QStringList{});

        first.form->restoreAll();
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(first.data.path()), QStringList{"mine.txt"});
        // The first job is given back whole and leaves the history; the second is its newest job.
        const std::vector<platform::TrashJob> jobs = history(first);
        QCOMPARE(jobs.size(), std::size_t(1));
        const std::vector<platform::TrashedItem> last = readJournal(jobs[0].path);
        QCOMPARE(last.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(last[0].originalPath), first.data.filePath("theirs.txt"));
        QCOMPARE(QString::fromStdString(jobs[0].firstTarget), first.data.filePath("theirs.txt"));
        QVERIFY(jobs[0].complete && !jobs[0].running);
    }

    void jobWithoutAJournalSaysSo() {
        Job job;
        testsupport::writeFile(job.program.filePath("trash-jobs"), "no folder"); // no journal can be made
        start(job, fileTargets(job, 1), {});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(
            job.form->logLines().first(),
            (LogLine{LogColor::Yellow, "This job cannot be restored: its journal could not be written"}));
        QCOMPARE(job.form->logLines().at(1).color, LogColor::Lime);
        QVERIFY(!job.form->restoreButton()->isVisible());
    }

    // A permanent job has nothing to give back, and a Trash job that moved nothing has nothing either:
    // neither leaves a journal, and the last Trash job stays the newest of the history.
    void jobThatMovesNothingKeepsTheLastJournal_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("existing");
        QTest::newRow("permanent") << QStringList{"permanent"} << true;
        QTest::newRow("trash, only a missing path") << QStringList{} << false;
    }
    void jobThatMovesNothingKeepsTheLastJournal() {
        QFETCH(QStringList, words);
        QFETCH(bool, existing);
        Job job;
        start(job, fileTargets(job, 1), {});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        const std::vector<platform::TrashJob> before = history(job);
        QCOMPARE(before.size(), std::size_t(1));
        WorkerWindow second;
        testsupport::writeFile(job.program.filePath("settings.ini"), "[Settings]\nAction=1\n");
        const QList<Target> targets =
            existing ? fileTargets(job, 2).mid(1) : QList<Target>{{job.data.filePath("missing.txt"), ""}};
        QVERIFY(testsupport::writeJobFile(job.program.filePath("delete.txt"), targets).isEmpty());
        QVERIFY(second.initialize(job.program.filePath("delete"), words));
        QSignalSpy ended2(&second, &WorkerWindow::jobEnded);
        second.show();
        QVERIFY(ended2.wait(20000));
        QVERIFY(!second.restoreButton()->isVisible());
        const std::vector<platform::TrashJob> after = history(job);
        QCOMPARE(after.size(), std::size_t(1));
        QCOMPARE(after[0].path, before[0].path);
        QCOMPARE(QDir(job.program.filePath("trash-jobs")).entryList(QDir::Files),
                 QStringList{QFileInfo(QString::fromStdString(before[0].path)).fileName()});
    }

    // The journal's folder fills up in the middle of a Trash job: the job stops before the next move
    // and says so, and Restore All gives back what the journal holds.
    void fullJournalStopsTheJob() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        Job job;
        testsupport::TmpfsMount small(job.program.path(), "size=256k");
        QVERIFY(small.ok());
        QList<Target> targets;
        QStringList names;
        for (int i = 0; i < 300; ++i)
            names << QStringLiteral("file-with-a-longer-name-%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        makeTree(job.data.path(), names);
        start(job, {{job.data.path(), "*.txt"}}, {});
        // Everything but two pages taken: the journal fills up after some items.
        const QString filler = job.program.filePath("filler");
        QProcess::execute("sh", {"-c", "cat /dev/zero > '" + filler + "' 2>/dev/null; true"});
        QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - 8192));
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Stopped!"));
        QCOMPARE(job.form->logLines().last().color, LogColor::Yellow);
        QVERIFY(job.form->logLines().last().text.startsWith("The job stopped before the next move"));
        const qsizetype left = testsupport::listTree(job.data.path()).size();
        const std::vector<platform::TrashJob> jobs = history(job);
        QCOMPARE(jobs.size(), std::size_t(1));
        const std::size_t journaled = readJournal(jobs[0].path).size();
        QVERIFY2(journaled > 10 && left > 10, qPrintable(QStringLiteral("%1 %2").arg(journaled).arg(left)));
        // Written ahead: every item that moved is in the journal, and the one whose line would not fit
        // stayed where it was.
        QCOMPARE(std::size_t(300 - left), journaled);
        QVERIFY2(job.form->logLines().first().text.contains("(1 item left"),
                 qPrintable(job.form->logLines().first().text));
        QCOMPARE(job.action(), QStringLiteral("1"));
        QVERIFY(job.form->restoreButton()->isVisible());
        QVERIFY(QFile::remove(filler)); // room again for settings.ini at the end of the restore
        job.form->restoreAll();
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()).size(), 300);
    }

    // However long the job, the log keeps the most recent lines and the earlier red and yellow ones
    // up to a bound, in their order, and says how many earlier lines it no longer shows.
    void longLogStaysBounded_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("failureEvery"); // every n-th line is red (0: none)
        QTest::addColumn<int>("rows");         // what the log shows afterwards, its notice included
        QTest::addColumn<QString>("notice");
        QTest::newRow("short: all shown") << 9000 << 0 << 9000 << "";
        QTest::newRow("long, all lime") << 30000 << 0 << 10001 << "20,000 earlier lines are not shown";
        QTest::newRow("long, every 100th red")
            << 30000 << 100 << 10201 << "19,800 earlier lines are not shown";
        QTest::newRow("failures beyond their bound")
            << 40000 << 1 << 30001 << "10,000 earlier lines are not shown, 10,000 of them red or yellow";
    }
    void longLogStaysBounded() {
        QFETCH(int, lines);
        QFETCH(int, failureEvery);
        QFETCH(int, rows);
        QFETCH(QString, notice);
        QLocale::setDefault(QLocale(QLocale::English));
        LogModel log;
        for (int i = 0; i < lines; i += 1000) {
            QList<LogLine> batch;
            for (int j = i; j < i + 1000; ++j)
                batch.append({failureEvery && j % failureEvery == 0 ? LogColor::Red : LogColor::Lime,
                              QStringLiteral("line %1").arg(j)});
            log.append(batch);
        }
        QCOMPARE(log.rowCount(), rows);
        const int first = notice.isEmpty() ? 0 : 1;
        if (!notice.isEmpty())
            QCOMPARE(log.lineAt(0).text, notice);
        // The last lines are all there, and what is shown keeps the order of the job.
        QCOMPARE(log.lineAt(rows - 1).text, QStringLiteral("line %1").arg(lines - 1));
        int last = -1;
        int red = 0;
        for (int row = first; row < rows; ++row) {
            const int n = log.lineAt(row).text.mid(5).toInt();
            QVERIFY(n > last);
            last = n;
            red += log.lineAt(row).color == LogColor::Red;
        }
        if (failureEvery == 100)
            QCOMPARE(red, 300); // every red line of the job
        // Copy All copies what the log shows.
        QCOMPARE(log.text().count(u'\n'), rows - 1);
    }

    void detailsHeights() {
        Job job;
        start(job, {}, {});
        job.form->show();
        QCOMPARE(job.form->height(), 260);
        // Centred on the screen, give or take the frame, which is not known before the window is shown.
        QVERIFY((job.form->geometry().center() - job.form->screen()->availableGeometry().center())
                    .manhattanLength() <= 4);
        auto* button = job.form->findChild<QPushButton*>("detailsButton");
        QCOMPARE(button->text(), QStringLiteral("&Hide Details"));
        button->click();
        QTRY_COMPARE(job.form->height(), 73);
        QCOMPARE(button->text(), QStringLiteral("&Show Details"));
        button->click();
        QTRY_COMPARE(job.form->height(), 373);
        QCOMPARE(job.form->findChild<QListView*>("logView")->height(), 300);
    }

    // In every language and at a larger desktop font: the buttons show their whole captions, a screen
    // reader hears a name for each control and a window for the window, and the window has the
    // program's icon.
    void readableInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("pointSize");
        QTest::newRow("English, 9 pt") << "" << 9;
        QTest::newRow("Russian, 12 pt") << "Russian" << 12;
        QTest::newRow("German, 12 pt") << "German" << 12;
        QTest::newRow("Japanese, 12 pt") << "Japanese" << 12;
    }
    void readableInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(int, pointSize);
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont larger = before;
        larger.setPointSize(pointSize);
        QApplication::setFont(larger);
        Job job;
        QByteArray settings = "[Settings]\nAction=1\n";
        if (!language.isEmpty()) {
            QDir().mkpath(job.program.filePath("Languages"));
            QVERIFY(QFile::copy(testsupport::binDir() + "/Languages/" + language + ".lang.txt",
                                job.program.filePath("Languages/" + language + ".lang.txt")));
            settings += "LanguageFile=" + language.toUtf8() + ".lang.txt\n";
        }
        makeTree(job.data.path(), {"a.txt"});
        start(job, {{job.data.filePath("a.txt"), ""}}, {"permanent"}, settings);
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        auto* details = job.form->findChild<QPushButton*>("detailsButton");
        details->click(); // the longer caption, "Show Details"
        QTRY_VERIFY(!job.form->findChild<QListView*>("logView")->isVisible());
        for (QPushButton* b : job.form->findChildren<QPushButton*>())
            if (b->isVisible())
                QTRY_VERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        details->click();
        QTRY_VERIFY(job.form->findChild<QListView*>("logView")->isVisible());
        const QStringList unnamed = testsupport::unnamedControls(job.form.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        QVERIFY(!job.form->windowIcon().isNull());
    }

    // Once the job has ended, the keys that close a finished window close it.
    void keysCloseAFinishedWindow_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
    }
    void keysCloseAFinishedWindow() {
        QFETCH(QKeySequence, key);
        Job job;
        makeTree(job.data.path(), {"a.txt"});
        start(job, {{job.data.filePath("a.txt"), ""}}, {"permanent"});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(QTest::qWaitForWindowActive(job.form.get()));
        QVERIFY(ended.wait(20000));
        QVERIFY(job.form->isVisible());
        QTest::keySequence(job.form.get(), key);
        QTRY_VERIFY(!job.form->isVisible());
    }

    void countdownClosesTheWindow() {
        Job job;
        makeTree(job.data.path(), {"a.txt"});
        start(job, {{job.data.filePath("a.txt"), ""}}, {"autoclose"});
        QStringList titles;
        connect(job.form.get(), &QWidget::windowTitleChanged, this, [&](const QString& t) { titles << t; });
        job.form->show();
        QTRY_VERIFY_WITH_TIMEOUT(!job.form->isVisible(), 10000);
        QCOMPARE(titles, (QStringList{"Completed!", "Auto-Closing... (3)", "Auto-Closing... (2)",
                                      "Auto-Closing... (1)"}));
    }

    void emptyJobChangesNothing() {
        Job job;
        start(job, {}, {});
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(job.form->logText(), QString());
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Deleting..."));
        QVERIFY(job.form->cancelVisible());
        QCOMPARE(job.action(), QStringLiteral("1"));
    }

    void closeMessageWaitsForTheJob() {
        Job job;
        const QList<Target> targets = fileTargets(job, 4);
        start(job, targets, {"autoclose", "permanent"});
        job.form->setBeforeTarget([&](qint64 index) {
            if (index == 0)
                onWindowThread(job.form.get(), [&] {
                    job.form->handleWindowMessage(platform::messageFor(platform::WorkerRequest::Ping));
                    job.form->handleWindowMessage({1025, 8687639, 1}); // unknown: ignored
                    job.form->handleWindowMessage(platform::messageFor(platform::WorkerRequest::Close));
                });
        });
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()), QStringList{});
        QCOMPARE(job.action(), QStringLiteral("0"));
        QVERIFY(!job.form->isVisible());
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Completed!"));
    }

    void stayOnTopAndLanguage() {
        Job job;
        QDir().mkpath(job.program.filePath("Languages"));
        QFile::copy(testsupport::binDir() + "/Languages/German.lang.txt",
                    job.program.filePath("Languages/German.lang.txt"));
        testsupport::writeFile(job.data.filePath("a.txt"), {});
        start(job, {{job.data.filePath("a.txt"), ""}}, {"permanent"},
              "[Settings]\nAction=1\nStayOnTop=1\nRemember=0\nLanguageFile=German.lang.txt\n");
        QVERIFY(job.form->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(job.form->windowTitle(), QStringLiteral("Wird gel\u00f6scht..."));
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QCOMPARE(job.form->logText(), QStringLiteral("Gel\u00f6scht - %1\nFertig!\n1 Dateien und 0 Ordner "
                                                     "aus 1 Zielen endg\u00fcltig gel\u00f6scht "
                                                     "(%2 freigegeben).")
                                          .arg(job.data.filePath("a.txt"), QLocale().formattedDataSize(0)));
    }

    // A long job whose window is not in front tells the desktop when it ends, with an Undo action for
    // a Trash job that gives the job back; a short job, or one in front, does not.
    void longJobsNotifyTheDesktop_data() {
        QTest::addColumn<int>("notifyAfter");
        QTest::addColumn<bool>("behind");
        QTest::addColumn<bool>("notified");
        QTest::newRow("long, behind another window") << 0 << true << true;
        QTest::newRow("long, in front") << 0 << false << false;
        QTest::newRow("short, behind") << 60000 << true << false;
    }
    void longJobsNotifyTheDesktop() {
        QFETCH(int, notifyAfter);
        QFETCH(bool, behind);
        QFETCH(bool, notified);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the test command runs the suites under dbus-run-session)");
        StandInNotifications server;
        QVERIFY(bus.registerObject("/org/freedesktop/Notifications", &server,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService("org.freedesktop.Notifications"));
        const auto unregister = qScopeGuard([&] {
            bus.unregisterService("org.freedesktop.Notifications");
            bus.unregisterObject("/org/freedesktop/Notifications");
        });
        Job job;
        const QList<Target> targets = fileTargets(job, 2);
        start(job, targets, {});
        job.form->setNotifyAfter(notifyAfter);
        QWidget other;
        other.resize(100, 100);
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        // The first target waits until the user has turned to another window.
        QSemaphore turnedAway;
        const auto letGo = qScopeGuard([&] { turnedAway.release(); });
        if (behind)
            job.form->setBeforeTarget([&](qint64 index) {
                if (index == 0)
                    turnedAway.acquire();
            });
        job.form->show();
        QVERIFY(QTest::qWaitForWindowActive(job.form.get()));
        if (behind) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            turnedAway.release();
        }
        QVERIFY(ended.wait(20000));
        job.form->setBeforeTarget({});
        if (!notified) {
            // A notice is sent as the job ends, by the object that is made for the first one.
            QCOMPARE(job.form->findChild<platform::DesktopNotification*>(), nullptr);
            QCOMPARE(server.shown, QStringList{});
            return;
        }
        QTRY_COMPARE(server.shown.size(), 1);
        QVERIFY2(server.shown.first()
                     .section(" | ", 0, 1)
                     .startsWith(QStringLiteral(
                         "Completed! | 2 files and 0 folders of 2 targets moved to the Trash (")),
                 qPrintable(server.shown.first()));
        QCOMPARE(server.lastActions.size(), 2);
        QCOMPARE(server.lastActions[1], QStringLiteral("Undo"));
        QCOMPARE(testsupport::listTree(job.data.path()), QStringList{});
        // Undo, clicked on the notice: the job comes back.
        emit server.ActionInvoked(7, server.lastActions[0]);
        QVERIFY(ended.wait(20000));
        QCOMPARE(testsupport::listTree(job.data.path()), (QStringList{"f1.txt", "f2.txt"}));
    }

    void taskbarProgressSignals() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the test command runs the suites under dbus-run-session)");
        Job job;
        QList<Target> targets;
        for (int i = 0; i < 40; ++i)
            targets.append({job.data.filePath(QStringLiteral("missing%1").arg(i)), ""});
        start(job, targets, {"permanent"});
        // Only this process's signals: workers of other suites may share the bus.
        QVERIFY(bus.connect(bus.baseService(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                            SLOT(onLauncherUpdate(QString, QVariantMap))));
        m_progress.clear();
        // Slow targets, so that the job reports in several batches.
        job.form->setBeforeTarget([](qint64) { QThread::msleep(10); });
        QSignalSpy ended(job.form.get(), &WorkerWindow::jobEnded);
        job.form->show();
        QVERIFY(ended.wait(20000));
        QTRY_VERIFY(!m_progress.isEmpty() && qFuzzyCompare(m_progress.last(), 1.0));
        for (int i = 0; i + 1 < m_progress.size(); ++i) {
            QVERIFY(m_progress[i] <= 0.95 + 1e-9);
            QVERIFY(m_progress[i] <= m_progress[i + 1]);
        }
        QVERIFY(m_progress.size() > 3);
    }

  public slots:
    void onLauncherUpdate(const QString& uri, const QVariantMap& properties) {
        if (uri == QLatin1String("application://sweepfold.desktop"))
            m_progress.append(properties.value("progress").toDouble());
    }

  private:
    QList<double> m_progress;
};

QTEST_MAIN(TstWorkerWindow)
#include "tst_workerwindow.moc"
