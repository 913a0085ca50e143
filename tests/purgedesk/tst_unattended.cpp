// purgedesk as cron, a systemd timer or a script runs it: no display variable and no Qt platform at
// all, a file on the command line, lines on standard output, an exit status. Runs the real programs,
// as the unprivileged user 65534 where permissions matter.
#include "landlock.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <fcntl.h>
#include <optional>
#include <sys/file.h>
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

    // purgedesk with arguments, as cron starts it: no display, no Qt platform, a plain environment
    // (environment: "NAME=VALUE" sets, a bare "NAME" removes); asNobody: as the unprivileged user, whose
    // files the test has made them.
    static Run run(Box& box, const QStringList& arguments, bool asNobody = false,
                   const QString& workingFolder = QString(), const QStringList& environment = {}) {
        QStringList program{box.program() + "/purgedesk"};
        if (asNobody)
            program = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + program;
        return start(box, program + arguments, workingFolder, environment);
    }
    static Run start(Box& box, const QStringList& command, const QString& workingFolder = QString(),
                     const QStringList& environment = {}) {
        QProcess p;
        QProcessEnvironment env;
        env.insert("HOME", box.home());
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("LANG", "C.UTF-8");
        for (const QString& change : environment)
            if (change.contains(u'='))
                env.insert(change.section(u'=', 0, 0), change.section(u'=', 1));
            else
                env.remove(change);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingFolder.isEmpty() ? box.dir.path() : workingFolder);
        p.start(command.first(), command.mid(1));
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // purgedesk with arguments that are bytes, not text (a name in another encoding), through bash's
    // $'...' words.
    static Run runBytes(Box& box, const QList<QByteArray>& arguments) {
        QByteArray script = "exec \"$0\"";
        for (const QByteArray& word : arguments) {
            script += " $'";
            for (const char c : word)
                script += QByteArray("\\x") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            script += '\'';
        }
        return start(box, {"bash", "-c", QString::fromLatin1(script), box.program() + "/purgedesk"});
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
        // The second line says whether this kernel can hold the worker to its jobs.
        const long abi = sweepfold::platform::landlock::abi();
        QCOMPARE(r.out,
                 QByteArray("purgedesk (KESTOVA Sweepfold) " SWEEPFOLD_SHOWN_VERSION "\n") +
                     (abi > 0 ? "Kernel confinement: on (Landlock ABI " + QByteArray::number(abi) + ")\n"
                              : QByteArray("Kernel confinement: off: not offered by this kernel\n")));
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
        QCOMPARE(r.out.split('\n').value(1),
                 ("Deleted files using mask *.* - " + box.data() + "/victim.txt").toUtf8());
        QVERIFY(!QFileInfo::exists(box.data() + "/victim.txt"));
    }

    // A table of unattended runs: what is printed, the exit status and the disk afterwards.
    void runsWithoutAWindow_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("file"); // "@" stands for the data folder
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("environment"); // as run() takes it
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("out");  // its lines, "@" the data folder
        QTest::addColumn<QStringList>("err");  // what standard error must hold, "@" the test's folder
        QTest::addColumn<QStringList>("left"); // the data folder afterwards
        const QStringList all{"a.txt",     "b.txt",          "logs/",     "logs/keep.txt",
                              "logs/sub/", "logs/sub/y.log", "logs/x.log"};
        const QStringList noLogs{"a.txt", "b.txt", "logs/", "logs/keep.txt", "logs/sub/"};
        const QStringList logsOut{"Moving 1 target to the Trash.", "Deleted files using mask *.log - @/logs",
                                  "Targets: 1, done: 1, not found: 0, failed: 0, items removed: 2"};
        QTest::newRow("a list of files")
            << "list.txt" << QByteArray("@/a.txt\n@/b.txt\n") << QStringList{} << QStringList{} << 0
            << QStringList{"Moving 2 targets to the Trash.", "Deleted files using mask *.* - @/a.txt",
                           "Deleted files using mask *.* - @/b.txt",
                           "Targets: 2, done: 2, not found: 0, failed: 0, items removed: 2"}
            << QStringList{} << all.mid(2);
        QTest::newRow("a folder with a mask, permanent")
            << "job.swpf" << QByteArray("[SETTINGS]\r\n[TARGET]\r\n\"@/logs\",\"*.log\"\r\n")
            << QStringList{"--permanent"} << QStringList{} << 0
            << QStringList{"Deleting 1 target permanently.", "Deleted files using mask *.log - @/logs",
                           "Targets: 1, done: 1, not found: 0, failed: 0, items removed: 2"}
            << QStringList{} << noLogs;
        QTest::newRow("the operation file says permanent")
            << "job.swpf" << QByteArray("[SETTINGS]\r\nPermanently Delete\r\n[TARGET]\r\n@/a.txt\r\n")
            << QStringList{} << QStringList{} << 0
            << QStringList{"Deleting 1 target permanently.", "Deleted - @/a.txt",
                           "Targets: 1, done: 1, not found: 0, failed: 0, items removed: 1"}
            << QStringList{} << all.mid(1);
        QTest::newRow("a missing file is no failure")
            << "list.txt" << QByteArray("@/gone.txt\n") << QStringList{} << QStringList{} << 0
            << QStringList{"Moving 1 target to the Trash.", "File not found - @/gone.txt",
                           "Targets: 1, done: 0, not found: 1, failed: 0, items removed: 0"}
            << QStringList{} << all;
        QTest::newRow("a file that cannot be read")
            << "missing.swpf" << QByteArray() << QStringList{} << QStringList{} << 2 << QStringList{}
            << QStringList{"purgedesk: Cannot open file \"@/missing.swpf\". No such file or directory"}
            << all;
        QTest::newRow("an empty operation file")
            << "empty.swpf" << QByteArray("[SETTINGS]\r\nNo Warning\r\n[TARGET]\r\n") << QStringList{}
            << QStringList{} << 2 << QStringList{} << QStringList{"holds no target: nothing to do"} << all;
        QTest::newRow("a bad option")
            << "list.txt" << QByteArray("@/a.txt\n") << QStringList{"--bogus"} << QStringList{} << 2
            << QStringList{} << QStringList{"unknown option '--bogus'"} << all;
        QTest::newRow("both modes") << "list.txt" << QByteArray("@/a.txt\n")
                                    << QStringList{"--trash", "--permanent"} << QStringList{} << 2
                                    << QStringList{}
                                    << QStringList{"--trash and --permanent cannot both be given"} << all;
        // Settings lines that are not understood would send a permanent job to the Trash unsaid.
        QTest::newRow("settings not understood")
            << "job.swpf"
            << QByteArray("[SETTINGS]\r\n[settings]\r\npermanently delete\r\nPermanently Delete \r\n\r\n"
                          "[TARGET]\r\n\"@/logs\",\"*.log\"\r\n")
            << QStringList{} << QStringList{} << 0 << logsOut
            << QStringList{"purgedesk: @/job.swpf: Not understood in [SETTINGS], and so ignored: line 2: "
                           "[settings]\n",
                           "ignored: line 3: permanently delete\n", "ignored: line 4: Permanently Delete \n"}
            << noLogs;
        // A target is its path and its mask: two masks on one folder are two targets, one target
        // spelled twice is one.
        QTest::newRow("one folder, two masks")
            << "list.csv" << QByteArray("@/logs,*.log\n@/logs,*.txt\n") << QStringList{} << QStringList{} << 0
            << QStringList{"Moving 2 targets to the Trash.", "Deleted files using mask *.log - @/logs",
                           "Deleted files using mask *.txt - @/logs",
                           "Targets: 2, done: 2, not found: 0, failed: 0, items removed: 3"}
            << QStringList{} << QStringList{"a.txt", "b.txt", "logs/", "logs/sub/"};
        QTest::newRow("the same target spelled twice")
            << "list.csv" << QByteArray("@/logs/,*.log\n@//logs//,*.log\n") << QStringList{} << QStringList{}
            << 0 << logsOut
            << QStringList{"The same path as an earlier target, left out: line 2: @/data//logs//,*.log\n"}
            << noLogs;
        // A line that cannot be handed over, or names no target, is left out alone, by its number and
        // why; the rest runs, and the run fails.
        QTest::newRow("a path holding |")
            << "list.txt" << QByteArray("@/a.txt\n@/x|y\n@/b.txt\n") << QStringList{} << QStringList{} << 1
            << QStringList{"Moving 2 targets to the Trash.", "Deleted files using mask *.* - @/a.txt",
                           "Deleted files using mask *.* - @/b.txt",
                           "Targets: 3, done: 2, not found: 0, failed: 1, items removed: 2"}
            << QStringList{"This target cannot be handed to the worker: target 2: @/data/x|y (contains the "
                           "character \"|\")\n"}
            << all.mid(2);
        QTest::newRow("the root folder by other words")
            << "list.txt" << QByteArray("/.\n/home/..\n@/a.txt/..\n@/a.txt\n") << QStringList{}
            << QStringList{} << 0
            << QStringList{"Moving 1 target to the Trash.", "Deleted files using mask *.* - @/a.txt",
                           "Targets: 1, done: 1, not found: 0, failed: 0, items removed: 1"}
            << QStringList{"Left out, as it cannot be a target: line 1: /. (is the root folder)\n",
                           "Left out, as it cannot be a target: line 2: /home/.. (is the root folder)\n",
                           "Left out, as it cannot be a target: line 3: @/data/a.txt/.. (ends in \".\" or "
                           "\"..\")\n"}
            << all.mid(1);
        // A line that is no absolute path fails as a target; what it holds is shown escaped.
        QTest::newRow("control characters in a line")
            << "list.txt" << QByteArray("\x1b[2J\x1b]0;owned\x07\n@/logs/x.log\n") << QStringList{}
            << QStringList{} << 1
            << QStringList{"Moving 2 targets to the Trash.", "Deleted files using mask *.* - @/logs/x.log",
                           "Targets: 2, done: 1, not found: 0, failed: 1, items removed: 1"}
            << QStringList{"Not an absolute path - \\x1B[2J\\x1B]0;owned\\x07\n"}
            << QStringList{"a.txt", "b.txt", "logs/", "logs/keep.txt", "logs/sub/", "logs/sub/y.log"};
        // An operation file reads the same under every locale and under cron's empty environment,
        // whichever separator the locale that wrote it had (messages in English, to compare them).
        const QByteArray semicolon("[SETTINGS]\r\n[TARGET]\r\n\"@/logs\";\"*.log\"\r\n");
        const QByteArray comma("[SETTINGS]\r\n[TARGET]\r\n\"@/logs\",\"*.log\"\r\n");
        QTest::newRow("; under cron") << "job.swpf" << semicolon << QStringList{} << QStringList{"LANG"} << 0
                                      << logsOut << QStringList{} << noLogs;
        QTest::newRow(", under cron") << "job.swpf" << comma << QStringList{} << QStringList{"LANG"} << 0
                                      << logsOut << QStringList{} << noLogs;
        QTest::newRow(", under German")
            << "job.swpf" << comma << QStringList{} << QStringList{"LANG=de_DE.UTF-8", "LC_MESSAGES=C.UTF-8"}
            << 0 << logsOut << QStringList{} << noLogs;
        QTest::newRow("; under German") << "job.swpf" << semicolon << QStringList{}
                                        << QStringList{"LANG=de_DE.UTF-8", "LC_MESSAGES=C.UTF-8"} << 0
                                        << logsOut << QStringList{} << noLogs;
        QTest::newRow("csv ; under French")
            << "list.csv" << QByteArray("\"@/logs\";\"*.log\"\n") << QStringList{}
            << QStringList{"LANG=fr_FR.UTF-8", "LC_MESSAGES=C.UTF-8"} << 0 << logsOut << QStringList{}
            << noLogs;
    }
    void runsWithoutAWindow() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, options);
        QFETCH(QStringList, environment);
        QFETCH(int, code);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        QFETCH(QStringList, left);
        Box box;
        prepare(box);
        makeTree(box.data(), {"a.txt", "b.txt", "logs/x.log", "logs/keep.txt", "logs/sub/y.log"});
        if (!file.isNull())
            writeFile(box.dir.filePath(fileName), file.replace("@", QFile::encodeName(box.data())));
        const Run r = run(box, options + QStringList{box.dir.filePath(fileName)}, false, {}, environment);
        QCOMPARE(r.code, code);
        for (QString& l : out)
            l.replace(u'@', box.data());
        QCOMPARE(QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts), out);
        for (QString& e : err)
            QVERIFY2(r.err.contains(e.replace(u'@', box.dir.path()).toUtf8()), r.err.constData());
        // Nothing from a file reaches the terminal as a control sequence.
        QVERIFY(!r.err.contains('\x1b') && !r.out.contains('\x1b'));
        QCOMPARE(testsupport::listTree(box.data()), left);
    }

    // The file run is exactly the one named, byte for byte: a trailing blank is part of the name, and
    // a name in another encoding is opened as it stands. Its lines are text all the same: one in
    // another encoding names no file, and the files it might be taken for stay.
    void theFileNamedIsTheFileRead_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("trailing blank") << QByteArray("job.txt ");
        QTest::newRow("Latin-1 name") << QByteArray("caf\xe9.txt");
        QTest::newRow("leading dash") << QByteArray("-job.txt");
    }
    void theFileNamedIsTheFileRead() {
        QFETCH(QByteArray, name);
        Box box;
        prepare(box);
        const QByteArray data = QFile::encodeName(box.data());
        makeTree(box.data(), {"named.tmp", "other.tmp", "\u00e9t\u00e9.tmp", "old\u00e9.tmp"});
        writeFile(box.data() + "/" + QFile::decodeName("old\xe9.tmp"), "latin-1");
        QVERIFY(QFileInfo::exists(box.data() + "/" + QFile::decodeName("old\xe9.tmp")) ||
                QDir(box.data()).entryList(QDir::Files).size() == 5);
        // The file the name is not: the same name without its blank, or another encoding of it.
        writeFile(box.dir.filePath("job.txt"), data + "/other.tmp\n");
        writeFile(box.dir.filePath("caf\u00e9.txt"), data + "/other.tmp\n");
        const QByteArray path = QFile::encodeName(box.dir.path()) + '/' + name;
        QFile named(QFile::decodeName(path));
        {
            // Written through a descriptor opened by the bytes themselves.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0);
            const QByteArray lines =
                data + "/named.tmp\n" + data + "/\xc3\xa9t\xc3\xa9.tmp\n" + data + "/old\xe9.tmp\n";
            QCOMPARE(::write(fd, lines.constData(), size_t(lines.size())), ssize_t(lines.size()));
            ::close(fd);
        }
        const Run r = runBytes(box, {"--no-window", "--permanent", "--", path});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(": line 3 is not UTF-8: " + data + "/old\xef\xbf\xbd.tmp\n"),
                 r.err.constData());
        // Gone: what the file names in UTF-8; kept: the other file's target, both "old" files.
        const QStringList left = QDir(box.data()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(left.size(), 3);
        QVERIFY(left.contains("other.tmp"));
        QVERIFY(left.contains("old\u00e9.tmp"));
        QVERIFY(!left.contains("named.tmp"));
        QVERIFY(!left.contains("\u00e9t\u00e9.tmp"));
    }

    // Two runs of one file at once (two timers, a timer and a hand): the second does nothing and says
    // so, with status 4; once the first is over, the file runs again.
    void aSecondRunOfTheSameFileDoesNothing() {
        Box box;
        prepare(box);
        makeTree(box.data(), {"a.txt"});
        const QString list = box.dir.filePath("list.txt");
        writeFile(list, QFile::encodeName(box.data() + "/a.txt\n"));
        // The first run holds the file as a run does: a lock on the file itself.
        const int fd = ::open(QFile::encodeName(list).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        Run r = run(box, {"--no-window", list});
        QCOMPARE(r.code, 4);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.contains("Another run of this file is under way; this one does nothing: " +
                                QFile::encodeName(list)),
                 r.err.constData());
        QVERIFY(QFileInfo::exists(box.data() + "/a.txt"));
        ::close(fd);
        r = run(box, {"--no-window", list});
        QCOMPARE(r.code, 0);
        QVERIFY(!QFileInfo::exists(box.data() + "/a.txt"));
    }

    // A target the user may not delete: exit status 1, the reason on its line, on standard error (or,
    // where standard output is the journal, with the journal's priorities); the items that went are
    // counted though the target failed.
    void failedTargetIsExitStatusOne_data() {
        QTest::addColumn<bool>("journal");
        QTest::newRow("terminal or pipe") << false;
        QTest::newRow("systemd journal") << true;
    }
    void failedTargetIsExitStatusOne() {
        QFETCH(bool, journal);
        if (!testsupport::isRoot())
            QSKIP("needs root to run as another user");
        Box box;
        prepare(box);
        makeTree(box.data(), {"mine.txt", "mixed/a.txt", "mixed/b.txt", "mixed/theirs/locked.txt"});
        writeFile(box.dir.filePath("list.txt"),
                  (box.data() + "/mine.txt\n" + box.data() + "/mixed\n").toUtf8());
        chownTree(box.dir.path());
        QVERIFY(::chown(QFile::encodeName(box.data() + "/mixed/theirs").constData(), 0, 0) == 0);
        QStringList environment;
        const QString outFile = box.dir.filePath("out");
        QStringList command{box.program() + "/purgedesk", "--permanent", box.dir.filePath("list.txt")};
        if (journal) {
            // systemd names the stream it connected by device and inode: here a file stands for it.
            writeFile(outFile, "");
            chownTree(outFile);
            struct stat st {};
            QVERIFY(::stat(QFile::encodeName(outFile).constData(), &st) == 0);
            environment << QStringLiteral("JOURNAL_STREAM=%1:%2").arg(st.st_dev).arg(st.st_ino);
            command = QStringList{"sh", "-c", "exec \"$@\" >>'" + outFile + "'", "sh"} + command;
        }
        command = QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
        const Run r = start(box, command, {}, environment);
        QCOMPARE(r.code, 1);
        const QString failed = "Could not delete - " + box.data() +
                               "/mixed: Permission denied (1 item left: " + box.data() +
                               "/mixed/theirs/locked.txt)";
        const QStringList lines{"Deleting 2 targets permanently.",
                                "Deleted files using mask *.* - " + box.data() + "/mine.txt", failed,
                                "Targets: 2, done: 1, not found: 0, failed: 1, items removed: 3"};
        if (journal) {
            QCOMPARE(QString::fromUtf8(readFile(outFile)).split(u'\n', Qt::SkipEmptyParts),
                     (QStringList{"<6>" + lines[0], "<6>" + lines[1], "<3>" + lines[2], "<6>" + lines[3]}));
        } else {
            QCOMPARE(QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts),
                     (QStringList{lines[0], lines[1], lines[3]}));
            QCOMPARE(QString::fromUtf8(r.err), failed + u'\n');
        }
        QVERIFY(QFileInfo::exists(box.data() + "/mixed/theirs/locked.txt"));
        QVERIFY(!QFileInfo::exists(box.data() + "/mixed/a.txt"));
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
        if (mode != "--trash")
            return;
        // The undo gives back all of it, into the locked folder too, which is locked again after.
        if (QFileInfo::exists(box.data() + "/tree/own"))
            QVERIFY(::chmod(QFile::encodeName(box.data() + "/tree/own").constData(), 0) == 0);
        const Run undo = run(box, {"--restore-last"}, true);
        QVERIFY2(undo.code == 0, undo.out.constData());
        QVERIFY(::stat(QFile::encodeName(box.data() + "/tree/own").constData(), &own) == 0);
        QCOMPARE(own.st_mode & 07777, mode_t(0));
        QProcess::execute("chmod", {"-R", "u+rwx", box.data() + "/tree/own"});
        QCOMPARE(everything(box.data()), before);
    }

    // The dry run's paths are the names' exact bytes on a pipe, for scripts, and escaped on a
    // terminal, where a crafted name could otherwise set the title or split over two lines.
    void dryRunPathsOnATerminalAreEscaped() {
        Box box;
        prepare(box);
        const QByteArray folder = QFile::encodeName(box.data());
        const QList<QByteArray> names{"title\x1B]0;owned\x07.log", "two\nlines.log", "bad\xFF.log"};
        for (const QByteArray& name : names) {
            const int fd = ::open(folder + "/" + name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        writeFile(box.dir.filePath("job.csv"), folder + ",*.log\n");
        const QString job = box.dir.filePath("job.csv");
        const Run piped = run(box, {"--dry-run", job});
        QCOMPARE(piped.code, 0);
        for (const QByteArray& name : names)
            QVERIFY2(piped.out.contains(folder + "/" + name + "\n"), piped.out.constData());
        // The same through a pseudo-terminal.
        const QString command = box.program() + "/purgedesk --dry-run " + job;
        const Run shown = start(box, {"script", "-qec", command, "/dev/null"});
        QCOMPARE(shown.code, 0);
        QVERIFY2(!shown.out.contains('\x07') && !shown.out.contains("\x1B]") && !shown.out.contains('\xFF'),
                 shown.out.constData());
        for (const char* escaped :
             {"/title\\x1B]0;owned\\x07.log\r\n", "/two\\x0Alines.log\r\n", "/bad\\xFF.log\r\n"})
            QVERIFY2(shown.out.contains(folder + escaped), shown.out.constData());
    }

    // --json: every line of standard output is one JSON object with its version and type. The dry
    // run's entries are what the job then moves, names that are no UTF-8 included (as base64), and the
    // history and the undo speak the same way.
    void jsonLinesForScripts() {
        Box box;
        prepare(box);
        const QByteArray t = QFile::encodeName(box.data()) + "/t";
        makeTree(box.data(), {"t/a.log", "t/sub/b.log", "t/keep.txt"});
        const int fd = ::open(t + "/bad\xFF.log", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        writeFile(box.dir.filePath("job.csv"), t + ",*.log\n" + QFile::encodeName(box.data()) + "/gone,\n");
        const QString job = box.dir.filePath("job.csv");
        // Each line a record: its type, the exit status in the summary, and the paths by their bytes.
        QList<QByteArray> broken; // lines that are no record
        const auto records = [&broken](const Run& r, QByteArray type) {
            QList<QJsonObject> out;
            for (const QByteArray& line : r.out.split('\n')) {
                if (line.isEmpty())
                    continue;
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
                if (error.error != QJsonParseError::NoError || !doc.isObject() ||
                    doc.object().value("version").toInt() != 1)
                    broken << line;
                if (doc.object().value("type").toString().toUtf8() == type)
                    out << doc.object();
            }
            return out;
        };
        const auto pathOf = [](const QJsonObject& o) {
            return o.contains("path_b64") ? QByteArray::fromBase64(o.value("path_b64").toString().toLatin1())
                                          : o.value("path").toString().toUtf8();
        };
        const Run dry = run(box, {"--dry-run", "--json", job});
        QCOMPARE(dry.code, 0);
        QSet<QByteArray> listed;
        for (const QJsonObject& e : records(dry, "entry")) {
            QCOMPARE(e.value("kind").toString(), QStringLiteral("file"));
            QCOMPARE(e.value("target").toInt(), 0);
            listed << pathOf(e);
        }
        QCOMPARE(listed, (QSet<QByteArray>{t + "/a.log", t + "/sub/b.log", t + "/bad\xFF.log"}));
        const QList<QJsonObject> targets = records(dry, "target");
        QCOMPARE(targets.size(), 2);
        QCOMPARE(targets[0].value("outcome").toString(), QStringLiteral("done"));
        QCOMPARE(targets[0].value("items").toInt(), 3);
        QCOMPARE(targets[1].value("outcome").toString(), QStringLiteral("not found"));
        QCOMPARE(records(dry, "summary").value(0).value("exit_status").toInt(), 0);

        const Run done = run(box, {"--no-window", "--json", job});
        QCOMPARE(done.code, 0);
        QCOMPARE(records(done, "summary").value(0).value("items").toInt(), 3);
        for (const QByteArray& path : listed)
            QVERIFY2(::access(path.constData(), F_OK) != 0, path.constData());
        QVERIFY(QFileInfo::exists(box.data() + "/t/keep.txt"));

        const Run jobs = run(box, {"--trash-jobs", "--json"});
        QCOMPARE(jobs.code, 0);
        QCOMPARE(records(jobs, "job").size(), 1);
        QCOMPARE(records(jobs, "job").value(0).value("items_left").toInt(), 3);
        const Run undo = run(box, {"--restore-last", "--json"});
        QCOMPARE(undo.code, 0);
        QSet<QByteArray> back;
        for (const QJsonObject& item : records(undo, "item")) {
            QCOMPARE(item.value("outcome").toString(), QStringLiteral("restored"));
            back << pathOf(item);
        }
        QCOMPARE(back, listed);
        QCOMPARE(records(undo, "summary").value(0).value("exit_status").toInt(), 0);
        QCOMPARE(broken, QList<QByteArray>{});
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
        // Under a German interface the units are German too, whatever the system's locale.
        writeFile(box.program() + "/settings.ini", "[Settings]\nLanguageFile=German.lang.txt\n");
        const Run german = run(box, {"--dry-run", "--permanent", box.dir.filePath("list.csv")});
        QCOMPARE(german.code, 0);
        const QByteArray last = german.out.trimmed().split('\n').last();
        QVERIFY2(last.contains(" 61 Byte") && !last.contains("bytes"), last.constData());
    }
};

QTEST_GUILESS_MAIN(TstUnattended)
#include "tst_unattended.moc"
