// purgedesk as cron, a systemd timer or a script runs it: no display variable and no Qt platform at
// all, a file on the command line, lines on standard output, an exit status. Runs the real programs,
// as the unprivileged user 65534 where permissions matter.
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::makeTree;
using testsupport::PlainDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr uid_t kNobody = 65534;

struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Every path below root (files, links and folders), sorted.
QStringList everything(const QString& root) {
    QStringList out;
    for (const QString& e : testsupport::listTree(root)) {
        QString path = root + u'/' + e;
        if (path.endsWith(u'/'))
            path.chop(1);
        out << path;
    }
    out.sort();
    return out;
}

void chownTree(const QString& root) {
    QProcess::execute("chown", {"-R", "-h", QStringLiteral("%1:%1").arg(kNobody), root});
}

} // namespace

class TstUnattended : public QObject {
    Q_OBJECT

    // A program folder of its own (a copy of both programs and the language files) and a home, both the
    // unprivileged user's, so that the run sees no settings of another test.
    struct Box {
        PlainDir dir;
        QString program() const { return dir.filePath("program"); }
        QString home() const { return dir.filePath("home"); }
        QString data() const { return dir.filePath("data"); }
        QString trash() const { return home() + "/.local/share/Trash/files"; }
    };

    static void prepare(Box& box) {
        QVERIFY(QDir().mkpath(box.program() + "/Languages"));
        QVERIFY(QDir().mkpath(box.home()));
        QVERIFY(QDir().mkpath(box.data()));
        for (const char* program : {"/purgedesk", "/delete"})
            testsupport::copyProgramTo(testsupport::binDir() + program, box.program());
        for (const QString& f : QDir(testsupport::binDir() + "/Languages").entryList(QDir::Files))
            QFile::copy(testsupport::binDir() + "/Languages/" + f, box.program() + "/Languages/" + f);
        ::chmod(QFile::encodeName(box.dir.path()).constData(), 0755);
    }

    // purgedesk with arguments, as cron starts it: no display, no Qt platform, a plain environment;
    // asNobody: as the unprivileged user, whose files the test has made them.
    static Run run(Box& box, const QStringList& arguments, bool asNobody = false,
                   const QString& workingFolder = QString()) {
        QProcess p;
        QProcessEnvironment env;
        env.insert("HOME", box.home());
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("LANG", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingFolder.isEmpty() ? box.dir.path() : workingFolder);
        if (asNobody)
            p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                           box.program() + "/purgedesk"} +
                                   arguments);
        else
            p.start(box.program() + "/purgedesk", arguments);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

  private slots:
    void commandLineConventions() {
        Box box;
        prepare(box);
        Run r = run(box, {"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("Usage: purgedesk [OPTION]... [FILE]\n"));
        r = run(box, {"--version"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QByteArray("purgedesk (KESTOVA Sweepfold) " SWEEPFOLD_SHOWN_VERSION "\n"));
        // An unknown option is never taken for a file.
        r = run(box, {"--remove-everything", box.data()});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.err,
                 QByteArray(
                     "purgedesk: unknown option '--remove-everything'\nTry 'purgedesk --help' for more.\n"));
        // Nothing to run and no display: how to run a file without a window.
        r = run(box, {});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains("purgedesk --no-window FILE"));
        // After "--", a file really named "--help" is a file.
        makeTree(box.data(), {"victim.txt"});
        writeFile(box.data() + "/--help", (box.data() + "/victim.txt\n").toUtf8());
        r = run(box, {"--", "--help"}, false, box.data());
        QCOMPARE(r.code, 0);
        // A line of a text list is a path with the mask *.*, which a file ignores.
        QCOMPARE(r.out.split('\n').first(),
                 ("Deleted files using mask *.* - " + box.data() + "/victim.txt").toUtf8());
        QVERIFY(!QFileInfo::exists(box.data() + "/victim.txt"));
    }

    // A table of unattended runs: what is printed, the exit status and the disk afterwards.
    void runsWithoutAWindow_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("file"); // "@" stands for the data folder
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");  // its lines, "@" the data folder
        QTest::addColumn<QString>("err");      // what standard error must hold, "@" the test's folder
        QTest::addColumn<QStringList>("left"); // the data folder afterwards
        const QStringList all{"a.txt",     "b.txt",          "logs/",     "logs/keep.txt",
                              "logs/sub/", "logs/sub/y.log", "logs/x.log"};
        QTest::newRow("a list of files")
            << "list.txt" << QByteArray("@/a.txt\n@/b.txt\n") << QStringList{} << 0
            << QStringList{"Deleted files using mask *.* - @/a.txt", "Deleted files using mask *.* - @/b.txt",
                           "Targets: 2, done: 2, not found: 0, failed: 0"}
            << "" << all.mid(2);
        QTest::newRow("a folder with a mask, permanent")
            << "job.swpf" << QByteArray("[SETTINGS]\r\n[TARGET]\r\n\"@/logs\",\"*.log\"\r\n")
            << QStringList{"--permanent"} << 0
            << QStringList{"Deleted files using mask *.log - @/logs",
                           "Targets: 1, done: 1, not found: 0, failed: 0"}
            << "" << QStringList{"a.txt", "b.txt", "logs/", "logs/keep.txt", "logs/sub/"};
        QTest::newRow("the operation file says permanent")
            << "job.swpf" << QByteArray("[SETTINGS]\r\nPermanently Delete\r\n[TARGET]\r\n@/a.txt\r\n")
            << QStringList{} << 0
            << QStringList{"Deleted - @/a.txt", "Targets: 1, done: 1, not found: 0, failed: 0"} << ""
            << all.mid(1);
        QTest::newRow("a missing file is no failure")
            << "list.txt" << QByteArray("@/gone.txt\n") << QStringList{} << 0
            << QStringList{"File not found - @/gone.txt", "Targets: 1, done: 0, not found: 1, failed: 0"}
            << "" << all;
        QTest::newRow("a file that cannot be read")
            << "missing.swpf" << QByteArray() << QStringList{} << 2 << QStringList{}
            << "purgedesk: Cannot open file \"@/missing.swpf\"" << all;
        QTest::newRow("an empty operation file")
            << "empty.swpf" << QByteArray("[SETTINGS]\r\nNo Warning\r\n[TARGET]\r\n") << QStringList{} << 2
            << QStringList{} << "holds no target: nothing to do" << all;
        QTest::newRow("a bad option") << "list.txt" << QByteArray("@/a.txt\n") << QStringList{"--bogus"} << 2
                                      << QStringList{} << "unknown option '--bogus'" << all;
    }
    void runsWithoutAWindow() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QString, err);
        QFETCH(QStringList, left);
        Box box;
        prepare(box);
        makeTree(box.data(), {"a.txt", "b.txt", "logs/x.log", "logs/keep.txt", "logs/sub/y.log"});
        if (!file.isNull())
            writeFile(box.dir.filePath(fileName), file.replace("@", QFile::encodeName(box.data())));
        const Run r = run(box, options + QStringList{box.dir.filePath(fileName)});
        QCOMPARE(r.code, code);
        for (QString& l : out)
            l.replace(u'@', box.data());
        QCOMPARE(QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts), out);
        QVERIFY2(r.err.contains(err.replace(u'@', box.dir.path()).toUtf8()), r.err.constData());
        QCOMPARE(testsupport::listTree(box.data()), left);
    }

    // A target the user may not delete: exit status 1, the reason on its line.
    void failedTargetIsExitStatusOne() {
        if (!testsupport::isRoot())
            QSKIP("needs root to run as another user");
        Box box;
        prepare(box);
        makeTree(box.data(), {"mine.txt", "theirs/", "theirs/locked.txt"});
        writeFile(box.dir.filePath("list.txt"),
                  (box.data() + "/mine.txt\n" + box.data() + "/theirs/locked.txt\n").toUtf8());
        chownTree(box.dir.path());
        QVERIFY(::chown(QFile::encodeName(box.data() + "/theirs").constData(), 0, 0) == 0);
        const Run r = run(box, {"--permanent", box.dir.filePath("list.txt")}, true);
        QCOMPARE(r.code, 1);
        QCOMPARE(QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{"Deleted files using mask *.* - " + box.data() + "/mine.txt",
                              "Could not deleted - " + box.data() + "/theirs/locked.txt: Permission denied",
                              "Targets: 2, done: 1, not found: 0, failed: 1"}));
        QVERIFY(QFileInfo::exists(box.data() + "/theirs/locked.txt"));
    }

    // What a dry run lists is exactly what the job then removes, as the unprivileged user: masks,
    // links out of the tree, another file system below, a locked folder of the user's own (opened up)
    // and one of another user (left).
    void dryRunListsWhatTheJobRemoves_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target"); // path relative to the data folder, "|", mask
        QTest::addColumn<bool>("mount");
        QTest::newRow("whole tree, permanent") << "--permanent"
                                               << "tree|" << false;
        QTest::newRow("mask, permanent") << "--permanent"
                                         << "tree|*.log" << false;
        QTest::newRow("mask, trash") << "--trash"
                                     << "tree|*.log" << false;
        QTest::newRow("whole tree, trash") << "--trash"
                                           << "tree|" << false;
        QTest::newRow("whole tree with a mount below, permanent") << "--permanent"
                                                                  << "tree|" << true;
        QTest::newRow("mask with a mount below, trash") << "--trash"
                                                        << "tree|*.log" << true;
    }
    void dryRunListsWhatTheJobRemoves() {
        QFETCH(QString, mode);
        QFETCH(QString, target);
        QFETCH(bool, mount);
        if (!testsupport::isRoot())
            QSKIP("needs root to run as another user");
        if (mount)
            SKIP_UNLESS_PRIVATE_MOUNTS();
        Box box;
        prepare(box);
        makeTree(box.data(), {"tree/a.log", "tree/b.txt", "tree/own/c.log", "tree/own/deep/d.log",
                              "tree/theirs/e.log", "tree/mnt/", "outside/o.log"});
        QVERIFY(QFile::link(box.data() + "/outside", box.data() + "/tree/link.log"));
        chownTree(box.dir.path());
        // Another user's folder, and a locked folder of the user's own.
        QVERIFY(::chown(QFile::encodeName(box.data() + "/tree/theirs").constData(), 0, 0) == 0);
        std::optional<testsupport::TmpfsMount> fs;
        if (mount) {
            fs.emplace(box.data() + "/tree/mnt", QStringLiteral("size=1m,mode=0755,uid=65534,gid=65534"));
            QVERIFY(fs->ok());
            makeTree(box.data() + "/tree/mnt", {"m.log"});
            chownTree(box.data() + "/tree/mnt");
        }
        QVERIFY(::chmod(QFile::encodeName(box.data() + "/tree/own").constData(), 0) == 0);
        const QString job = box.dir.filePath("job.swpf");
        writeFile(job, "[SETTINGS]\r\n[TARGET]\r\n\"" +
                           QFile::encodeName(box.data() + "/" + target.section(u'|', 0, 0)) + "\",\"" +
                           target.section(u'|', 1).toUtf8() + "\"\r\n");
        chownTree(job);

        QProcess::execute("chmod", {"-R", "u+rwx", box.data() + "/tree/own"});
        const QStringList before = everything(box.data());
        QVERIFY(::chmod(QFile::encodeName(box.data() + "/tree/own").constData(), 0) == 0);
        const Run dry = run(box, {"--dry-run", mode, job}, true);
        QSet<QString> listed;
        for (const QString& line : QString::fromUtf8(dry.out).split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(u'/'))
                listed.insert(line);
        // The dry run left everything as it was, the locked folder locked.
        struct stat own {};
        QVERIFY(::stat(QFile::encodeName(box.data() + "/tree/own").constData(), &own) == 0);
        QCOMPARE(own.st_mode & 07777, mode_t(0));
        QProcess::execute("chmod", {"-R", "u+rwx", box.data() + "/tree/own"});
        QCOMPARE(everything(box.data()), before);
        QVERIFY(::chmod(QFile::encodeName(box.data() + "/tree/own").constData(), 0) == 0);

        const Run job2 = run(box, {"--no-window", mode, job}, true);
        QVERIFY2(job2.code == 0 || job2.code == 1, job2.err.constData());
        // The dry run ends as the job then does.
        QCOMPARE(dry.code, job2.code);
        QProcess::execute("chmod", {"-R", "u+rwx", box.data()});
        QSet<QString> gone;
        const QStringList after = everything(box.data());
        for (const QString& p : before)
            if (!after.contains(p))
                gone.insert(p);
        QVERIFY(!listed.isEmpty());
        QCOMPARE(listed, gone);
        // Never what lies outside, or on the file system below.
        QVERIFY(QFileInfo::exists(box.data() + "/outside/o.log"));
        QCOMPARE(QFileInfo::exists(box.data() + "/tree/mnt/m.log"), mount);
    }

    // Trash jobs kept for giving back: --trash-jobs lists them newest first (when, items still in the
    // Trash, first target), --restore-last gives back the newest, then the one before it.
    void trashJobsAndRestoreLast() {
        Box box;
        prepare(box);
        makeTree(box.data(), {"one/a.tmp", "one/b.tmp", "two.txt"});
        writeFile(box.dir.filePath("one.txt"), QFile::encodeName(box.data() + "/one\n"));
        writeFile(box.dir.filePath("two.txt"), QFile::encodeName(box.data() + "/two.txt\n"));
        QCOMPARE(run(box, {"--no-window", box.dir.filePath("one.txt")}).code, 0);
        QCOMPARE(run(box, {"--no-window", box.dir.filePath("two.txt")}).code, 0);
        QCOMPARE(testsupport::listTree(box.data()), QStringList{"one/"});
        Run r = run(box, {"--trash-jobs"});
        QCOMPARE(r.code, 0);
        const QList<QByteArray> jobs = r.out.trimmed().split('\n');
        QCOMPARE(jobs.size(), 2);
        const QRegularExpression line("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t(\\d+)\\t(.*)$");
        QCOMPARE(line.match(QString::fromUtf8(jobs[0])).captured(1), QStringLiteral("1"));
        QCOMPARE(line.match(QString::fromUtf8(jobs[0])).captured(2), box.data() + "/two.txt");
        QCOMPARE(line.match(QString::fromUtf8(jobs[1])).captured(1), QStringLiteral("2"));
        QCOMPARE(run(box, {"--restore-last"}).code, 0);
        QCOMPARE(testsupport::listTree(box.data()), (QStringList{"one/", "two.txt"}));
        QCOMPARE(run(box, {"--restore-last"}).code, 0);
        QCOMPARE(testsupport::listTree(box.data()),
                 (QStringList{"one/", "one/a.tmp", "one/b.tmp", "two.txt"}));
        r = run(box, {"--restore-last"});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out.trimmed(), QByteArray("Nothing to restore"));
        QCOMPARE(run(box, {"--trash-jobs"}).out, QByteArray());
    }

    void dryRunTotals() {
        Box box;
        prepare(box);
        writeFile(box.data() + "/t/ten.bin", QByteArray(10, 'x'));
        writeFile(box.data() + "/t/sub/twenty.bin", QByteArray(20, 'x'));
        writeFile(box.data() + "/t/sub/thirty.bin", QByteArray(30, 'x'));
        writeFile(box.data() + "/one.bin", "1");
        writeFile(box.dir.filePath("list.csv"),
                  QFile::encodeName(box.data() + "/t,\n" + box.data() + "/one.bin,\n"));
        const QStringList before = everything(box.data());
        const Run r = run(box, {"--dry-run", "--permanent", box.dir.filePath("list.csv")});
        QCOMPARE(r.code, 0);
        const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        // The space freed, as du counts it; the lengths of the files beside it.
        const auto du = [](const QString& path) {
            QProcess p;
            p.start("du", {"-s", "-B1", path});
            p.waitForFinished();
            return p.readAllStandardOutput().split('\t').first().toLongLong();
        };
        const qint64 tree = du(box.data() + "/t"), one = du(box.data() + "/one.bin");
        const QLocale c = QLocale::c();
        QCOMPARE(lines.filter("Files:"),
                 (QStringList{"Files: 3, folders: 2, space freed: " + c.formattedDataSize(tree) +
                                  ", apparent size: 60 bytes - " + box.data() + "/t",
                              "Files: 1, folders: 0, space freed: " + c.formattedDataSize(one) +
                                  ", apparent size: 1 bytes - " + box.data() + "/one.bin"}));
        QCOMPARE(lines.last(), "All targets: files: 4, folders: 2, space freed: " +
                                   c.formattedDataSize(tree + one) + ", apparent size: 61 bytes");
        QCOMPARE(lines.filter(QRegularExpression("^/")).size(), 6);
        QCOMPARE(everything(box.data()), before);
    }
};

QTEST_GUILESS_MAIN(TstUnattended)
#include "tst_unattended.moc"
