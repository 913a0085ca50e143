#include "safepath.h"
#include "testsupport.h"
#include "trash.h"
#include "trashjournal.h"

#include <QtTest>

#include <optional>

#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sweepfold::platform;
namespace fs = sweepfold::fs;
using testsupport::makeTree;
using testsupport::PlainDir;
using testsupport::readFile;

namespace {
std::string bytes(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// Every entry below root with what it holds: file contents, link targets, folders as such.
QStringList snapshot(const QString& root) {
    QStringList out;
    for (const QString& entry : testsupport::listTree(root)) {
        const QString path = root + "/" + entry;
        const QFileInfo info(path);
        if (info.isSymLink())
            out << entry + " -> " + info.symLinkTarget();
        else if (info.isDir())
            out << entry;
        else
            out << entry + " = " + QString::fromUtf8(readFile(path));
    }
    return out;
}

// One file, link or folder by its path, as a job trashes a target: through its opened folder.
bool trashPath(Trash& trash, const std::string& path) {
    const auto [folder, name] = fs::splitParent(path);
    const fs::OpenedFolder parent = fs::openFolder(folder);
    if (folder.empty() || name.empty() || !parent.ok())
        return false;
    std::string resolved = parent.path;
    if (resolved.back() != '/')
        resolved.push_back('/');
    resolved.append(name);
    return trash.trashEntry(parent.fd.get(), std::string(name).c_str(), resolved).moved;
}

// The items of a journal, in the order they were recorded, as a restore reads them.
std::vector<TrashedItem> itemsOf(TrashJournalReader&& reader) {
    std::vector<TrashedItem> items;
    reader.forEachItem([&](const TrashedItem& item) { items.push_back(item); });
    return items;
}
std::vector<TrashedItem> readTrashJournal(const std::string& path) {
    return itemsOf(TrashJournalReader(path));
}
// The same for a journal's bytes, from a file in memory.
std::vector<TrashedItem> journalOfBytes(const std::string& bytes) {
    const int fd = ::memfd_create("journal", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0)
        qFatal("memfd: %s", std::strerror(errno));
    return itemsOf(TrashJournalReader(fd));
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
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        testsupport::enterPrivateMountNamespace();
    }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void percentEncoding_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << QByteArray("/home/u/a-b_c.d~e") << QByteArray("/home/u/a-b_c.d~e");
        QTest::newRow("blank and percent") << QByteArray("/a b/50%") << QByteArray("/a%20b/50%25");
        QTest::newRow("utf-8") << QByteArray("/caf\xC3\xA9") << QByteArray("/caf%C3%A9");
        QTest::newRow("raw byte") << QByteArray("/x\xFF") << QByteArray("/x%FF");
        QTest::newRow("reserved") << QByteArray("/a#b?c&d") << QByteArray("/a%23b%3Fc%26d");
        QTest::newRow("escapes at both ends and side by side")
            << QByteArray(" a\t\t/b ") << QByteArray("%20a%09%09/b%20");
    }
    void percentEncoding() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, encoded);
        QCOMPARE(QByteArray::fromStdString(percentEncodePath(path.toStdString())), encoded);
    }

    // Items of the same second share a date; each other second has its own, also when an earlier
    // one comes again.
    void infoFilesCarryTheirOwnSecond() {
        const std::time_t first = 1797000000;
        for (const std::time_t at : {first, first, first + 3661, first}) {
            const QString date =
                QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
            QCOMPARE(QString::fromStdString(trashInfoText("/a b", at)),
                     QStringLiteral("[Trash Info]\nPath=/a%20b\nDeletionDate=") + date + u'\n');
        }
    }

    void homeTrashIsListedAndRestorable() {
        PlainDir dir;
        makeTree(dir.path(), {"report one.txt", "folder/inside.txt"});
        Trash trash;
        QVERIFY(trashPath(trash, bytes(dir.filePath("report one.txt"))));
        QVERIFY(trashPath(trash, bytes(dir.filePath("folder"))));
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
        QVERIFY(trashPath(trash, bytes(dir.filePath(names[0]))));
        testsupport::writeFile(homeTrash() + "/files/debug.log.2", "stray");
        for (int i = 1; i < 12; ++i)
            QVERIFY(trashPath(trash, bytes(dir.filePath(names[i]))));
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
        QVERIFY(trashPath(again, bytes(dir.filePath("d0/debug.log"))));
    }

    void nothingThereIsFalse() {
        Trash trash;
        QVERIFY(!trashPath(trash, "/nonexistent/nothing"));
        QVERIFY(!trashPath(trash, "/"));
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
        SKIP_UNLESS_PRIVATE_MOUNTS();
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
        QVERIFY(trashPath(trash, bytes(dir.filePath("docs/a b.txt"))));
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
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        testsupport::TmpfsMount mount(dir.path());
        QVERIFY(mount.ok());
        makeTree(dir.path(), {"a.txt"});
        // A file where the trash folder would go: no trash can be made there.
        testsupport::writeFile(dir.filePath(QStringLiteral(".Trash-%1").arg(::getuid())), "in the way");
        Trash trash;
        QVERIFY(!trashPath(trash, bytes(dir.filePath("a.txt"))));
        QCOMPARE(readFile(dir.filePath("a.txt")), QByteArray("a.txt"));
        QVERIFY(!QFileInfo::exists(homeTrash() + "/files/a.txt"));
    }

    // A job of files, a folder with its contents, a link and an item on a second file system: the
    // journal gives each back, and the trees are as they were.
    void journalRestoresAMixedJob() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        QDir().mkdir(dir.filePath("second"));
        testsupport::TmpfsMount mount(dir.filePath("second"));
        QVERIFY(mount.ok());
        makeTree(dir.path(),
                 {"a.txt", "deep/b.txt", "deep/inner/c.txt", "keep.txt", "second/d.txt", "second/sub/e.txt"});
        QVERIFY(QFile::link("a.txt", dir.filePath("link")));
        const QStringList before = snapshot(dir.path());
        TrashJournal journal;
        const std::string journalFile = bytes(dir.filePath("journal"));
        QVERIFY(journal.start(journalFile));
        Trash trash;
        trash.setJournal(&journal);
        for (const char* name : {"a.txt", "deep", "link", "second/d.txt", "second/sub"})
            QVERIFY2(trashPath(trash, bytes(dir.filePath(name))), name);
        QVERIFY(journal.flush());
        QVERIFY(!QFileInfo::exists(dir.filePath("deep")));

        const std::vector<TrashedItem> items = readTrashJournal(journalFile);
        QCOMPARE(items.size(), std::size_t(5));
        QCOMPARE(QString::fromStdString(items[3].trashFolder),
                 dir.filePath(QStringLiteral("second/.Trash-%1").arg(::getuid())));
        for (const TrashedItem& item : items)
            QCOMPARE(TrashRestorer().restore(item).outcome, RestoreOutcome::Restored);
        QStringList after = snapshot(dir.path());
        after.removeAll("journal = " + QString::fromUtf8(readFile(dir.filePath("journal"))));
        after.removeIf([](const QString& e) { return e.startsWith("second/.Trash-"); });
        QCOMPARE(after, before);
        for (const TrashedItem& item : items) // no longer listed by trash tools
            QVERIFY(!QFileInfo::exists(QString::fromStdString(item.trashFolder + "/info/" + item.filesName) +
                                       ".trashinfo"));

        // A second restore finds each item at its place, and nothing to give back.
        for (const TrashedItem& item : items)
            QCOMPARE(TrashRestorer().restore(item).outcome, RestoreOutcome::AtItsPlace);
        QCOMPARE(snapshot(dir.path()).size(), after.size() + 1 + 3); // journal and the trash folders
    }

    void restoreNeverOverwrites_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("left"); // what stands at the original path afterwards
        QTest::newRow("nothing happened") << "" << int(RestoreOutcome::Restored) << "f/a.txt";
        QTest::newRow("a new file at the path") << "new file" << int(RestoreOutcome::PathTaken) << "new";
        QTest::newRow("a folder at the path") << "new folder" << int(RestoreOutcome::PathTaken) << "folder";
        QTest::newRow("parent folder gone: made again")
            << "parent gone" << int(RestoreOutcome::Restored) << "f/a.txt";
        QTest::newRow("a file where the parent was")
            << "parent is a file" << int(RestoreOutcome::PathTaken) << "missing";
        QTest::newRow("trash emptied") << "emptied" << int(RestoreOutcome::NotInTrash) << "missing";
        QTest::newRow("its trash name taken by another item")
            << "name reused" << int(RestoreOutcome::NotInTrash) << "missing";
    }
    void restoreNeverOverwrites() {
        QFETCH(QString, meanwhile);
        QFETCH(int, outcome);
        QFETCH(QString, left);
        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt", "g/a.txt"});
        TrashJournal journal;
        QVERIFY(journal.start(bytes(dir.filePath("journal"))));
        Trash trash;
        trash.setJournal(&journal);
        QVERIFY(trashPath(trash, bytes(dir.filePath("f/a.txt"))));
        journal.flush();
        const std::vector<TrashedItem> items = readTrashJournal(bytes(dir.filePath("journal")));
        QCOMPARE(items.size(), std::size_t(1));
        const QString path = dir.filePath("f/a.txt");
        const QString inTrash = homeTrash() + "/files/" + QString::fromStdString(items[0].filesName);
        const QString info =
            homeTrash() + "/info/" + QString::fromStdString(items[0].filesName) + ".trashinfo";
        if (meanwhile == "new file") {
            testsupport::writeFile(path, "new");
        } else if (meanwhile == "new folder") {
            QDir().mkdir(path);
        } else if (meanwhile == "parent gone") {
            QVERIFY(QDir(dir.filePath("f")).removeRecursively());
        } else if (meanwhile == "parent is a file") {
            QVERIFY(QDir(dir.filePath("f")).removeRecursively());
            testsupport::writeFile(dir.filePath("f"), "file");
        } else if (meanwhile == "emptied") {
            QVERIFY(QFile::remove(inTrash) && QFile::remove(info));
        } else if (meanwhile == "name reused") {
            // Another tool gave it back, then another program trashed g/a.txt under the same name.
            QVERIFY(QFile::rename(inTrash, dir.filePath("restored.txt")) && QFile::remove(info));
            QVERIFY(QFile::rename(dir.filePath("g/a.txt"), inTrash));
            testsupport::writeFile(info, "[Trash Info]\nPath=" + QFile::encodeName(dir.filePath("g/a.txt")) +
                                             "\nDeletionDate=2026-12-16T10:00:00\n");
        }
        QCOMPARE(int(TrashRestorer().restore(items[0]).outcome), outcome);
        const QFileInfo at(path);
        if (left == "missing")
            QVERIFY(!at.exists() && !at.isSymLink());
        else if (left == "folder")
            QVERIFY(at.isDir());
        else
            QCOMPARE(readFile(path), left.toUtf8());
        // Whatever was not restored is still in the trash, listed as before.
        if (outcome == int(RestoreOutcome::PathTaken))
            QVERIFY(QFileInfo::exists(inTrash) && QFileInfo::exists(info));
        if (outcome == int(RestoreOutcome::Restored))
            QVERIFY(!QFileInfo::exists(info));
        if (meanwhile == "name reused")
            QCOMPARE(readFile(inTrash), QByteArray("g/a.txt"));
    }

    // A relative Path names the item only joined to its trash's top folder exactly: a journal whose
    // path merely ends the same way names something else. (The top folder is a mount's, as a trash
    // outside the home is taken only there.)
    void relativePathMustJoinExactly_data() {
        QTest::addColumn<QString>("original"); // relative to the top folder
        QTest::addColumn<bool>("inTrash");
        QTest::newRow("exact") << "sub/a.txt" << true;
        QTest::newRow("only the end matches") << "elsewhere/sub/a.txt" << false;
    }
    void relativePathMustJoinExactly() {
        QFETCH(QString, original);
        QFETCH(bool, inTrash);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        testsupport::TmpfsMount top(dir.path());
        QVERIFY(top.ok());
        const QString trash = dir.filePath(QStringLiteral(".Trash-%1").arg(::getuid()));
        makeTree(trash, {"files/a.txt", "info/"});
        ::chmod(QFile::encodeName(trash).constData(), 0700);
        testsupport::writeFile(trash + "/info/a.txt.trashinfo",
                               "[Trash Info]\nPath=sub/a.txt\nDeletionDate=2026-12-16T10:00:00\n");
        TrashRestorer restorer;
        const TrashedItem item{bytes(trash), "a.txt", bytes(dir.filePath(original))};
        QCOMPARE(restorer.isInTrash(item), inTrash);
        QCOMPARE(restorer.restore(item).outcome,
                 inTrash ? RestoreOutcome::Restored : RestoreOutcome::NotInTrash);
        QCOMPARE(QFileInfo::exists(dir.filePath(original)), inTrash);
    }

    // A restore takes items only from the trash folders the freedesktop.org rules name for this user:
    // a private folder of this user's named like one, anywhere else, holds nothing to give back.
    void onlyNamedTrashFoldersGiveBack_data() {
        QTest::addColumn<QString>("trash"); // below the test folder; @ is this user's id
        QTest::addColumn<bool>("mountTop"); // the test folder is the top of a mount
        QTest::addColumn<bool>("inTrash");
        QTest::newRow(".Trash-uid at a mount's top") << ".Trash-@" << true << true;
        QTest::newRow(".Trash/uid at a mount's top") << ".Trash/@" << true << true;
        QTest::newRow(".Trash-uid elsewhere") << ".Trash-@" << false << false;
        QTest::newRow("a folder named Trash") << "Trash" << true << false;
        QTest::newRow("another user's id") << ".Trash-4242" << true << false;
    }
    void onlyNamedTrashFoldersGiveBack() {
        QFETCH(QString, trash);
        QFETCH(bool, mountTop);
        QFETCH(bool, inTrash);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        std::optional<testsupport::TmpfsMount> top;
        if (mountTop) {
            top.emplace(dir.path());
            QVERIFY(top->ok());
        }
        const QString folder = dir.filePath(trash.replace("@", QString::number(::getuid())));
        makeTree(folder, {"files/a.txt", "info/"});
        if (trash.startsWith(".Trash/"))
            ::chmod(QFile::encodeName(dir.filePath(".Trash")).constData(), 01777);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        testsupport::writeFile(folder + "/info/a.txt.trashinfo",
                               "[Trash Info]\nPath=a.txt\nDeletionDate=2026-12-16T10:00:00\n");
        TrashRestorer restorer;
        const TrashedItem item{bytes(folder), "a.txt", bytes(dir.filePath("a.txt"))};
        QCOMPARE(restorer.isInTrash(item), inTrash);
        QCOMPARE(restorer.restore(item).outcome == RestoreOutcome::Restored, inTrash);
        QCOMPARE(QFileInfo::exists(dir.filePath("a.txt")), inTrash);
    }

    // A trash folder that others may write to, or that is a link, holds nothing to give back.
    void trashFolderMustBePrivate_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("writable by others") << "writable";
        QTest::newRow("a link") << "link";
    }
    void trashFolderMustBePrivate() {
        QFETCH(QString, kind);
        PlainDir dir;
        const QString real = dir.filePath("real");
        makeTree(real, {"files/a.txt", "info/"});
        ::chmod(QFile::encodeName(real).constData(), 0700);
        testsupport::writeFile(real + "/info/a.txt.trashinfo",
                               "[Trash Info]\nPath=" + QFile::encodeName(dir.filePath("a.txt")) + "\n");
        const QString trash = dir.filePath("Trash");
        if (kind == "link") {
            QVERIFY(QFile::link(real, trash));
        } else {
            QVERIFY(QFile::rename(real, trash));
            ::chmod(QFile::encodeName(trash).constData(), 0777);
        }
        QCOMPARE(TrashRestorer().restore({bytes(trash), "a.txt", bytes(dir.filePath("a.txt"))}).outcome,
                 RestoreOutcome::NotInTrash);
        QVERIFY(!QFileInfo::exists(dir.filePath("a.txt")));
    }

    // The journal is on disk before the first move; one that took no item goes when its job ends. It
    // reads back from the last item to the first, a piece at a time, whatever its length.
    void journalIsInPlaceBeforeTheFirstMoveAndReadsBackwards() {
        PlainDir dir;
        const std::string path = bytes(dir.filePath("journal"));
        {
            TrashJournal journal;
            QVERIFY(journal.start(path));
            QCOMPARE(readFile(dir.filePath("journal")), QByteArray("Sweepfold trash journal 2\n"));
            journal.finish();
            QVERIFY(!QFileInfo::exists(dir.filePath("journal")));
        }
        std::vector<TrashedItem> written;
        TrashJournal journal;
        QVERIFY(journal.start(path));
        journal.noteTarget("/data/folder");
        // Long enough that the reader needs many pieces.
        for (int i = 0; i < 5000; ++i) {
            written.push_back({"/home/u/.local/share/Trash", "f" + std::to_string(i),
                               "/data/folder/f" + std::to_string(i)});
            QVERIFY(journal.record(written.back()));
        }
        // A move that did not happen takes its line back.
        QVERIFY(journal.record({"/home/u/.local/share/Trash", "never", "/data/never"}));
        journal.withdrawLast();
        QVERIFY(journal.flush());
        QCOMPARE(readTrashJournal(path), written);
        // A line cut off by a crash is no item.
        {
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::Append));
            f.write("/home/u/.local/share/Trash\tcut\t/data/c");
        }
        TrashJournalReader reader(path);
        QVERIFY(reader.isValid());
        QCOMPARE(reader.count(), std::uint64_t(5000));
        QCOMPARE(reader.targets(), std::vector<std::string>{"/data/folder"});
        QVERIFY(!reader.isComplete());
        std::vector<TrashedItem> read;
        for (TrashedItem item; reader.previous(item);)
            read.push_back(item);
        std::reverse(read.begin(), read.end());
        QCOMPARE(read, written);

        // A job of many targets names the first few and counts the rest, for the question before
        // its restore.
        const std::string many = bytes(dir.filePath("many"));
        TrashJournal manyTargets;
        QVERIFY(manyTargets.start(many));
        for (const char* t : {"/a", "/b", "/c", "/d", "/e"})
            manyTargets.noteTarget(t);
        QVERIFY(manyTargets.record({"/home/u/.local/share/Trash", "a", "/a"}));
        manyTargets.finish();
        TrashJournalReader manyRead(many);
        QCOMPARE(manyRead.targets(), (std::vector<std::string>{"/a", "/b", "/c"}));
        QCOMPARE(manyRead.targetCount(), std::uint64_t(5));
        QCOMPARE(manyRead.count(), std::uint64_t(1));
        QVERIFY(manyRead.isComplete());
    }

    // A Trash job stopped by force (a kill, a power cut) at any point of a move: the journal line is
    // always written first, so a restore finds every item that moved and leaves the others, and the
    // repair of the journal leaves trash tools nothing broken to list.
    void stoppedAtAnyPointOfAMove_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("outcome");
        QTest::newRow("line written, nothing else") << "line" << int(RestoreOutcome::AtItsPlace);
        QTest::newRow("line and info file, not moved") << "info" << int(RestoreOutcome::AtItsPlace);
        QTest::newRow("line and an empty info file, not moved")
            << "empty info" << int(RestoreOutcome::AtItsPlace);
        QTest::newRow("moved, info file empty (power cut)")
            << "moved, empty info" << int(RestoreOutcome::Restored);
        QTest::newRow("moved, info file cut short") << "moved, cut info" << int(RestoreOutcome::Restored);
        QTest::newRow("moved, all written") << "moved" << int(RestoreOutcome::Restored);
    }
    void stoppedAtAnyPointOfAMove() {
        QFETCH(QString, state);
        QFETCH(int, outcome);
        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt"});
        const std::string journalPath = bytes(dir.filePath("journal"));
        TrashJournal journal;
        QVERIFY(journal.start(journalPath));
        Trash trash;
        trash.setJournal(&journal);
        QVERIFY(trashPath(trash, bytes(dir.filePath("f/a.txt"))));
        QVERIFY(trash.makeDurable());
        const std::vector<TrashedItem> items = readTrashJournal(journalPath);
        QCOMPARE(items.size(), std::size_t(1));
        const QString name = QString::fromStdString(items[0].filesName);
        const QString inFiles = homeTrash() + "/files/" + name;
        const QString info = homeTrash() + "/info/" + name + ".trashinfo";
        // Taken back to the moment the job was stopped at.
        if (!state.startsWith("moved"))
            QVERIFY(QFile::rename(inFiles, dir.filePath("f/a.txt")));
        if (state == "line")
            QVERIFY(QFile::remove(info));
        if (state.endsWith("empty info"))
            QVERIFY(QFile::resize(info, 0));
        if (state == "moved, cut info")
            QVERIFY(QFile::resize(info, 17));
        // The journal of a job that never ended is set right when the history is read.
        const QString history = dir.filePath("history");
        QVERIFY(QDir().mkdir(history));
        QFile::setPermissions(history,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const std::string stopped = newTrashJobPath(bytes(history));
        QVERIFY(QFile::copy(dir.filePath("journal"), QString::fromStdString(stopped)));
        const std::vector<TrashJob> jobs = listTrashJobs(bytes(history), false);
        QCOMPARE(jobs.size(), std::size_t(1));
        QVERIFY(jobs[0].complete); // repaired: its end mark is written
        if (outcome == int(RestoreOutcome::Restored)) {
            // An info file that trash tools can read again, naming the item.
            QCOMPARE(infoPath(homeTrash(), name), QFile::encodeName(dir.filePath("f/a.txt")));
            QVERIFY(trashCli("trash-list", {}).contains(QFile::encodeName(dir.filePath("f/a.txt"))));
        } else {
            QVERIFY(!QFileInfo::exists(info));
        }
        QCOMPARE(int(TrashRestorer().restore(items[0]).outcome), outcome);
        QCOMPARE(readFile(dir.filePath("f/a.txt")), QByteArray("f/a.txt"));
        QVERIFY(!QFileInfo::exists(info) && !QFileInfo::exists(inFiles));
    }

    // The history: each job's journal of its own, newest first, a running one marked; a journal none
    // of whose items are left in the Trash leaves it; it keeps at most so many jobs, and none older
    // than so many days.
    void historyOfJobs() {
        PlainDir dir;
        const std::string history = bytes(dir.filePath("history"));
        makeTree(dir.path(), {"one.txt", "two.txt", "three.txt"});
        std::vector<std::string> paths;
        for (const char* name : {"one.txt", "two.txt"}) {
            const std::string path = newTrashJobPath(history);
            QVERIFY(!path.empty());
            TrashJournal journal;
            QVERIFY(journal.start(path));
            journal.noteTarget(bytes(dir.filePath(name)));
            Trash trash;
            trash.setJournal(&journal);
            QVERIFY(trashPath(trash, bytes(dir.filePath(name))));
            QVERIFY(trash.makeDurable());
            journal.finish();
            paths.push_back(path);
        }
        QFileInfo folder(QString::fromStdString(history));
        QCOMPARE(folder.permissions() & 0x0077, QFileDevice::Permissions(0));
        // A job still running (its journal held) is listed as such, and never removed.
        TrashJournal running;
        QVERIFY(running.start(newTrashJobPath(history)));
        running.noteTarget(bytes(dir.filePath("three.txt")));
        Trash trash;
        trash.setJournal(&running);
        QVERIFY(trashPath(trash, bytes(dir.filePath("three.txt"))));

        std::vector<TrashJob> jobs = listTrashJobs(history, true);
        QCOMPARE(jobs.size(), std::size_t(3));
        QVERIFY(jobs[0].running && !jobs[1].running && !jobs[2].running);
        QCOMPARE(jobs[1].path, paths[1]);
        QCOMPARE(jobs[1].firstTarget, bytes(dir.filePath("two.txt")));
        QCOMPARE(jobs[1].left, std::uint64_t(1));
        QVERIFY(jobs[1].complete && jobs[2].complete);
        const std::vector<TrashJob> named = trashJobsByName(history);
        QCOMPARE(named.size(), jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            QCOMPARE(named[i].path, jobs[i].path);
            QCOMPARE(named[i].running, jobs[i].running);
        }
        QVERIFY(isTrashJobPath(history, paths[0]) &&
                !isTrashJobPath(history, bytes(dir.filePath("one.txt"))));
        // Twenty digits that no 64-bit count of nanoseconds can hold name no journal of ours.
        const std::string tooLarge = history + "/99999999999999999999-1-00000000.journal";
        QVERIFY(QFile::copy(QString::fromStdString(paths[0]), QString::fromStdString(tooLarge)));
        QVERIFY(!isTrashJobPath(history, tooLarge));
        QVERIFY(QFile::remove(QString::fromStdString(tooLarge)));

        QCOMPARE(newestJobWithItemsLeft(history)->path, jobs[0].path);

        // Given back by another way (a file manager): the job leaves the history.
        for (const TrashedItem& item : readTrashJournal(paths[1]))
            QCOMPARE(TrashRestorer().restore(item).outcome, RestoreOutcome::Restored);
        // A job still running comes first even with nothing left in the Trash: an undo meant for it
        // must not reach the job before it. The one given back leaves the history when listed.
        for (const TrashedItem& item : readTrashJournal(running.path()))
            QCOMPARE(TrashRestorer().restore(item).outcome, RestoreOutcome::Restored);
        const std::optional<TrashJob> newest = newestJobWithItemsLeft(history);
        QVERIFY(newest);
        QCOMPARE(newest->path, running.path());
        QVERIFY(newest->running);
        jobs = listTrashJobs(history, true);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(paths[1])));
        QCOMPARE(jobs.size(), std::size_t(2));
        QCOMPARE(jobs[1].path, paths[0]);

        // Bounded: by number (the running one stays), and by age.
        pruneTrashJobs(history, 30, 1);
        jobs = listTrashJobs(history, false);
        QCOMPARE(jobs.size(), std::size_t(1));
        QVERIFY(jobs[0].running);
        running.finish();
        const std::string old = bytes(dir.filePath("history/00000000001000000000-1-00000000.journal"));
        QVERIFY(QFile::copy(QString::fromStdString(jobs[0].path), QString::fromStdString(old)));
        QCOMPARE(listTrashJobs(history, false).size(), std::size_t(2));
        // Bounded by names: an old file named as a journal goes whatever it holds.
        const QString garbled = dir.filePath("history/00000000002000000000-2-00000000.journal");
        testsupport::writeFile(garbled, "not a journal\n");
        QCOMPARE(trashJobsByName(history).size(), std::size_t(2));
        pruneTrashJobs(history, 30, 50);
        QCOMPARE(listTrashJobs(history, false).size(), std::size_t(1));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(old)));
        QVERIFY(!QFileInfo::exists(garbled));
    }

    void journalThatCannotGrowSaysSo() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        QDir().mkdir(dir.filePath("small"));
        testsupport::TmpfsMount mount(dir.filePath("small"), "size=8k");
        QVERIFY(mount.ok());
        TrashJournal journal;
        QVERIFY(journal.start(bytes(dir.filePath("small/journal"))));
        const TrashedItem item{"/home/u/.local/share/Trash", std::string(200, 'n'),
                               "/data/" + std::string(200, 'n')};
        int recorded = 0;
        while (journal.record(item) && recorded < 1000)
            ++recorded;
        QVERIFY(recorded > 0 && recorded < 1000);
        QVERIFY(journal.failed());
        QVERIFY(!journal.record(item));
        QCOMPARE(journal.recordedCount(), std::size_t(recorded));
        QCOMPARE(readTrashJournal(bytes(dir.filePath("small/journal"))).size(), std::size_t(recorded));
    }

    void journalLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("items");
        const QByteArray header = "Sweepfold trash journal 1\n";
        QTest::newRow("one item") << header + "/Trash\ta\t/x/a\n" << 1;
        QTest::newRow("a line cut off by a crash") << header + "/Trash\ta\t/x/a\n/Trash\tb\t/x/" << 1;
        QTest::newRow("no header") << QByteArray("/Trash\ta\t/x/a\n") << 0;
        QTest::newRow("bad escape") << header + "/Trash\ta%zz\t/x/a\n" << 0;
        QTest::newRow("escape cut short at the end") << header + "/Trash\ta\t/x/a%4\n" << 0;
        QTest::newRow("escapes side by side") << header + "/Trash\ta\t/x/%41%42\n" << 1;
        QTest::newRow("relative path") << header + "/Trash\ta\tx/a\n" << 0;
        QTest::newRow("a slash in the trash name") << header + "/Trash\t..%2Fa\t/x/a\n" << 0;
        QTest::newRow("root as the path") << header + "/Trash\ta\t/\n" << 0;
        QTest::newRow("NUL in the path") << header + "/Trash\ta\t/x%00/a\n" << 0;
        QTest::newRow("two fields") << header + "/Trash\ta\n" << 0;
        QTest::newRow("not a trash folder") << header + "/home/u/projects\ta\t/x/a\n" << 0;
        QTest::newRow("another user's trash") << header + "/mnt/.Trash-4242\ta\t/mnt/a\n" << 0;
        QTest::newRow("shared trash")
            << header + "/mnt/.Trash/" + QByteArray::number(::getuid()) + "\ta\t/mnt/a\n"
            << 1;
        QTest::newRow("own trash on another file system")
            << header + "/mnt/.Trash-" + QByteArray::number(::getuid()) + "\ta\t/mnt/a\n"
            << 1;
    }
    void journalLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, items);
        QCOMPARE(int(journalOfBytes(bytes.toStdString()).size()), items);
    }

    void journalKeepsAnyName() {
        const TrashedItem item{"/home/u/.local/share/Trash", "line\nbreak\ttab%.txt",
                               "/x/line\nbreak\ttab%.txt"};
        const std::vector<TrashedItem> read =
            journalOfBytes("Sweepfold trash journal 1\n" + encodeJournalLine(item));
        QCOMPARE(read.size(), std::size_t(1));
        QVERIFY(read[0] == item);
    }
};

QTEST_GUILESS_MAIN(TstTrash)
#include "tst_trash.moc"
