#include "testsupport.h"
#include "trash.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sweepfold::platform;
using testsupport::makeTree;
using testsupport::PlainDir;
using testsupport::readFile;

namespace {
std::string bytes(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QByteArray infoPath(const QString& trashFolder, const QString& name) {
    const QByteArray info = readFile(trashFolder + "/info/" + name + ".trashinfo");
    const qsizetype at = info.indexOf("\nPath=");
    return at < 0 ? QByteArray() : info.mid(at + 6, info.indexOf('\n', at + 1) - at - 6);
}
} // namespace

class TstTrash : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QString homeTrash() const { return m_home.filePath("data/Trash"); }

    QProcess::ProcessChannelMode m_mode = QProcess::SeparateChannels;
    QByteArray trashCli(const QString& tool, const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.start(tool, args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return "timeout";
        return p.readAllStandardOutput();
    }

  private slots:
    void initTestCase() { testsupport::useTemporaryHome(m_home); }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void percentEncoding_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << QByteArray("/home/u/a-b_c.d~e") << QByteArray("/home/u/a-b_c.d~e");
        QTest::newRow("blank and percent") << QByteArray("/a b/50%") << QByteArray("/a%20b/50%25");
        QTest::newRow("utf-8") << QByteArray("/caf\xC3\xA9") << QByteArray("/caf%C3%A9");
        QTest::newRow("raw byte") << QByteArray("/x\xFF") << QByteArray("/x%FF");
        QTest::newRow("reserved") << QByteArray("/a#b?c&d") << QByteArray("/a%23b%3Fc%26d");
    }
    void percentEncoding() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QByteArray::fromStdString(percentEncodePath(path.toStdString())), encoded);
    }

    void homeTrashIsListedAndRestorable() {
        PlainDir dir;
        makeTree(dir.path(), {"report one.txt", "folder/inside.txt"});
        Trash trash;
        QVERIFY(trash.moveToTrash(bytes(dir.filePath("report one.txt"))));
        QVERIFY(trash.moveToTrash(bytes(dir.filePath("folder"))));
        QVERIFY(!QFileInfo::exists(dir.filePath("folder")));
        QCOMPARE(infoPath(homeTrash(), "report one.txt"), (dir.path() + "/report%20one.txt").toUtf8());
        const QByteArray info = readFile(homeTrash() + "/info/report one.txt.trashinfo");
        QVERIFY(QRegularExpression(
                    "^\\[Trash Info\\]\nPath=\\S+\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")
                    .match(QString::fromUtf8(info))
                    .hasMatch());

        const QByteArray listed = trashCli("trash-list", {});
        QVERIFY2(listed.contains((dir.path() + "/report one.txt").toUtf8()), listed.constData());
        QVERIFY(listed.contains((dir.path() + "/folder").toUtf8()));
        trashCli("trash-restore", {dir.filePath("folder")}, "0\n");
        QCOMPARE(readFile(dir.filePath("folder/inside.txt")), QByteArray("folder/inside.txt"));
    }

    void sameNamesGetDistinctEntries() {
        PlainDir dir;
        QStringList names;
        for (int i = 0; i < 12; ++i)
            names << QStringLiteral("d%1/debug.log").arg(i);
        makeTree(dir.path(), names);
        // A stray file in files/ without its info must not be overwritten.
        Trash trash;
        QVERIFY(trash.moveToTrash(bytes(dir.filePath(names[0]))));
        testsupport::writeFile(homeTrash() + "/files/debug.log.2", "stray");
        for (int i = 1; i < 12; ++i)
            QVERIFY(trash.moveToTrash(bytes(dir.filePath(names[i]))));
        QCOMPARE(readFile(homeTrash() + "/files/debug.log.2"), QByteArray("stray"));
        QSet<QByteArray> paths;
        const QStringList infos = QDir(homeTrash() + "/info").entryList({"debug.log*"}, QDir::Files);
        for (const QString& info : infos) {
            const QString name = info.chopped(10);
            const QByteArray path = infoPath(homeTrash(), name);
            if (!path.startsWith(dir.path().toUtf8()))
                continue;
            QCOMPARE(readFile(homeTrash() + "/files/" + name), path.mid(dir.path().size() + 1));
            paths.insert(path);
        }
        QCOMPARE(paths.size(), 12);
        // A fresh process (a new Trash) meets the names the first one took.
        Trash again;
        makeTree(dir.path(), {"d0/debug.log"});
        QVERIFY(again.moveToTrash(bytes(dir.filePath("d0/debug.log"))));
    }

    void nothingThereIsFalse() {
        Trash trash;
        QVERIFY(!trash.moveToTrash("/nonexistent/nothing"));
        QVERIFY(!trash.moveToTrash("/"));
    }

    void otherFileSystemUsesItsOwnTrash_data() {
        QTest::addColumn<QString>("shared"); // what stands at $topdir/.Trash
        QTest::addColumn<QString>("expected");
        QTest::newRow("no .Trash") << ""
                                   << ".Trash-%1";
        QTest::newRow("sticky .Trash") << "sticky"
                                       << ".Trash/%1";
        QTest::newRow(".Trash without sticky bit") << "plain"
                                                   << ".Trash-%1";
        QTest::newRow(".Trash as a link") << "link"
                                          << ".Trash-%1";
    }
    void otherFileSystemUsesItsOwnTrash() {
        QFETCH(QString, shared);
        QFETCH(QString, expected);
        if (!testsupport::isRoot())
            QSKIP("needs root to mount a tmpfs");
        PlainDir dir;
        testsupport::TmpfsMount mount(dir.path());
        QVERIFY(mount.ok());
        makeTree(dir.path(), {"docs/a b.txt", "elsewhere/"});
        if (shared == "sticky" || shared == "plain") {
            QDir().mkdir(dir.filePath(".Trash"));
            ::chmod(QFile::encodeName(dir.filePath(".Trash")).constData(), shared == "sticky" ? 01777 : 0777);
        } else if (shared == "link") {
            ::chmod(QFile::encodeName(dir.filePath("elsewhere")).constData(), 01777);
            QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath(".Trash")));
        }
        Trash trash;
        QVERIFY(trash.moveToTrash(bytes(dir.filePath("docs/a b.txt"))));
        const QString folder = dir.filePath(expected.arg(::getuid()));
        QCOMPARE(readFile(folder + "/files/a b.txt"), QByteArray("docs/a b.txt"));
        QCOMPARE(infoPath(folder, "a b.txt"), QByteArray("docs/a%20b.txt"));
        QVERIFY(QDir(dir.filePath("elsewhere")).isEmpty());
        const QByteArray listed = trashCli("trash-list", {});
        QVERIFY2(listed.contains(dir.filePath("docs/a b.txt").toUtf8()), listed.constData());
        trashCli("trash-restore", {dir.filePath("docs")}, "0\n");
        QVERIFY(QFileInfo::exists(dir.filePath("docs/a b.txt")));
    }

    void noTrashOnItsFileSystemLeavesTheFile() {
        if (!testsupport::isRoot())
            QSKIP("needs root to mount a tmpfs");
        PlainDir dir;
        testsupport::TmpfsMount mount(dir.path());
        QVERIFY(mount.ok());
        makeTree(dir.path(), {"a.txt"});
        // A file where the trash folder would go: no trash can be made there.
        testsupport::writeFile(dir.filePath(QStringLiteral(".Trash-%1").arg(::getuid())), "in the way");
        Trash trash;
        QVERIFY(!trash.moveToTrash(bytes(dir.filePath("a.txt"))));
        QCOMPARE(readFile(dir.filePath("a.txt")), QByteArray("a.txt"));
        QVERIFY(!QFileInfo::exists(homeTrash() + "/files/a.txt"));
    }
};

QTEST_GUILESS_MAIN(TstTrash)
#include "tst_trash.moc"
