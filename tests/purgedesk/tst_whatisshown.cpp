// What is shown is what is removed: for each shape of tree that once set them apart, LIST ALL, the dry
// run and the job itself are run on the same tree as the unprivileged user 65534 (root ignores
// permissions), and what LIST ALL and the dry run list is exactly what the job then removes.
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::PlainDir;
using testsupport::writeFile;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 4242;

// Every path below root, folders included, as absolute paths.
QSet<QString> everything(const QString& root) {
    QSet<QString> out;
    for (QString e : testsupport::listTree(root)) {
        if (e.endsWith(u'/'))
            e.chop(1);
        out.insert(root + u'/' + e);
    }
    return out;
}

struct Listed {
    QSet<QString> paths;
    QSet<QString> unreadable; // folders whose contents go with them unlisted
    QStringList lines;        // every other line
    int code = -1;
};

// A listing's paths (lines beginning with "/"), a folder marked "(...)" being one whose contents could
// not be read.
Listed parse(const QByteArray& out, int code) {
    Listed l;
    l.code = code;
    for (const QString& line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u'/')) {
            l.lines << line;
            continue;
        }
        const qsizetype tab = line.indexOf(u'\t');
        l.paths.insert(tab < 0 ? line : line.left(tab));
        if (tab >= 0)
            l.unreadable.insert(line.left(tab));
    }
    return l;
}

int runAs(uid_t uid, const QString& program, const QStringList& arguments, const QString& home,
          QByteArray* out) {
    QProcess p;
    QProcessEnvironment env;
    env.insert("HOME", home);
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("LANG", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start("setpriv", QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                   QStringLiteral("--regid=%1").arg(uid), "--clear-groups", program} +
                           arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    *out = p.readAllStandardOutput();
    return p.exitCode();
}

} // namespace

class TstWhatIsShown : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!testsupport::isRoot())
            QSKIP("needs root to run the programs as another user");
    }

    void shownIsRemoved_data() {
        QTest::addColumn<QStringList>(
            "tree");                         // "a/b.txt", "a/dir/", "0555:a/ro/", "root:a/x", "other:l -> t"
        QTest::addColumn<QString>("target"); // below the data folder, "|", mask
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("mount");  // a folder below the data folder that gets a tmpfs of its own
        QTest::addColumn<QString>("reason"); // what LIST ALL's line for the target says, when not done
        QTest::newRow("a mask across a folder of the path")
            << QStringList{"b/a.txt", "b/bee.txt", "b/sub/c.txt"} << "b|*b*" << true << ""
            << "";
        QTest::newRow("a mask holding a delimiter")
            << QStringList{"x/sub/a.txt", "x/b.txt", "sub/c.txt", "sub/d.log"} << "|*/sub/*.txt" << false
            << ""
            << "";
        QTest::newRow("a link at the top, the user's")
            << QStringList{"real/a.txt", "real/b.doc", "l -> real"} << "l|*.txt" << true << ""
            << "";
        QTest::newRow("a link at the top, another user's")
            << QStringList{"real/a.txt", "other:l -> real"} << "l|*.txt" << true << ""
            << "a link of another user stands on the way";
        QTest::newRow("the user's own read-only folder")
            << QStringList{"ro/",     "ro/r.tmp", "ro/deeper/", "ro/deeper/s.tmp", "0555:ro/deeper",
                           "0555:ro", "k.txt"}
            << "|*.tmp" << true << ""
            << "";
        QTest::newRow("another user's folder")
            << QStringList{"root:theirs/", "root:theirs/x.tmp", "own.tmp"} << "|*.tmp" << false << ""
            << "Permission denied";
        QTest::newRow("another file system mounted below")
            << QStringList{"t/a.txt", "t/mnt/"} << "t|" << true << "t/mnt"
            << "a file system is mounted below it";
        QTest::newRow("a mount point named") << QStringList{"mnt/"} << "mnt|" << true << "mnt"
                                             << "Device or resource busy";
        QTest::newRow("root's private folder, to the Trash")
            << QStringList{"t/a.txt", "root:t/private/", "root:t/private/s.txt", "root:0700:t/private"}
            << "t|" << false << ""
            << "";
        QTest::newRow("hard links and a sparse file")
            << QStringList{"t/h.txt", "keep/", "t/sub/", "t/sparse"} << "t|" << true << ""
            << "";
    }
    void shownIsRemoved() {
        QFETCH(QStringList, tree);
        QFETCH(QString, target);
        QFETCH(bool, permanent);
        QFETCH(QString, mount);
        QFETCH(QString, reason);
        PlainDir box;
        const QString program = box.filePath("program"), home = box.filePath("home"),
                      data = box.filePath("data");
        for (const QString& f : {program, home, data})
            QVERIFY(QDir().mkpath(f));
        for (const QString& p : {testsupport::binDir() + "/purgedesk", testsupport::binDir() + "/delete",
                                 testsupport::helperPath()})
            testsupport::copyProgramTo(p, program);
        QVERIFY(::chmod(QFile::encodeName(box.path()).constData(), 0755) == 0);
        std::optional<testsupport::TmpfsMount> fs;
        if (!mount.isEmpty()) {
            SKIP_UNLESS_PRIVATE_MOUNTS();
            QVERIFY(QDir().mkpath(data + "/" + mount));
            fs.emplace(data + "/" + mount, QStringLiteral("size=1m,mode=0755,uid=%1,gid=%1").arg(kNobody));
            QVERIFY(fs->ok());
            writeFile(data + "/" + mount + "/m.txt", "m");
        }
        // Owned by the user, but where a prefix says otherwise; modes last, so that the fixture is made.
        QStringList modes;
        QList<QPair<QString, uid_t>> owners;
        for (QString e : tree) {
            uid_t owner = kNobody;
            if (e.startsWith("root:")) {
                owner = 0;
                e.remove(0, 5);
            } else if (e.startsWith("other:")) {
                owner = kOther;
                e.remove(0, 6);
            }
            if (e.startsWith(u'0') && e.indexOf(u':') == 4) {
                modes << e;
                continue;
            }
            const qsizetype arrow = e.indexOf(" -> ");
            const QString path = data + "/" + (arrow < 0 ? e : e.left(arrow));
            if (arrow >= 0)
                QVERIFY(QFile::link(e.mid(arrow + 4), path));
            else if (e.endsWith(u'/'))
                QVERIFY(QDir().mkpath(path));
            else if (e == "t/sparse")
                QVERIFY(QFile(path).open(QIODevice::WriteOnly) && QFile::resize(path, qint64(8) << 20));
            else
                writeFile(path, e.toUtf8());
            owners.append({path, owner});
        }
        if (tree.contains("t/h.txt"))
            QVERIFY(::link(QFile::encodeName(data + "/t/h.txt").constData(),
                           QFile::encodeName(data + "/keep/h.txt").constData()) == 0);
        for (const QString& p : {program, home, data})
            QProcess::execute("chown", {"-R", "-h", QStringLiteral("%1:%1").arg(kNobody), p});
        for (const auto& [p, owner] : owners)
            QVERIFY(::lchown(QFile::encodeName(p).constData(), owner, owner) == 0);
        for (const QString& m : modes)
            QVERIFY(::chmod(QFile::encodeName(data + "/" + m.mid(5)).constData(),
                            mode_t(m.left(4).toInt(nullptr, 8))) == 0);
        const QString path =
            data + (target.section(u'|', 0, 0).isEmpty() ? QString() : "/" + target.section(u'|', 0, 0));
        const QString mask = target.section(u'|', 1);
        const QString job = box.filePath("job.swpf");
        writeFile(job, "[SETTINGS]\r\n[TARGET]\r\n\"" + QFile::encodeName(path) + "\",\"" + mask.toUtf8() +
                           "\"\r\n");
        QVERIFY(::chown(QFile::encodeName(job).constData(), kNobody, kNobody) == 0);
        const QString mode = permanent ? "--permanent" : "--trash";

        const auto listAll = [&] {
            QByteArray out;
            const int code =
                runAs(kNobody, program + "/sweepfold_testhelper",
                      {"listall", permanent ? "permanent" : "trash", path + "|" + mask}, home, &out);
            return parse(out, code);
        };
        const auto dryRun = [&] {
            QByteArray out;
            const int code = runAs(kNobody, program + "/purgedesk", {"--dry-run", mode, job}, home, &out);
            return parse(out, code);
        };
        const QSet<QString> before = everything(data);
        const Listed shown = listAll();
        const Listed dry = dryRun();
        QCOMPARE(shown.code, 0);
        // Neither changed anything.
        QCOMPARE(everything(data), before);
        QCOMPARE(shown.paths, dry.paths);
        QCOMPARE(shown.unreadable, dry.unreadable);
        QHash<QString, QString> realPaths;
        for (const QString& p : shown.paths)
            realPaths.insert(p, QFileInfo(QFileInfo(p).path()).canonicalFilePath() + u'/' +
                                    QFileInfo(p).fileName());

        QByteArray out;
        const int code = runAs(kNobody, program + "/purgedesk", {"--no-window", mode, job}, home, &out);
        QVERIFY2(code == 0 || code == 1, out.constData());
        QCOMPARE(dry.code, code);
        QSet<QString> removed;
        const QSet<QString> after = everything(data);
        for (const QString& p : before)
            if (!after.contains(p))
                removed.insert(p);
        // A folder whose contents could not be read stands for them: they go with it. (Listed by the
        // path the job names them with, through a link at the top: compared where they really are.)
        QSet<QString> expected;
        for (const QString& p : shown.paths)
            expected.insert(realPaths.value(p, p));
        for (const QString& p : removed)
            for (const QString& folder : shown.unreadable)
                if (p.startsWith(folder + u'/'))
                    expected.insert(p);
        QCOMPARE(removed, expected);
        // Where the job would not do it all, LIST ALL's line says why, as the job's does.
        const QString groupLine = shown.lines.filter(QRegularExpression("^= ")).value(0);
        if (reason.isEmpty())
            QVERIFY2(!groupLine.contains("Could not") && !groupLine.contains("Not "), qPrintable(groupLine));
        else
            QVERIFY2(groupLine.contains(reason), qPrintable(groupLine));
        if (!mount.isEmpty())
            QVERIFY(QFileInfo::exists(data + "/" + mount));
    }
};

QTEST_GUILESS_MAIN(TstWhatIsShown)
#include "tst_whatisshown.moc"
