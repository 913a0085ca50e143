// Trash jobs stopped from outside: killed at any moment of a move, by a signal, by a closed output, by
// a power cut, two at once. Whatever stopped them, what they moved comes back, the Trash lists nothing
// broken, and nothing of theirs is left behind.
#include "jobfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::listTree;
using testsupport::makeTree;
using testsupport::PlainDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Every file below root with its content, and every folder.
QStringList contents(const QString& root) {
    QStringList out;
    for (const QString& entry : listTree(root))
        out << (entry.endsWith(u'/') ? entry
                                     : entry + " = " + QString::fromUtf8(readFile(root + "/" + entry)));
    return out;
}

// FS_IOC_SHUTDOWN (ext4 and XFS), which the C headers of Debian 12 do not name yet: the file system
// stops at once, as if the disk lost its power; with NOLOGFLUSH its own journal is not written first.
const unsigned long kShutdown = _IOR('X', 125, __u32);
constexpr __u32 kShutdownNoLogFlush = 0x2;

struct Result {
    int code = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TstInterruptedJobs : public QObject {
    Q_OBJECT
    // Enough single-file targets that a job is still running when the first of its lines comes.
    static constexpr int kManyTargets = 20000;

    // A program folder (settings beside the worker), a home for the Trash and the data, all below one
    // folder; base may put it on another file system.
    struct Box {
        explicit Box(const QString& base = {}) {
            root = base.isEmpty() ? dir.path() : base;
            for (const QString& f : {program(), home(), data()})
                QDir().mkpath(f);
            testsupport::copyProgramTo(testsupport::testBinDir() + "/hooked/delete", program());
        }
        PlainDir dir;
        QString root;
        QString program() const { return root + "/program"; }
        QString home() const { return root + "/home"; }
        QString data() const { return root + "/data"; }
        QString trash() const { return home() + "/.local/share/Trash"; }
        QString history() const { return program() + "/trash-jobs"; }
    };

    static void prepareJob(const Box& box, const QList<sweepfold::Target>& targets) {
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        QVERIFY(testsupport::writeJobFile(box.program() + "/delete.txt", targets).isEmpty());
    }

    static QProcessEnvironment environment(const Box& box, const QByteArray& killAt = {},
                                           const QByteArray& signalAt = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", box.home());
        env.remove("XDG_DATA_HOME");
        env.remove("XDG_CONFIG_HOME");
        env.remove("SWEEPFOLD_KILL_AT");
        env.remove("SWEEPFOLD_SIGNAL_AT");
        if (!killAt.isEmpty())
            env.insert("SWEEPFOLD_KILL_AT", QString::fromLatin1(killAt));
        if (!signalAt.isEmpty())
            env.insert("SWEEPFOLD_SIGNAL_AT", QString::fromLatin1(signalAt));
        return env;
    }

    // The worker without a window, to its end.
    static Result worker(const Box& box, const QStringList& words, const QByteArray& killAt = {}) {
        QProcess p;
        p.setProcessEnvironment(environment(box, killAt));
        p.start(box.program() + "/delete", QStringList{"--no-window"} + words);
        Result r;
        if (!p.waitForFinished(60000))
            return r;
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.code = r.crashed ? -1 : p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    // After everything was given back: no item, info file, journal or job file is left anywhere.
    static void nothingLeftBehind(const Box& box) {
        for (const char* sub : {"/files", "/info"})
            QCOMPARE(
                QDir(box.trash() + sub).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{});
        QCOMPARE(QDir(box.history()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        QCOMPARE(
            QDir(box.program()).entryList({"trash-journal*", ".delete.txt.*"}, QDir::Files | QDir::Hidden),
            QStringList{});
    }

    // Six files, a folder by mask and a folder whole: items of every kind a Trash job moves.
    static QList<sweepfold::Target> mixedJob(const Box& box) {
        QStringList entries;
        QList<sweepfold::Target> targets;
        for (int i = 0; i < 6; ++i) {
            entries << QStringLiteral("f%1.txt").arg(i);
            targets.append({box.data() + QStringLiteral("/f%1.txt").arg(i), {}});
        }
        for (int i = 0; i < 20; ++i)
            entries << QStringLiteral("logs/sub%1/x%2.log").arg(i % 3).arg(i);
        entries << "logs/keep.txt"
                << "whole/a.txt"
                << "whole/deep/b.txt";
        makeTree(box.data(), entries);
        targets.append({box.data() + "/logs", "*.log"});
        targets.append({box.data() + "/whole", {}});
        return targets;
    }

  private slots:
    void initTestCase() {
        if (!QFileInfo::exists(testsupport::testBinDir() + "/hooked/delete"))
            QFAIL("the test copy of the worker is missing");
    }

    // Killed at each moment of a move (and between targets), at the first item and deep into the job:
    // the restore gives back exactly what had moved, and leaves nothing behind.
    void killedAtAnyMomentOfAMove_data() {
        QTest::addColumn<QByteArray>("killAt");
        QTest::addColumn<bool>("moved"); // whether any item had moved by then
        QTest::newRow("line written, first item") << QByteArray("after-journal-line:1") << false;
        QTest::newRow("line written, deep in a mask target") << QByteArray("after-journal-line:15") << true;
        QTest::newRow("info file claimed") << QByteArray("after-info-claim:3") << true;
        QTest::newRow("info file written") << QByteArray("after-info:9") << true;
        QTest::newRow("moved, first item") << QByteArray("after-move:1") << true;
        QTest::newRow("moved, deep in a mask target") << QByteArray("after-move:20") << true;
        QTest::newRow("between targets") << QByteArray("after-target:7") << true;
    }
    void killedAtAnyMomentOfAMove() {
        QFETCH(QByteArray, killAt);
        QFETCH(bool, moved);
        Box box;
        const QList<sweepfold::Target> targets = mixedJob(box);
        const QStringList before = contents(box.data());
        prepareJob(box, targets);
        const Result killed = worker(box, {}, killAt);
        QVERIFY2(killed.crashed, killed.out.constData());
        QCOMPARE(contents(box.data()) != before, moved);
        // Nothing that moved: nothing to restore (status 2).
        const Result restored = worker(box, {"restore"});
        QVERIFY2(restored.code == (moved ? 0 : 2), restored.out + restored.err);
        QCOMPARE(contents(box.data()), before);
        nothingLeftBehind(box);
        // Nothing more to give back.
        QCOMPARE(worker(box, {"restore"}).code, 2);
    }

    // Killed just after the journal line of an item whose name another item in the Trash has: the
    // line names the name the job had claimed, never the other item's, so the restore leaves that one
    // alone and finds nothing of this job to give back.
    void killedAtANameCollision() {
        Box box;
        makeTree(box.data(), {"f0.txt"});
        makeTree(box.trash(), {"files/f0.txt", "info/"});
        const QByteArray otherInfo =
            "[Trash Info]\nPath=/elsewhere/f0.txt\nDeletionDate=2026-01-01T00:00:00\n";
        writeFile(box.trash() + "/info/f0.txt.trashinfo", otherInfo);
        const QStringList trashBefore = contents(box.trash());
        prepareJob(box, {{box.data() + "/f0.txt", {}}});
        QVERIFY(worker(box, {}, "after-journal-line:1").crashed);
        const QByteArray journal = [&] {
            const QStringList jobs = QDir(box.history()).entryList(QDir::Files);
            return jobs.size() == 1 ? readFile(box.history() + "/" + jobs.first()) : QByteArray();
        }();
        QVERIFY2(journal.contains("\tf0.txt.2\t") && !journal.contains("\tf0.txt\t"), journal.constData());
        QCOMPARE(worker(box, {"restore"}).code, 2);
        QCOMPARE(contents(box.trash()), trashBefore);
        QCOMPARE(listTree(box.data()), QStringList{"f0.txt"});
    }

    // A journal that fills its file system in mid-job stops the job before its next move: the last
    // line says after how many targets and why, the status is a stop's, and what moved comes back.
    void fullJournalStopsTheJobAndSaysWhy() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        Box box;
        QDir().mkpath(box.history());
        testsupport::TmpfsMount small(box.history(), "size=24k,mode=0700");
        QVERIFY(small.ok());
        const int count = 2000;
        QList<sweepfold::Target> targets;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("file-with-a-longer-name-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
            targets.append({box.data() + "/" + names.back(), {}});
        }
        makeTree(box.data(), names);
        prepareJob(box, targets);
        const Result r = worker(box, {});
        QVERIFY2(r.code == 3, r.err.constData());
        const QRegularExpressionMatch stopped =
            QRegularExpression(
                "The job was stopped after ([0-9,]+) of 2,?000 targets: its journal could not be "
                "written: No space left on device\n$")
                .match(QString::fromUtf8(r.err));
        QVERIFY2(stopped.hasMatch(), r.err.constData());
        const int done = stopped.captured(1).remove(u',').toInt();
        QVERIFY2(done > 0 && done < count, r.err.constData());
        QCOMPARE(listTree(box.data()).size(), count - done);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(listTree(box.data()).size(), count);
    }

    // While a newer Trash job runs, Restore Last gives back no older job in its place: it says which
    // job runs and ends with a status of its own. Once the job has ended, it is the one given back.
    void restoreWaitsForARunningJob() {
        Box box;
        makeTree(box.data(), {"old.txt", "b0.txt", "b1.txt", "b2.txt"});
        prepareJob(box, {{box.data() + "/old.txt", {}}});
        QCOMPARE(worker(box, {}).code, 0);
        prepareJob(
            box, {{box.data() + "/b0.txt", {}}, {box.data() + "/b1.txt", {}}, {box.data() + "/b2.txt", {}}});
        QProcess job;
        // It stops itself after its second target, holding its journal.
        job.setProcessEnvironment(environment(box, {}, "after-target:2:" + QByteArray::number(SIGSTOP)));
        job.start(box.program() + "/delete", {"--no-window"});
        QVERIFY(job.waitForStarted());
        const auto state = [&] {
            return readFile(QStringLiteral("/proc/%1/stat").arg(job.processId())).split(' ').value(2);
        };
        QTRY_COMPARE_WITH_TIMEOUT(state(), QByteArray("T"), 30000);
        const Result refused = worker(box, {"restore"});
        QCOMPARE(refused.code, 5);
        QVERIFY2(refused.err.contains("A Trash job is still running (started at ") &&
                     refused.err.contains("first target " + QFile::encodeName(box.data()) + "/b0.txt)"),
                 refused.err.constData());
        QVERIFY(!QFileInfo::exists(box.data() + "/old.txt"));
        ::kill(pid_t(job.processId()), SIGCONT);
        QVERIFY(job.waitForFinished(30000));
        QCOMPARE(job.exitCode(), 0);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(listTree(box.data()), (QStringList{"b0.txt", "b1.txt", "b2.txt"}));
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QVERIFY(QFileInfo::exists(box.data() + "/old.txt"));
    }

    // An item whose path was taken again cannot come back; once everything else of its job is back,
    // the job steps aside: the next Restore Last gives back the job before it, and the history still
    // lists the one that stepped aside.
    void aTakenPathDoesNotHoldTheHistory() {
        Box box;
        makeTree(box.data(), {"old.txt", "new.txt", "taken.txt"});
        prepareJob(box, {{box.data() + "/old.txt", {}}});
        QCOMPARE(worker(box, {}).code, 0);
        prepareJob(box, {{box.data() + "/new.txt", {}}, {box.data() + "/taken.txt", {}}});
        QCOMPARE(worker(box, {}).code, 0);
        writeFile(box.data() + "/taken.txt", "made again");
        QCOMPARE(worker(box, {"restore"}).code, 1);
        QVERIFY(QFileInfo::exists(box.data() + "/new.txt"));
        for (int again = 0; again < 2; ++again) {
            const Result next = worker(box, {"restore"});
            QCOMPARE(next.code, again == 0 ? 0 : 2);
            QVERIFY(QFileInfo::exists(box.data() + "/old.txt"));
        }
        QCOMPARE(readFile(box.data() + "/taken.txt"), QByteArray("made again"));
        const QStringList jobs = QDir(box.history()).entryList(QDir::Files);
        QCOMPARE(jobs.size(), 1);
        QVERIFY(readFile(box.history() + "/" + jobs.first()).endsWith("#aside\n"));
    }

    // A restore killed half way gives back the rest when it runs again.
    void killedRestoreFinishesLater() {
        Box box;
        const QList<sweepfold::Target> targets = mixedJob(box);
        const QStringList before = contents(box.data());
        prepareJob(box, targets);
        QCOMPARE(worker(box, {}).code, 0);
        QVERIFY(worker(box, {"restore"}, "after-restore-move:5").crashed);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(contents(box.data()), before);
        nothingLeftBehind(box);
    }

    // SIGTERM (systemd stopping a timer's job), SIGINT (Ctrl+C) and SIGHUP stop the job before its
    // next target: it says so and after how many targets, ends with status 3, and what it moved comes
    // back.
    void signalsStopTheJobBetweenTargets_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalsStopTheJobBetweenTargets() {
        QFETCH(int, signal);
        Box box;
        QList<sweepfold::Target> targets;
        QStringList names;
        for (int i = 0; i < kManyTargets; ++i) {
            names << QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
            targets.append({box.data() + "/" + names.back(), {}});
        }
        makeTree(box.data(), names);
        prepareJob(box, targets);
        QProcess p;
        p.setProcessEnvironment(environment(box));
        p.start(box.program() + "/delete", {"--no-window"});
        // Lines come as the targets are done, even into a pipe: the signal goes once the first target's
        // line came, after the line that says what the job does.
        QByteArray out;
        while (out.count('\n') < 2 && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
        // The mode, each target done, then the summary; standard error says where the job stopped.
        out += p.readAllStandardOutput();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QVERIFY2(lines.first().startsWith("Moving 20"), lines.first());
        const QByteArray last = p.readAllStandardError().trimmed();
        const QRegularExpressionMatch stopped =
            QRegularExpression("^The job was stopped after ([0-9,]+) of 20,?000 targets\\.$")
                .match(QString::fromUtf8(last));
        QVERIFY2(stopped.hasMatch(), last);
        const int done = stopped.captured(1).remove(u',').toInt();
        QVERIFY2(done > 0 && done < kManyTargets, last);
        QCOMPARE(lines.size() - 2, done);
        QCOMPARE(listTree(box.data()).size(), kManyTargets - done);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(listTree(box.data()).size(), kManyTargets);
    }

    // A stop asked for while one long target walks takes effect at its next item: that target says it
    // was stopped, and what it had moved comes back with the rest.
    void signalStopsALongTargetAtItsNextItem() {
        Box box;
        QStringList names{"first.txt"};
        for (int i = 0; i < kManyTargets; ++i)
            names << QStringLiteral("many/d%1/f%2.log").arg(i % 50).arg(i);
        makeTree(box.data(), names);
        const QStringList before = contents(box.data());
        prepareJob(box, {{box.data() + "/first.txt", {}}, {box.data() + "/many", "*.log"}});
        QProcess p;
        // SIGTERM in the middle of the long target, a hundred items in.
        p.setProcessEnvironment(environment(box, {}, "after-move:101"));
        p.start(box.program() + "/delete", {"--no-window"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
        // The stopped target and the stop are failures: they go to standard error.
        const QByteArray err = p.readAllStandardError();
        // Its line says what of it went before the stop.
        QVERIFY2(QString::fromUtf8(err).contains(
                     QRegularExpression("^Stopped - " + QRegularExpression::escape(box.data()) +
                                            "/many: \\d+ items moved to the Trash$",
                                        QRegularExpression::MultilineOption)),
                 err.constData());
        QVERIFY(err.trimmed().endsWith("The job was stopped after 1 of 2 targets."));
        // It stopped within a few items of the signal, not at the end of the target.
        QVERIFY(listTree(box.data()).filter(".log").size() > kManyTargets - 200);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(contents(box.data()), before);
    }

    // purgedesk --no-window FILE | head -1: the reader goes away after one line; the job stops at its
    // next target and says so on standard error, instead of ending without a word.
    void closedOutputStopsTheJob() {
        Box box;
        QStringList names;
        QList<sweepfold::Target> targets;
        for (int i = 0; i < kManyTargets; ++i) {
            names << QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
            targets.append({box.data() + "/" + names.back(), {}});
        }
        makeTree(box.data(), names);
        prepareJob(box, targets);
        QProcess p;
        p.setProcessEnvironment(environment(box));
        p.start("bash",
                {"-c", "set -o pipefail; '" + box.program() + "/delete' --no-window 2>'" +
                           box.dir.filePath("err") + "' | head -1 >/dev/null; echo ${PIPESTATUS[0]}"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.readAllStandardOutput().trimmed(), QByteArray("3"));
        const QByteArray err = readFile(box.dir.filePath("err"));
        QVERIFY2(err.contains("standard output was closed: The job was stopped after "), err);
        QVERIFY(listTree(box.data()).size() > 0);
    }

    // A worker told to restore never runs a deletion, whatever Action and delete.txt say.
    void restoreNeverDeletes() {
        Box box;
        makeTree(box.data(), {"keep.txt"});
        prepareJob(box, {{box.data() + "/keep.txt", {}}});
        const Result r = worker(box, {"restore"});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out.trimmed(), QByteArray("Nothing to restore"));
        QCOMPARE(listTree(box.data()), QStringList{"keep.txt"});
    }

    // A Trash job that could not be given back does not start without a window: status 2, the reason
    // on standard error, nothing touched.
    void unattendedTrashJobWithoutAJournalDoesNotStart() {
        Box box;
        makeTree(box.data(), {"a.txt"});
        prepareJob(box, {{box.data() + "/a.txt", {}}});
        writeFile(box.history(), "in the way");
        const Result r = worker(box, {});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("The Trash job did not start: its journal could not be written"), r.err);
        QCOMPARE(listTree(box.data()), QStringList{"a.txt"});
        // A permanent job needs no journal.
        QCOMPARE(worker(box, {"permanent"}).code, 0);
        QCOMPARE(listTree(box.data()), QStringList{});
    }

    // Two jobs started a moment apart keep a journal each; restoring the last job, then the last
    // again, walks back through both, the later first.
    void twoJobsAtOnceKeepTheirOwnJournals() {
        Box box;
        QStringList names;
        QList<sweepfold::Target> first, second;
        for (int i = 0; i < 2000; ++i) {
            names << QStringLiteral("a/f%1.txt").arg(i);
            first.append({box.data() + "/" + names.back(), {}});
        }
        for (int i = 0; i < 200; ++i) {
            names << QStringLiteral("b/f%1.txt").arg(i);
            second.append({box.data() + "/" + names.back(), {}});
        }
        makeTree(box.data(), names);
        writeFile(box.program() + "/settings.ini", "[Settings]\n");
        QDir().mkpath(box.program() + "/jobs");
        QFile::setPermissions(box.program() + "/jobs",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(testsupport::writeJobFile(box.program() + "/jobs/job-1-a.txt", first).isEmpty());
        QVERIFY(testsupport::writeJobFile(box.program() + "/jobs/job-1-b.txt", second).isEmpty());
        QProcess a, b;
        a.setProcessEnvironment(environment(box));
        b.setProcessEnvironment(environment(box));
        a.start(box.program() + "/delete", {"--no-window", "--job=" + box.program() + "/jobs/job-1-a.txt"});
        QVERIFY(a.waitForReadyRead(30000));
        b.start(box.program() + "/delete", {"--no-window", "--job=" + box.program() + "/jobs/job-1-b.txt"});
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(listTree(box.data()), (QStringList{"a/", "b/"}));
        QCOMPARE(QDir(box.history()).entryList(QDir::Files).size(), 2);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(listTree(box.data()).size(), 2 + 200);
        QCOMPARE(worker(box, {"restore"}).code, 0);
        QCOMPARE(listTree(box.data()).size(), 2 + 2200);
        nothingLeftBehind(box);
    }

    // What runs stopped by force left in the settings folder goes at the next start, once its writer
    // is gone; what a running writer still works on stays.
    void leftoversGoAtTheNextStart() {
        Box box;
        const QString jobs = box.program() + "/jobs/";
        writeFile(box.program() + "/settings.ini", "[Settings]\n");
        const QStringList stale{jobs + "job-999999-0123456789abcdef.txt", jobs + ".job-999999-0.txt.Ab12Cd",
                                box.program() + "/trash-journal.txt.999999",
                                box.program() + "/.delete.txt.Xy12Zz"};
        const QString ownPid = QString::number(::getpid());
        const QStringList kept{jobs + "job-" + ownPid + "-0123456789abcdef.txt",
                               box.program() + "/trash-journal.txt." + ownPid, jobs + "job-999999-fresh.txt"};
        const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
        for (const QString& f : stale + kept) {
            writeFile(f, "x");
            QFile file(f);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (!f.endsWith("fresh.txt"))
                QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        QCOMPARE(worker(box, {}).code, 2); // no job pending: the start-up alone
        for (const QString& f : stale)
            QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
        for (const QString& f : kept)
            QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    }

    // The disk loses its power while a Trash job runs: every item the job had reported done comes back,
    // on an ext4 image cut off at once, its own journal not flushed (what was not on disk is lost).
    void powerCutDuringTheJob() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        if (QStandardPaths::findExecutable("mkfs.ext4").isEmpty())
            QSKIP("mkfs.ext4 (Debian: e2fsprogs) is needed for a disk image");
        PlainDir scratch;
        const QString image = scratch.filePath("disk.img");
        const QString mountPoint = scratch.filePath("disk");
        QDir().mkpath(mountPoint);
        QVERIFY(QFile(image).open(QIODevice::WriteOnly) && QFile::resize(image, 128 << 20));
        QCOMPARE(QProcess::execute("mkfs.ext4", {"-q", "-F", image}), 0);
        const auto mountImage = [&] {
            return QProcess::execute("mount", {"-o", "loop", image, mountPoint}) == 0;
        };
        if (!mountImage())
            QSKIP("no loop device can be had here to mount a disk image");
        QSet<QString> reported;
        {
            Box box(mountPoint);
            QStringList names;
            QList<sweepfold::Target> targets;
            for (int i = 0; i < kManyTargets; ++i) {
                names << QStringLiteral("d%1/f%2.txt").arg(i % 20).arg(i);
                targets.append({box.data() + "/" + names.back(), {}});
            }
            makeTree(box.data(), names);
            prepareJob(box, targets);
            QCOMPARE(QProcess::execute("sync", {}), 0);
            QProcess p;
            p.setProcessEnvironment(environment(box));
            p.start(box.program() + "/delete", {"--no-window"});
            QByteArray out;
            while (out.count('\n') < 600 && p.waitForReadyRead(30000))
                out += p.readAllStandardOutput();
            const int fd = ::open(QFile::encodeName(mountPoint).constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(fd >= 0);
            __u32 flags = kShutdownNoLogFlush;
            QVERIFY(::ioctl(fd, kShutdown, &flags) == 0);
            ::close(fd);
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("Deleted - "))
                    reported.insert(QString::fromUtf8(line.mid(10)));
            p.kill();
            p.waitForFinished();
        }
        QVERIFY(reported.size() >= 500);
        QCOMPARE(QProcess::execute("umount", {mountPoint}), 0);
        QVERIFY(mountImage());
        Box box(mountPoint);
        // Before the program runs again, trash tools see every item reported: its info file is on disk
        // in full, even this early in the job.
        {
            int readable = 0;
            for (const QString& info : QDir(box.trash() + "/info").entryList(QDir::Files))
                readable += readFile(box.trash() + "/info/" + info).startsWith("[Trash Info]\nPath=");
            QVERIFY2(readable >= reported.size(),
                     qPrintable(QStringLiteral("%1 readable info files for %2 reported items")
                                    .arg(readable)
                                    .arg(reported.size())));
        }
        // The next start sets the Trash right: every info file names an item that is in the Trash.
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=0\n");
        QCOMPARE(worker(box, {}).code, 2); // no job pending: the start alone
        const QStringList infos = QDir(box.trash() + "/info").entryList(QDir::Files);
        QVERIFY(infos.size() >= reported.size());
        for (const QString& info : infos) {
            const QByteArray text = readFile(box.trash() + "/info/" + info);
            QVERIFY2(text.startsWith("[Trash Info]\nPath=") && text.contains("\nDeletionDate="),
                     qPrintable(info));
            QVERIFY2(QFileInfo::exists(box.trash() + "/files/" + info.chopped(10)), qPrintable(info));
        }
        const Result restored = worker(box, {"restore"});
        QVERIFY2(restored.code == 0, restored.out + restored.err);
        QSet<QString> missing;
        for (const QString& path : std::as_const(reported))
            if (readFile(path) != path.mid(box.data().size() + 1).toUtf8())
                missing.insert(path);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 of %2 reported items not back, such as %3")
                                                   .arg(missing.size())
                                                   .arg(reported.size())
                                                   .arg(missing.isEmpty() ? QString() : *missing.begin())));
        QCOMPARE(QProcess::execute("umount", {mountPoint}), 0);
    }
};

QTEST_GUILESS_MAIN(TstInterruptedJobs)
#include "tst_interruptedjobs.moc"
