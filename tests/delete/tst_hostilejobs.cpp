// Hostile jobs against the real worker, run as an unprivileged user (uid 65534), so that permissions
// hold: what is left on disk, inside and outside the targets, is compared with what must survive.
// The root-folder cases run inside a throw-away mount namespace whose "/" is a tmpfs.
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::listTree;
using testsupport::PlainDir;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 4242;

QByteArray bytesOf(const QString& path) {
    return QFile::encodeName(path);
}

// Reads a file by its raw name (which need not survive a round trip through QString).
QByteArray readRaw(const QByteArray& path) {
    QByteArray out;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    if (fd >= 0)
        ::close(fd);
    return out;
}

// Fixture entries: "a/b/" a folder, "a/f" a file whose content is its own name, "a/l -> target" a link,
// a prefix "root:" for an entry owned by root instead of the worker's user, "other:" for one of a third
// user (uid 4242), "0500:" for a mode.
// "\xNN" in a name stands for that raw byte, so names need not be valid UTF-8.
QByteArray rawName(const QString& entry) {
    QByteArray out;
    const QByteArray in = entry.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            out.append(char(in.mid(i + 2, 2).toInt(nullptr, 16)));
            i += 3;
        } else {
            out.append(in[i]);
        }
    }
    return out;
}

void buildTree(const QString& root, const QStringList& entries) {
    const QByteArray base = bytesOf(root) + '/';
    for (QString e : entries) {
        uid_t owner = kNobody;
        int mode = -1;
        if (e.startsWith(QLatin1String("root:"))) {
            owner = 0;
            e.remove(0, 5);
        } else if (e.startsWith(QLatin1String("other:"))) {
            owner = kOther;
            e.remove(0, 6);
        } else if (e.startsWith(u'0') && e.indexOf(u':') == 4) {
            mode = e.left(4).toInt(nullptr, 8);
            e.remove(0, 5);
        }
        const qsizetype arrow = e.indexOf(QLatin1String(" -> "));
        const QByteArray path = base + rawName(arrow >= 0 ? e.left(arrow) : e);
        if (arrow >= 0) {
            QVERIFY(::symlink(rawName(e.mid(arrow + 4)).constData(), path.constData()) == 0);
            QVERIFY(::lchown(path.constData(), owner, owner) == 0);
            continue;
        }
        if (path.endsWith('/')) {
            QVERIFY(::mkdir(path.constData(), 0755) == 0);
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            const QByteArray content = rawName(e);
            QVERIFY(::write(fd, content.constData(), content.size()) == content.size());
            ::close(fd);
        }
        QVERIFY(::chown(path.constData(), owner, owner) == 0);
        if (mode >= 0)
            QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);
    }
}

// Every entry below root, as listTree gives it, with raw bytes spelled "\xNN" as in the fixtures; a
// file whose content is no longer its own name (as buildTree wrote it) is marked " CHANGED".
QStringList survivors(const QString& root) {
    QStringList out;
    QProcess find;
    find.start(QStringLiteral("find"), {root, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                        QStringLiteral("-printf"), QStringLiteral("%P\\t%m\\t%y\\0")});
    find.waitForFinished(60000);
    for (const QByteArray& record : find.readAllStandardOutput().split('\0')) {
        if (record.isEmpty())
            continue;
        const QList<QByteArray> fields = record.split('\t');
        const QByteArray name = fields.value(0);
        const int mode = fields.value(1).toInt(nullptr, 8);
        const char type = record.back();
        QString shown;
        for (const char c : name) {
            const auto b = static_cast<unsigned char>(c);
            shown += (b < 0x20 || b >= 0x7f) ? QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'))
                                             : QString(QLatin1Char(c));
        }
        if (type == 'd')
            shown += u'/';
        // A folder its owner may not use shows its mode: no folder outside a target may change.
        if (type == 'd' && (mode & 0700) != 0700)
            shown += QStringLiteral(" mode %1").arg(mode, 4, 8, QLatin1Char('0'));
        const QByteArray full = bytesOf(root) + '/' + name;
        // Files in a trash hold what they held where they came from.
        if (type == 'f' && !name.contains("Trash") && readRaw(full) != name)
            shown += QStringLiteral(" CHANGED");
        out << shown;
    }
    out.sort();
    return out;
}

} // namespace

class TstHostileJobs : public QObject {
    Q_OBJECT

    // The worker's own folder (settings.ini and delete.txt beside it) and a home for its trash, both
    // the unprivileged user's, in a fresh folder below /tmp.
    struct Sandbox {
        PlainDir dir;
        QString program() const { return dir.filePath("program"); }
        QString area() const { return dir.filePath("area"); } // targets, and what must survive them
        QString home() const { return dir.filePath("area/home"); }
        QString runtime() const { return dir.filePath("run"); }
    };

    static void prepare(Sandbox& box) {
        QVERIFY(QDir().mkpath(box.program()));
        QVERIFY(QDir().mkpath(box.home()));
        QVERIFY(::chmod(bytesOf(box.dir.path()).constData(), 0755) == 0);
        testsupport::copyProgramTo(testsupport::binDir() + "/delete", box.program());
        testsupport::copyProgramTo(testsupport::helperPath(), box.program());
        QVERIFY(QDir().mkpath(box.runtime() + "/config"));
        for (const QString& p :
             {box.program(), box.area(), box.home(), box.runtime(), box.runtime() + "/config"})
            QVERIFY(::chown(bytesOf(p).constData(), kNobody, kNobody) == 0);
        QVERIFY(::chmod(bytesOf(box.runtime()).constData(), 0700) == 0);
    }

    // Runs the worker without a window as uid 65534 with the sandbox's settings as they are; returns
    // its exit status (-1 when it did not end by itself).
    // limits: prlimit's options for the worker.
    static int runWithoutWindow(Sandbox& box, const QStringList& words, QByteArray* output = nullptr,
                                const QStringList& limits = {}) {
        QProcess worker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", box.home());
        env.remove("XDG_DATA_HOME");
        env.insert("XDG_CONFIG_HOME", box.runtime() + "/config");
        env.insert("XDG_RUNTIME_DIR", box.runtime());
        worker.setProcessEnvironment(env);
        worker.setWorkingDirectory(box.area());
        // The limits are set as uid 65534: a limit of its threads counts that user's.
        worker.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "prlimit"} +
                                    limits + QStringList{box.program() + "/delete", "--no-window"} + words);
        if (!worker.waitForFinished(60000) || worker.exitStatus() != QProcess::NormalExit)
            return -1;
        if (output)
            *output = worker.readAllStandardOutput() + worker.readAllStandardError();
        return worker.exitCode();
    }

    // Runs the worker on the job (raw bytes, "@" standing for the area) as uid 65534, with the usual
    // limits of a desktop session (1,024 open files, an 8 MB stack) unless others are given, until it
    // has completed the job.
    static bool runJob(Sandbox& box, QByteArray job, const QStringList& words, int timeoutMs = 120000,
                       const QStringList& limits = {"--nofile=1024:1024", "--stack=8388608"}) {
        job.replace('@', bytesOf(box.area()));
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        writeFile(box.program() + "/delete.txt", "\xEF\xBB\xBF" + job);
        for (const char* f : {"/settings.ini", "/delete.txt"})
            if (::chown(bytesOf(box.program() + f).constData(), kNobody, kNobody) != 0)
                return false;
        QProcess worker;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", box.home());
        env.remove("XDG_DATA_HOME");
        env.insert("XDG_CONFIG_HOME", box.runtime() + "/config");
        env.insert("XDG_RUNTIME_DIR", box.runtime());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        worker.setProcessEnvironment(env);
        // Relative lines would name entries of the area: the worker must not look there.
        worker.setWorkingDirectory(box.area());
        worker.start("prlimit", limits +
                                    QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                box.program() + "/delete"} +
                                    words);
        if (!worker.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        bool completed = false;
        while (clock.elapsed() < timeoutMs) {
            if (readFile(box.program() + "/settings.ini").contains("Action=0")) {
                completed = true;
                break;
            }
            if (worker.state() == QProcess::NotRunning)
                break; // ended without completing: a crash
            worker.waitForFinished(50);
        }
        worker.kill();
        worker.waitForFinished();
        return completed;
    }

  private slots:
    void initTestCase() {
        if (!testsupport::isRoot())
            QSKIP("runs the worker as uid 65534 through setpriv, which needs root");
        if (QStandardPaths::findExecutable("setpriv").isEmpty() ||
            QStandardPaths::findExecutable("prlimit").isEmpty())
            QSKIP("setpriv and prlimit (util-linux) are needed");
    }

    void jobs_data() {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QByteArray>("job");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected"); // what the area holds afterwards, home/ included

        const QStringList perm{"permanent"};
        QTest::newRow("NUL cuts no path short, permanent")
            << QStringList{"keep/", "keep/data.txt"} << QByteArray("@/keep\0junk|\r\n", 15) << perm
            << QStringList{"home/", "keep/", "keep/data.txt"};
        QTest::newRow("NUL cuts no path short, trash")
            << QStringList{"keep/", "keep/data.txt"} << QByteArray("@/keep\0junk|\r\n", 15) << QStringList{}
            << QStringList{"home/", "keep/", "keep/data.txt"};
        QTest::newRow("relative lines touch nothing")
            << QStringList{"victim", "sub/", "sub/x.log"}
            << QByteArray("victim|\r\n.|*\r\nsub|\r\n./sub|*.log\r\n") << perm
            << QStringList{"home/", "sub/", "sub/x.log", "victim"};
        QTest::newRow("an invalid byte spoils only its own line")
            << QStringList{"a\\xffb", "a\\xef\\xbf\\xbdb", "caf\\xc3\\xa9.txt"}
            << QByteArray("@/a\xff"
                          "b|\r\n@/caf\xc3\xa9.txt|\r\n")
            << perm << QStringList{"a\\xef\\xbf\\xbdb", "a\\xffb", "home/"};
        QTest::newRow("links out of the tree are removed as links")
            << QStringList{"t/",       "t/in.txt",     "t/out -> ../outside", "t/f -> ../outside/o.txt",
                           "outside/", "outside/o.txt"}
            << QByteArray("@/t|\r\n") << perm << QStringList{"home/", "outside/", "outside/o.txt"};
        QTest::newRow("a mask never follows a link")
            << QStringList{"t/", "t/in.txt", "t/out -> ../outside", "outside/", "outside/o.txt"}
            << QByteArray("@/t|*.txt\r\n") << perm
            << QStringList{"home/", "outside/", "outside/o.txt", "t/", "t/out"};
        QTest::newRow("dangling links and loops")
            << QStringList{"t/", "t/dangle -> missing", "t/loop -> loop", "t/up -> ..", "keep.txt"}
            << QByteArray("@/t|\r\n") << perm << QStringList{"home/", "keep.txt"};
        QTest::newRow("a linked target goes as a link, in the trash")
            << QStringList{"outside/", "outside/o.txt", "link -> outside"} << QByteArray("@/link|\r\n")
            << QStringList{}
            << QStringList{"home/",
                           "home/.local/",
                           "home/.local/share/",
                           "home/.local/share/Trash/",
                           "home/.local/share/Trash/files/",
                           "home/.local/share/Trash/files/link",
                           "home/.local/share/Trash/info/",
                           "home/.local/share/Trash/info/link.trashinfo",
                           "outside/",
                           "outside/o.txt"};
        QTest::newRow("read-only folders of our own are opened up")
            << QStringList{"t/", "0500:t/ro/", "t/ro/x.txt", "keep.txt"} << QByteArray("@/t|\r\n") << perm
            << QStringList{"home/", "keep.txt"};
        QTest::newRow("locked folders of our own are opened up, never one behind a link")
            << QStringList{"t/", "0000:t/locked/", "t/locked/x.txt", "0000:outside/", "t/l -> ../outside"}
            << QByteArray("@/t|\r\n") << perm << QStringList{"home/", "outside/ mode 0000"};
        QTest::newRow("a foreign folder stays whole")
            << QStringList{"t/", "t/mine.txt", "root:t/theirs/", "root:t/theirs/y.txt"}
            << QByteArray("@/t|\r\n") << perm << QStringList{"home/", "t/", "t/theirs/", "t/theirs/y.txt"};
        QTest::newRow("names with every odd byte")
            << QStringList{"t/",      "t/a\\x01b", "t/\\xff\\xfe", "t/new\\x0aline", "t/ba|r",  "t/sp ace",
                           "t/-dash", "t/.hidden", "t/\\x7f",      "t/\\x1b[31m",    "keep.txt"}
            << QByteArray("@/t|\r\n") << perm << QStringList{"home/", "keep.txt"};
        QTest::newRow("a trash walk never enters the trash")
            << QStringList{"home/.local/",
                           "home/.local/share/",
                           "home/.local/share/Trash/",
                           "home/.local/share/Trash/files/",
                           "home/.local/share/Trash/files/old.log",
                           "home/.local/share/Trash/info/",
                           "home/.local/share/Trash/info/old.log.trashinfo",
                           "home/new.log"}
            << QByteArray("@/home|*.log\r\n@/home/.local/share/Trash/files/old.log|\r\n") << QStringList{}
            << QStringList{"home/",
                           "home/.local/",
                           "home/.local/share/",
                           "home/.local/share/Trash/",
                           "home/.local/share/Trash/files/",
                           "home/.local/share/Trash/files/new.log",
                           "home/.local/share/Trash/files/old.log",
                           "home/.local/share/Trash/info/",
                           "home/.local/share/Trash/info/new.log.trashinfo",
                           "home/.local/share/Trash/info/old.log.trashinfo"};
        QTest::newRow("a read-only folder that stays gets its mode back")
            << QStringList{"t/",
                           "0500:t/ro/",
                           "t/ro/x.txt",
                           "root:t/ro/theirs/",
                           "root:t/ro/theirs/y.txt",
                           "keep.txt"}
            << QByteArray("@/t|\r\n") << perm
            << QStringList{"home/", "keep.txt", "t/", "t/ro/ mode 0500", "t/ro/theirs/", "t/ro/theirs/y.txt"};
        // Another user's link on the way could have been swapped in for a folder a moment before: it
        // is never followed, whatever the job does.
        const QStringList planted{"victim/", "victim/secret.txt", "other:att/", "other:att/sub -> ../victim"};
        const QStringList untouched{"att/", "att/sub", "home/", "victim/", "victim/secret.txt"};
        QTest::newRow("another user's link on the way, permanent")
            << planted << QByteArray("@/att/sub/secret.txt|\r\n") << perm << untouched;
        QTest::newRow("another user's link on the way, trash")
            << planted << QByteArray("@/att/sub/secret.txt|\r\n") << QStringList{} << untouched;
        QTest::newRow("another user's link walked by a mask")
            << planted << QByteArray("@/att/sub|*.txt\r\n") << perm << untouched;
        QTest::newRow("the user's own link on the way is followed")
            << QStringList{"victim/", "victim/secret.txt", "mine/", "mine/sub -> ../victim"}
            << QByteArray("@/mine/sub/secret.txt|\r\n") << perm
            << QStringList{"home/", "mine/", "mine/sub", "victim/"};
        const QString longName = QString(246, u'x') + ".txt";
        const QString shortened = QString(241, u'x') + ".txt";
        QTest::newRow("a name too long for its .trashinfo is shortened in the trash")
            << QStringList{longName} << QByteArray("@/" + longName.toUtf8() + "|\r\n") << QStringList{}
            << QStringList{"home/",
                           "home/.local/",
                           "home/.local/share/",
                           "home/.local/share/Trash/",
                           "home/.local/share/Trash/files/",
                           "home/.local/share/Trash/files/" + shortened,
                           "home/.local/share/Trash/info/",
                           "home/.local/share/Trash/info/" + shortened + ".trashinfo"};
    }
    void jobs() {
        QFETCH(QStringList, tree);
        QFETCH(QByteArray, job);
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        Sandbox box;
        prepare(box);
        buildTree(box.area(), tree);
        QVERIFY2(runJob(box, job, words), "the worker did not complete the job");
        QCOMPARE(survivors(box.area()), expected);
    }

    void trashInfoRestoresTheLongName() {
        Sandbox box;
        prepare(box);
        const QString longName = QString(200, QChar(0x00e9)).left(124) + ".txt"; // 248 bytes in UTF-8
        buildTree(box.area(), {longName});
        QVERIFY(runJob(box, "@/" + longName.toUtf8() + "|\r\n", {}));
        const QStringList info = QDir(box.home() + "/.local/share/Trash/info").entryList(QDir::Files);
        QCOMPARE(info.size(), 1);
        // Cut at a character boundary, the extension kept, and the original path exact.
        QVERIFY(info[0].endsWith(".txt.trashinfo"));
        QVERIFY(bytesOf(info[0]).size() <= 255);
        QVERIFY(readFile(box.home() + "/.local/share/Trash/info/" + info[0])
                    .contains("Path=" + QUrl::toPercentEncoding(box.area() + '/' + longName, "/")));
    }

    void deepTrees_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("job");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("permanent, the whole tree")
            << QStringList{"permanent"} << QByteArray("@/deep|\r\n") << QStringList{"home/", "keep.txt"};
        QTest::newRow("permanent, by mask")
            << QStringList{"permanent"} << QByteArray("@/deep|*.log\r\n@/deep|\r\n")
            << QStringList{"home/", "keep.txt"};
        QTest::newRow("trash, by mask") << QStringList{} << QByteArray("@/deep|*.log\r\n")
                                        << QStringList{"deep/",
                                                       "home/",
                                                       "home/.local/",
                                                       "home/.local/share/",
                                                       "home/.local/share/Trash/",
                                                       "home/.local/share/Trash/files/",
                                                       "home/.local/share/Trash/files/bottom.log",
                                                       "home/.local/share/Trash/info/",
                                                       "home/.local/share/Trash/info/bottom.log.trashinfo",
                                                       "keep.txt"};
    }
    void deepTrees() {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, job);
        QFETCH(QStringList, expected);
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"deep/", "keep.txt"});
        // Deeper than PATH_MAX, and than a recursive walk, or one that keeps a descriptor per level,
        // could go with 256 KiB of stack and 128 open files, the limits the worker runs with here.
        QCOMPARE(testsupport::runAsNobody(box.program() + "/sweepfold_testhelper",
                                          {"deep", box.area() + "/deep", "4000", "bottom.log"}),
                 0);
        const bool completed = runJob(box, job, words, 120000, {"--nofile=128:128", "--stack=262144"});
        // A mask keeps the folders; listing a chain that deep would take the test's time, so it goes.
        const bool chainLeft = QFileInfo::exists(box.area() + "/deep/d");
        testsupport::removeDeepTree(box.area() + "/deep/d");
        QVERIFY2(completed, "the worker did not complete the job");
        QCOMPARE(chainLeft, expected.contains("deep/"));
        QCOMPARE(survivors(box.area()), expected);
    }

    // With few descriptors (32, as a confined service may have), the walk gives folders back and goes
    // on: every matching file goes, and nothing is left for want of descriptors.
    void fewDescriptorsLeaveNothing_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QByteArray>("job");
        QTest::newRow("trash, by mask") << QStringList{} << QByteArray("@/many|*.log\r\n");
        QTest::newRow("permanent, by mask") << QStringList{"permanent"} << QByteArray("@/many|*.log\r\n");
        QTest::newRow("permanent, the whole tree") << QStringList{"permanent"} << QByteArray("@/many|\r\n");
    }
    void fewDescriptorsLeaveNothing() {
        QFETCH(QStringList, words);
        QFETCH(QByteArray, job);
        Sandbox box;
        prepare(box);
        QStringList tree{"many/"};
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b) {
                const QString folder = QStringLiteral("many/a%1/b%2/c/").arg(a).arg(b);
                tree << QStringLiteral("many/a%1/").arg(a) << QStringLiteral("many/a%1/b%2/").arg(a).arg(b)
                     << folder << folder + "x.log" << folder + "keep.txt";
            }
        tree.removeDuplicates();
        buildTree(box.area(), tree);
        QByteArray output;
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        QVERIFY(runJob(box, job, words, 120000, {"--nofile=32:32"}));
        const QStringList left = survivors(box.area()).filter("many/");
        QCOMPARE(left.filter(".log"), QStringList{});
        if (job.endsWith("|\r\n"))
            QCOMPARE(left, QStringList{});
        else
            QCOMPARE(left.filter("keep.txt").size(), 36);
    }

    // A user at the limit of their threads: the job runs with as many as it is given (down to none
    // beside the one it starts on), and everything goes.
    void fewThreadsLeaveNothing_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
    }
    void fewThreadsLeaveNothing() {
        QFETCH(int, threads);
        Sandbox box;
        prepare(box);
        QStringList tree{"many/", "single/"};
        QByteArray job;
        for (int a = 0; a < 20; ++a) {
            tree << QStringLiteral("many/a%1/").arg(a) << QStringLiteral("many/a%1/x.log").arg(a)
                 << QStringLiteral("single/f%1.txt").arg(a);
            job += bytesOf(box.area() + QStringLiteral("/single/f%1.txt|\r\n").arg(a));
        }
        job += bytesOf(box.area() + "/many|\r\n");
        buildTree(box.area(), tree);
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        writeFile(box.program() + "/delete.txt", "\xEF\xBB\xBF" + job);
        for (const char* f : {"/settings.ini", "/delete.txt"})
            QVERIFY(::chown(bytesOf(box.program() + f).constData(), kNobody, kNobody) == 0);
        QByteArray output;
        QCOMPARE(runWithoutWindow(box, {"permanent"}, &output, {QStringLiteral("--nproc=%1").arg(threads)}),
                 0);
        QVERIFY2(output.contains("Targets: 21, done: 21"), output.constData());
        QCOMPARE(survivors(box.area()).filter("many/"), QStringList{});
        QCOMPARE(survivors(box.area()).filter("single/f"), QStringList{});
    }

    // A folder target in a folder the user may not write: everything inside that can go, goes, as with
    // rm -rf, and the line says the folder itself stayed.
    void folderInAFolderThatCannotBeWrittenIsEmptied() {
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"root:fixed/", "fixed/mine/", "fixed/mine/a.txt", "fixed/mine/sub/",
                               "fixed/mine/sub/b.txt"});
        QByteArray output;
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        writeFile(box.program() + "/delete.txt",
                  "\xEF\xBB\xBF" + bytesOf(box.area() + "/fixed/mine") + "|\r\n");
        for (const char* f : {"/settings.ini", "/delete.txt"})
            QVERIFY(::chown(bytesOf(box.program() + f).constData(), kNobody, kNobody) == 0);
        QCOMPARE(runWithoutWindow(box, {"permanent"}, &output), 1);
        QVERIFY2(output.contains("Emptied; the folder itself stays - " + bytesOf(box.area() + "/fixed/mine") +
                                 ": Permission denied\n"),
                 output.constData());
        QCOMPARE(survivors(box.area()).filter("fixed/"), (QStringList{"fixed/", "fixed/mine/"}));
    }

    void fileSystemsThatRefuse_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("read-only, trash") << true << QStringList{};
        QTest::newRow("read-only, permanent") << true << QStringList{"permanent"};
        QTest::newRow("full, trash") << false << QStringList{};
    }
    void fileSystemsThatRefuse() {
        QFETCH(bool, readOnly);
        QFETCH(QStringList, words);
        Sandbox box;
        prepare(box);
        QVERIFY(QDir().mkpath(box.area() + "/fs"));
        SKIP_UNLESS_PRIVATE_MOUNTS();
        testsupport::TmpfsMount mount(box.area() + "/fs", QStringLiteral("size=256k,mode=0777"));
        QVERIFY(mount.ok());
        buildTree(box.area() + "/fs", {"t/", "t/a.txt", "b.txt"});
        std::optional<testsupport::ReadOnlyMount> ro;
        if (readOnly) {
            ro.emplace(box.area() + "/fs");
            QVERIFY(ro->ok());
        } else {
            // Fill the file system to its last block: no .trashinfo can be written any more.
            QProcess::execute("sh",
                              {"-c", "cat /dev/zero > '" + box.area() + "/fs/filler' 2>/dev/null; true"});
        }
        QVERIFY(runJob(box, "@/fs/t|\r\n@/fs/b.txt|\r\n@/fs/t|*.txt\r\n", words));
        QStringList left = survivors(box.area() + "/fs");
        left.removeAll("filler CHANGED");
        // Nothing is lost: a file that could not be trashed is still where it was.
        QCOMPARE(left.filter(QRegularExpression("^(t/|t/a.txt|b.txt)$")),
                 (QStringList{"b.txt", "t/", "t/a.txt"}));
    }

    // A Trash job as the unprivileged user (folders, a mask, a link, a name with a line break, items on
    // a second file system with its own trash) comes back whole from `restore`: the tree is byte for
    // byte what it was. A second restore changes nothing.
    void trashJobIsRestoredAsAWhole() {
        Sandbox box;
        prepare(box);
        QVERIFY(QDir().mkpath(box.area() + "/fs"));
        SKIP_UNLESS_PRIVATE_MOUNTS();
        testsupport::TmpfsMount mount(box.area() + "/fs",
                                      QStringLiteral("size=1m,mode=0755,uid=65534,gid=65534"));
        QVERIFY(mount.ok());
        buildTree(box.area(),
                  {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.log", "logs/", "logs/x.log",
                   "logs/keep.txt", "logs/deep/", "logs/deep/y.log", "logs/odd\x0aname.log", "single.txt",
                   "link -> single.txt", "0500:locked/", "fs/t/", "fs/t/c.txt", "fs/d.txt"});
        const auto outsideTrash = [&box] {
            QStringList tree = survivors(box.area());
            tree.removeIf([](const QString& e) { return e.startsWith("home/.") || e.contains(".Trash-"); });
            return tree;
        };
        const QStringList before = outsideTrash();
        QVERIFY(runJob(
            box, "@/docs|\r\n@/single.txt|\r\n@/link|\r\n@/logs|*.log\r\n@/fs/t|\r\n@/fs/d.txt|\r\n", {}));
        QCOMPARE(outsideTrash(),
                 (QStringList{"fs/", "home/", "locked/ mode 0500", "logs/", "logs/deep/", "logs/keep.txt"}));
        QCOMPARE(runWithoutWindow(box, {"restore"}), 0);
        QCOMPARE(outsideTrash(), before);
        // Nothing of the job is listed in either trash any more, and it has left the history.
        QVERIFY(QDir(box.home() + "/.local/share/Trash/info").isEmpty());
        QVERIFY(QDir(box.area() + "/fs/.Trash-65534/info").isEmpty());
        QCOMPARE(runWithoutWindow(box, {"restore"}), 2);
        QCOMPARE(outsideTrash(), before);
    }

    // What the user may not write, and what is in the way, stays in the trash, listed as before.
    void restoreLeavesWhatItCannotPutBack() {
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"own/", "own/a.txt", "own/b.txt", "c.txt"});
        QVERIFY(runJob(box, "@/own/a.txt|\r\n@/own/b.txt|\r\n@/c.txt|\r\n", {}));
        // The folder comes back as root's, read-only to the user, with a new b.txt in it.
        QVERIFY(QDir(box.area() + "/own").removeRecursively());
        buildTree(box.area(), {"root:own/", "root:own/b.txt"});
        QCOMPARE(runWithoutWindow(box, {"restore"}), 1);
        QCOMPARE(survivors(box.area()).filter(QRegularExpression("^own/.")), QStringList{"own/b.txt"});
        QCOMPARE(readRaw(bytesOf(box.area() + "/c.txt")), QByteArray("c.txt"));
        const QString trash = box.home() + "/.local/share/Trash";
        QCOMPARE(QDir(trash + "/files").entryList(QDir::Files), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(QDir(trash + "/info").entryList(QDir::Files),
                 (QStringList{"a.txt.trashinfo", "b.txt.trashinfo"}));
    }

    // A folder and items taken out of it earlier in the same job: the folder comes back first, so the
    // tree is what it was, modes included, and nothing stays in the trash.
    void restoreBringsFoldersBackBeforeTheirItems() {
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"0700:proj/", "proj/notes.txt", "proj/a.log", "proj/sub/", "proj/sub/b.log"});
        QVERIFY(::chmod(bytesOf(box.area() + "/proj/sub").constData(), 0750) == 0);
        const QStringList before = survivors(box.area());
        QVERIFY(runJob(box, "@/proj/notes.txt|\r\n@/proj|*.log\r\n@/proj|\r\n", {}));
        QVERIFY(!QFileInfo::exists(box.area() + "/proj"));
        QCOMPARE(runWithoutWindow(box, {"restore"}), 0);
        QStringList after = survivors(box.area());
        after.removeIf([](const QString& e) { return e.startsWith("home/."); });
        QCOMPARE(after, before);
        QCOMPARE(QFileInfo(box.area() + "/proj/sub").permissions() & 0x0777,
                 QFileDevice::Permissions(0x0750 & 0x0777));
        QVERIFY(QDir(box.home() + "/.local/share/Trash/files").isEmpty());
    }

    // Between the job and the restore, the folder an item came from became a link: nothing is put
    // through it, and folders the restore must make are the user's alone.
    void restoreFollowsNoLink() {
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"x/", "x/secret.txt", "elsewhere/", "gone/", "gone/deep/", "gone/deep/f.txt"});
        QVERIFY(::chmod(bytesOf(box.area() + "/x/secret.txt").constData(), 0600) == 0);
        QVERIFY(runJob(box, "@/x/secret.txt|\r\n@/x|\r\n@/gone/deep/f.txt|\r\n", {}));
        QVERIFY(QDir(box.area() + "/gone").removeRecursively());
        buildTree(box.area(), {"x -> elsewhere"});
        QCOMPARE(runWithoutWindow(box, {"restore"}), 1);
        QVERIFY(QDir(box.area() + "/elsewhere").isEmpty());
        // x and secret.txt stay in the trash; f.txt came back into folders made anew, mode 0700.
        QCOMPARE(QDir(box.home() + "/.local/share/Trash/files")
                     .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{"secret.txt", "x"}));
        QCOMPARE(readRaw(bytesOf(box.area() + "/gone/deep/f.txt")), QByteArray("gone/deep/f.txt"));
        QCOMPARE(survivors(box.area()).filter("gone/"),
                 (QStringList{"gone/", "gone/deep/", "gone/deep/f.txt"}));
        QCOMPARE(QFileInfo(box.area() + "/gone").permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    }

    // A journal line that names another user's folder called "Trash": nothing of it is taken, and
    // the restore says there was nothing to give back.
    void journalNamingAForeignTrashIsIgnored() {
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"home/.config/", "home/.config/autostart/", "other:evil/", "other:evil/Trash/",
                               "other:evil/Trash/files/", "other:evil/Trash/files/run.desktop",
                               "other:evil/Trash/info/"});
        const QByteArray target = bytesOf(box.home() + "/.config/autostart/run.desktop");
        writeFile(box.area() + "/evil/Trash/info/run.desktop.trashinfo",
                  "[Trash Info]\nPath=" + target + "\nDeletionDate=2026-12-16T10:00:00\n");
        QVERIFY(::chown(bytesOf(box.area() + "/evil/Trash/info/run.desktop.trashinfo").constData(), kOther,
                        kOther) == 0);
        QVERIFY(::chmod(bytesOf(box.area() + "/evil/Trash/files").constData(), 0777) == 0);
        QVERIFY(::chmod(bytesOf(box.area() + "/evil/Trash/info").constData(), 0777) == 0);
        writeFile(box.program() + "/trash-journal.txt",
                  "Sweepfold trash journal 1\n" + QUrl::toPercentEncoding(box.area() + "/evil/Trash", "/") +
                      "\trun.desktop\t" + QUrl::toPercentEncoding(QString::fromUtf8(target), "/") + "\n");
        QVERIFY(::chown(bytesOf(box.program() + "/trash-journal.txt").constData(), kNobody, kNobody) == 0);
        QCOMPARE(runWithoutWindow(box, {"restore"}), 2);
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(target)));
        QVERIFY(QFileInfo::exists(box.area() + "/evil/Trash/files/run.desktop"));
    }

    // The Trash's own folder refuses the item: the line names that folder, not only the error, so the
    // user does not look for the fault at the item.
    void trashFolderThatRefusesIsNamed() {
        Sandbox box;
        prepare(box);
        buildTree(box.area(), {"a.txt", "home/.local/", "home/.local/share/", "home/.local/share/Trash/",
                               "home/.local/share/Trash/files/", "home/.local/share/Trash/info/"});
        const QString files = box.home() + "/.local/share/Trash/files";
        QVERIFY(::chmod(bytesOf(files).constData(), 0500) == 0);
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        writeFile(box.program() + "/delete.txt", "\xEF\xBB\xBF" + bytesOf(box.area() + "/a.txt") + "|\r\n");
        for (const char* f : {"/settings.ini", "/delete.txt"})
            QVERIFY(::chown(bytesOf(box.program() + f).constData(), kNobody, kNobody) == 0);
        QByteArray output;
        QCOMPARE(runWithoutWindow(box, {}, &output), 1);
        QVERIFY2(output.contains("Could not delete - " + bytesOf(box.area() + "/a.txt") +
                                 ": the Trash folder " + bytesOf(files) + ": Permission denied"),
                 output.constData());
        QCOMPARE(readRaw(bytesOf(box.area() + "/a.txt")), QByteArray("a.txt"));
        QVERIFY(QDir(box.home() + "/.local/share/Trash/info").isEmpty());
    }

    void mountPointsDoNotSpoilTheTrash() {
        Sandbox box;
        prepare(box);
        QVERIFY(QDir().mkpath(box.area() + "/mnt"));
        SKIP_UNLESS_PRIVATE_MOUNTS();
        testsupport::TmpfsMount mount(box.area() + "/mnt", QStringLiteral("size=1m,mode=0777"));
        QVERIFY(mount.ok());
        buildTree(box.area() + "/mnt", {"inner.txt"});
        QVERIFY(runJob(box, "@/mnt|\r\n@/mnt/inner.txt|\r\n", {}));
        // The mount point stays, the file on it went to that file system's own trash, and nothing was
        // made on the file system around it.
        QCOMPARE(survivors(box.area()),
                 (QStringList{"home/", "mnt/", "mnt/.Trash-65534/", "mnt/.Trash-65534/files/",
                              "mnt/.Trash-65534/files/inner.txt", "mnt/.Trash-65534/info/",
                              "mnt/.Trash-65534/info/inner.txt.trashinfo"}));
    }

    // The root folder, however it is spelled, in a namespace whose "/" is a tmpfs: a wrong answer
    // empties only that.
    void rootFolderIsRefused_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("words");
        QTest::newRow("/var/..") << QByteArray("/var/..|") << "permanent";
        QTest::newRow("/.") << QByteArray("/.|") << "permanent";
        QTest::newRow("//.") << QByteArray("//.|") << "permanent";
        QTest::newRow("/usr/../") << QByteArray("/usr/../|") << "permanent";
        QTest::newRow("NUL after /") << QByteArray("/\0junk|", 7) << "permanent";
        QTest::newRow("a link to /") << QByteArray("/victim/root|*") << "permanent";
        QTest::newRow("mask over /, permanent") << QByteArray("/.|*") << "permanent";
        QTest::newRow("mask over /, trash") << QByteArray("/.|*") << "";
        QTest::newRow("/var/.. to the trash") << QByteArray("/var/..|") << "";
    }
    void rootFolderIsRefused() {
        QFETCH(QByteArray, line);
        QFETCH(QString, words);
        if (QStandardPaths::findExecutable("bwrap").isEmpty())
            QSKIP("bwrap (Debian: bubblewrap) is needed for a throw-away root folder");
        // Where bubblewrap cannot make its namespace (a build chroot whose "/" is no mount point), the
        // cases cannot run at all: said once, with bubblewrap's own reason.
        static const QByteArray unavailable = [] {
            QProcess probe;
            probe.setProcessChannelMode(QProcess::MergedChannels);
            probe.start("bwrap",
                        {"--tmpfs", "/", "--ro-bind", "/usr", "/usr", "--symlink", "usr/bin", "/bin",
                         "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "true"});
            if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
                return probe.readAll().trimmed() + " (bwrap could not make a namespace)";
            return QByteArray();
        }();
        if (!unavailable.isEmpty())
            QSKIP(unavailable.constData());
        PlainDir host;
        writeFile(host.filePath("job.txt"), "\xEF\xBB\xBF" + line + "\r\n");
        const QString script =
            QStringLiteral("set -e; mkdir -p /app /var /victim /home/u /tmp/run; chmod 700 /tmp/run;"
                           "cp /host/delete /app/; cp /host/job.txt /app/delete.txt;"
                           "printf '[Settings]\\nAction=1\\n' > /app/settings.ini;"
                           "echo kept > /victim/f; echo kept > /top.txt; ln -s / /victim/root;"
                           "HOME=/home/u XDG_RUNTIME_DIR=/tmp/run QT_QPA_PLATFORM=offscreen /app/delete %1 "
                           "2>/dev/null & pid=$!;"
                           "i=0; until grep -q Action=0 /app/settings.ini || [ $i -ge 300 ]; do sleep 0.1; "
                           "i=$((i+1)); done;"
                           "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true;"
                           "grep Action= /app/settings.ini; cat /victim/f /top.txt")
                .arg(words);
        QProcess bwrap;
        bwrap.setProcessChannelMode(QProcess::MergedChannels);
        bwrap.start("bwrap", {"--tmpfs",
                              "/",
                              "--ro-bind",
                              "/usr",
                              "/usr",
                              "--symlink",
                              "usr/lib",
                              "/lib",
                              "--symlink",
                              "usr/lib64",
                              "/lib64",
                              "--symlink",
                              "usr/bin",
                              "/bin",
                              "--proc",
                              "/proc",
                              "--dev",
                              "/dev",
                              "--dir",
                              "/tmp",
                              "--ro-bind",
                              testsupport::binDir() + "/delete",
                              "/host/delete",
                              "--ro-bind",
                              host.filePath("job.txt"),
                              "/host/job.txt",
                              "sh",
                              "-c",
                              script});
        QVERIFY(bwrap.waitForFinished(120000));
        const QByteArray out = bwrap.readAll();
        // The job completed, and everything that was on the throw-away root is still there.
        QVERIFY2(out == "Action=0\nkept\nkept\n", out.constData());
    }
};

QTEST_GUILESS_MAIN(TstHostileJobs)
#include "tst_hostilejobs.moc"
