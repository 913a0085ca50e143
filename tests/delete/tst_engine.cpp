#include "engine.h"
#include "jobconfinement.h"
#include "landlock.h"
#include "resultline.h"
#include "spacetally.h"
#include "testsupport.h"
#include "translator.h"
#include "trash.h"
#include "trashjournal.h"
#include "treewalk.h"
#include "uniquefd.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace sweepfold;

namespace sweepfold {
// What a failed comparison prints.
char* toString(const LogLine& line) {
    return QTest::toString(QStringLiteral("%1 %2").arg(int(line.color)).arg(line.text));
}
} // namespace sweepfold
using testsupport::listTree;
using testsupport::makeTree;
using testsupport::PlainDir;

// The engine on real temporary trees, in both modes. The home trash lives in a temporary HOME.
class TstEngine : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QString trashFiles() const { return m_home.filePath("data/Trash/files"); }

    static LogLine run(const QString& line, bool permanent) {
        platform::Trash trash;
        DeletionEngine engine(trash);
        const Target target = splitJobLine(line);
        return resultLine(target, engine.process(JobEntry{target, QStringView(line).isValidUtf16()},
                                                 permanent ? DeletionMode::Permanent : DeletionMode::Trash));
    }

  private slots:
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        testsupport::enterPrivateMountNamespace();
    }
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void modes_data() {
        QTest::addColumn<bool>("permanent");
        QTest::newRow("trash") << false;
        QTest::newRow("permanent") << true;
    }

    void filesAreDeleted_data() { modes_data(); }
    void filesAreDeleted() {
        QFETCH(bool, permanent);
        PlainDir dir;
        makeTree(dir.path(), {"one.txt", "two.txt", "three.txt", "other.txt"});
        for (const QString name : {"one.txt", "two.txt", "three.txt"}) {
            const QString path = dir.filePath(name);
            QCOMPARE(run(path + "|", permanent), (LogLine{LogColor::Lime, "Deleted - " + path}));
        }
        QCOMPARE(listTree(dir.path()), QStringList{"other.txt"});
        if (!permanent)
            QCOMPARE(QDir(trashFiles()).entryList({"one.txt*"}, QDir::Files).size(), 1);
    }

    void missingFileIsNotFound_data() { modes_data(); }
    void missingFileIsNotFound() {
        QFETCH(bool, permanent);
        PlainDir dir;
        const QString path = dir.filePath("gone.txt");
        QCOMPARE(run(path, permanent), (LogLine{LogColor::Yellow, "File not found - " + path}));
        QCOMPARE(run(QString(), permanent), (LogLine{LogColor::Yellow, "File not found - "}));
    }

    void undeletableFileIsReported_data() { modes_data(); }
    void undeletableFileIsReported() {
        QFETCH(bool, permanent);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        makeTree(dir.path(), {"locked/file.txt"});
        testsupport::ReadOnlyMount ro(dir.filePath("locked"));
        QVERIFY(ro.ok());
        const QString path = dir.filePath("locked/file.txt");
        // A read-only bind mount of the home trash's file system: a mount of its own, whose own trash
        // cannot be made; the line says which and why.
        const QString why = permanent ? ": Read-only file system"
                                      : ": no Trash on its file system can take it (the Trash folder " +
                                            dir.filePath("locked") + "/.Trash-" +
                                            QString::number(::getuid()) + ": Read-only file system)";
        QCOMPARE(run(path + "|", permanent), (LogLine{LogColor::Red, "Could not delete - " + path + why}));
        QVERIFY(QFile::exists(path));
        // A folder whose files by mask cannot go is not a success either; the line names what stayed.
        QCOMPARE(run(dir.filePath("locked") + "|*.txt", permanent),
                 (LogLine{LogColor::Red, "Could not delete - " + dir.filePath("locked") + why +
                                             " (1 item left: " + path + ")"}));
        QVERIFY(QFile::exists(path));
    }

    void maskReachesEveryDepth_data() { modes_data(); }
    void maskReachesEveryDepth() {
        QFETCH(bool, permanent);
        PlainDir dir;
        makeTree(dir.path(),
                 {"a.log", "b.txt", "sub/c.log", "sub/deep/d.LOG", "sub/deep/e.log.txt", "empty/"});
        const QString line = dir.path() + "|*.log";
        QCOMPARE(run(line, permanent),
                 (LogLine{LogColor::Lime, "Deleted files using mask *.log - " + dir.path()}));
        QCOMPARE(listTree(dir.path()),
                 (QStringList{"b.txt", "empty/", "sub/", "sub/deep/", "sub/deep/e.log.txt"}));
        // Nothing left to match: still the mask line.
        QCOMPARE(run(line, permanent),
                 (LogLine{LogColor::Lime, "Deleted files using mask *.log - " + dir.path()}));
    }

    void maskMatchesTheWholePath_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("a*.txt never matches below /tmp") << "data"
                                                         << "a*.txt" << QStringList{"a1.txt", "x.txt"};
        QTest::newRow("*a*.txt matches through the folder") << "data"
                                                            << "*a*.txt" << QStringList{};
        QTest::newRow("*a*.txt without an a in the path") << "dir"
                                                          << "*a*.txt" << QStringList{"x.txt"};
        QTest::newRow("full path mask") << "data"
                                        << "/tmp/swf*/data/x.*" << QStringList{"a1.txt"};
    }
    void maskMatchesTheWholePath() {
        QFETCH(QString, folder);
        QFETCH(QString, mask);
        QFETCH(QStringList, left);
        PlainDir dir;
        const QString target = dir.filePath(folder);
        makeTree(target, {"x.txt", folder == "dir" ? "y.log" : "a1.txt"});
        if (folder == "dir")
            left << "y.log";
        QCOMPARE(run(target + "|" + mask, true).color, LogColor::Lime);
        QCOMPARE(listTree(target), left);
    }

    void invalidMaskDeletesNothing_data() { modes_data(); }
    void invalidMaskDeletesNothing() {
        QFETCH(bool, permanent);
        PlainDir dir;
        makeTree(dir.path(), {"full/a.txt", "full/sub/b.txt", "empty/"});
        QCOMPARE(run(dir.filePath("full") + "|*[a", permanent),
                 (LogLine{LogColor::Red, "Could not delete - " + dir.filePath("full") +
                                             ": Invalid mask: a set is not closed"}));
        QCOMPARE(listTree(dir.filePath("full")), (QStringList{"a.txt", "sub/", "sub/b.txt"}));
        // No file, no match test: nothing to object to.
        QCOMPARE(run(dir.filePath("empty") + "|*[a", permanent).color, LogColor::Lime);
    }

    void fileTargetIgnoresItsMask() {
        PlainDir dir;
        makeTree(dir.path(), {"keep.doc", "x.doc"});
        const QString path = dir.filePath("x.doc");
        QCOMPARE(run(path + "|*.pdf", true),
                 (LogLine{LogColor::Lime, "Deleted files using mask *.pdf - " + path}));
        QCOMPARE(listTree(dir.path()), QStringList{"keep.doc"});
    }

    void webAddressesAreNeverTouched() {
        PlainDir dir;
        // Relative to the current folder these would name real files: the worker never looks there.
        makeTree(dir.path(), {"https:/x", "http:/y"});
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const LogLine secure = run("https://x|", true);
        const LogLine plain = run("http://y|*", false);
        const LogLine nothing = run("https://example.invalid/z|", true);
        QDir::setCurrent(cwd);
        QCOMPARE(listTree(dir.path()), (QStringList{"http:/", "http:/y", "https:/", "https:/x"}));
        QCOMPARE(secure, (LogLine{LogColor::Yellow, "File not found - https://x"}));
        QCOMPARE(plain, (LogLine{LogColor::Yellow, "File not found - http://y"}));
        QCOMPARE(nothing, (LogLine{LogColor::Yellow, "File not found - https://example.invalid/z"}));
    }

    void folderTreeGoesWhole_data() { modes_data(); }
    void folderTreeGoesWhole() {
        QFETCH(bool, permanent);
        PlainDir dir;
        makeTree(dir.path(),
                 {"tree/a.txt", "tree/.hidden", "tree/sub/deep/b.txt", "tree/ro/c.txt", "keep.txt"});
        QFile::setPermissions(dir.filePath("tree/ro/c.txt"), QFileDevice::ReadOwner);
        QFile::setPermissions(dir.filePath("tree/ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QString target = dir.filePath("tree");
        QCOMPARE(run(target + "/|", permanent), (LogLine{LogColor::Lime, "Deleted - " + target + "/"}));
        QCOMPARE(listTree(dir.path()), QStringList{"keep.txt"});
        if (!permanent)
            QVERIFY(QFileInfo(trashFiles() + "/tree").isDir() ||
                    !QDir(trashFiles()).entryList({"tree*"}).isEmpty());
    }

    // A folder of many files is removed by several threads, a share of its files each: every file is
    // handled once, and a mask still takes only what it matches.
    void bigFoldersGoEveryFileOnce_data() {
        QTest::addColumn<QString>("mask");
        QTest::newRow("whole") << QString();
        QTest::newRow("mask") << QStringLiteral("*.log");
    }
    void bigFoldersGoEveryFileOnce() {
        QFETCH(QString, mask);
        PlainDir dir;
        QStringList names;
        QStringList kept{"big/", "big/sub/"};
        for (int i = 0; i < 1500; ++i) {
            names << QStringLiteral("big/f%1.log").arg(i) << QStringLiteral("big/f%1.txt").arg(i);
            kept << QStringLiteral("big/f%1.txt").arg(i);
        }
        for (int i = 0; i < 100; ++i)
            names << QStringLiteral("big/sub/g%1.log").arg(i);
        makeTree(dir.path(), names);
        platform::Trash trash;
        DeletionEngine engine(trash);
        const QString line = dir.filePath("big") + u'|' + mask;
        const TargetOutcome out = engine.process(JobEntry{splitJobLine(line), true}, DeletionMode::Permanent);
        QCOMPARE(int(out.kind), int(OutcomeKind::Deleted));
        QCOMPARE(out.removed - out.removedFolders, mask.isEmpty() ? 3100u : 1600u);
        kept.sort();
        QCOMPARE(listTree(dir.path()), mask.isEmpty() ? QStringList() : kept);
    }

    // Threads that share a folder's files stop at their next file once the walk is stopped, and the
    // folder stays.
    void aStopReachesEveryShareOfAFolder() {
        PlainDir dir;
        QStringList names;
        for (int i = 0; i < 2000; ++i)
            names << QStringLiteral("f%1").arg(i);
        makeTree(dir.path(), names);
        struct SlowVisitor : walk::Visitor {
            std::atomic<bool> stop{false};
            std::atomic<int> seen{0};
            std::atomic<std::uint64_t> topLeft{0};
            void entry(walk::Folder&, const char*, unsigned char) override {
                // As long as a removal on a disk that discards what it frees.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (++seen == 400)
                    stop = true;
            }
            void notWalked(walk::Folder&, const char*, int) override {}
            bool finished(walk::Folder& folder, walk::Folder*) override {
                topLeft = folder.left();
                return false;
            }
        } visitor;
        walk::Policy policy;
        policy.threads = 8;
        policy.stops[0] = &visitor.stop;
        const std::string path = QFile::encodeName(dir.path()).toStdString();
        const int fd = ::open(path.c_str(), walk::kFolderFlags);
        QVERIFY(fd >= 0);
        const walk::WalkResult result = walk::walkTree(fd, path, path, visitor, policy);
        QVERIFY(result.stopped);
        QVERIFY2(visitor.seen <= 400 + 8, QByteArray::number(visitor.seen.load()));
        QVERIFY(visitor.topLeft > 0);
    }

    void readOnlyTreeOfAnotherUser() {
        // Run as its unprivileged owner, where permission bits hold: folders without write or search
        // permission are opened up and emptied.
        if (!testsupport::isRoot())
            QSKIP("needs root to switch users");
        PlainDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        makeTree(dir.path(), {"tree/a.txt", "tree/ro/b.txt", "tree/ro/deeper/c.txt", "tree/closed/d.txt"});
        QProcess::execute("chown", {"-R", "65534:65534", dir.filePath("tree")});
        QProcess::execute("chmod", {"0400", dir.filePath("tree/ro/b.txt")});
        QProcess::execute("chmod", {"0500", dir.filePath("tree/ro"), dir.filePath("tree/ro/deeper")});
        QProcess::execute("chmod", {"0000", dir.filePath("tree/closed")});
        QTemporaryDir helperDir;
        ::chmod(QFile::encodeName(helperDir.path()).constData(), 0755);
        const QString helper = testsupport::copyProgramTo(testsupport::helperPath(), helperDir.path());
        QByteArray out;
        QCOMPARE(testsupport::runAsNobody(helper, {"engine", "permanent", dir.filePath("tree") + "|"}, &out),
                 0);
        QCOMPARE(out.trimmed(), ("0 Deleted - " + dir.filePath("tree")).toUtf8());
        QVERIFY(!QFileInfo::exists(dir.filePath("tree")));
    }

    void partlyRemovedTreeIsNoSuccess() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        makeTree(dir.path(), {"tree/a.txt", "tree/mnt/b.txt"});
        testsupport::ReadOnlyMount ro(dir.filePath("tree/mnt"));
        QVERIFY(ro.ok());
        // The read-only mount is a file system of its own below the tree: never entered.
        QCOMPARE(run(dir.filePath("tree"), true).text,
                 "Could not delete - " + dir.filePath("tree") +
                     ": a file system is mounted below it (1 item left: " + dir.filePath("tree/mnt") + ")");
        QVERIFY(QFile::exists(dir.filePath("tree/mnt/b.txt")));
        QVERIFY(!QFile::exists(dir.filePath("tree/a.txt")));
    }

    // Every outcome on its line: the status text as the window has always shown it, then why and what
    // stayed. A folder that kept anything is never shown as deleted.
    void everyOutcomeSaysWhy_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("error");
        QTest::addColumn<qulonglong>("left");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<int>("color");
        QTest::addColumn<QString>("text");
        const int red = int(LogColor::Red), yellow = int(LogColor::Yellow), lime = int(LogColor::Lime);
        const int failed = int(OutcomeKind::Failed), system = int(Reason::SystemError);
        const QString x = "/srv/x", no = "Could not delete - /srv/x: ";
        QTest::newRow("deleted") << int(OutcomeKind::Deleted) << 0 << 0 << 0ull << x << "" << lime
                                 << "Deleted - /srv/x";
        QTest::newRow("deleted by mask") << int(OutcomeKind::Deleted) << 0 << 0 << 0ull << x << "*.log"
                                         << lime << "Deleted files using mask *.log - /srv/x";
        QTest::newRow("EACCES") << failed << system << EACCES << 3ull << x << "" << red
                                << no + "Permission denied (3 items left)";
        QTest::newRow("EPERM") << failed << system << EPERM << 1ull << x << "*.log" << red
                               << no + "Operation not permitted (1 item left)";
        QTest::newRow("EBUSY") << failed << system << EBUSY << 0ull << x << "" << red
                               << no + "Device or resource busy";
        QTest::newRow("EROFS") << failed << system << EROFS << 0ull << x << "" << red
                               << no + "Read-only file system";
        QTest::newRow("ENOTEMPTY") << failed << system << ENOTEMPTY << 2ull << x << "" << red
                                   << no + "Directory not empty (2 items left)";
        // A rename into a trash on another file system (EXDEV) means that no trash can take the item.
        QTest::newRow("EXDEV") << failed << int(Reason::NoTrash) << 0 << 0ull << x << "" << red
                               << no + "no Trash on its file system can take it";
        QTest::newRow("mount below") << failed << int(Reason::MountBelow) << 0 << 1ull << x << "" << red
                                     << no + "a file system is mounted below it (1 item left)";
        QTest::newRow("root folder") << int(OutcomeKind::Refused) << int(Reason::RootFolder) << 0 << 0ull
                                     << "/"
                                     << "" << red << "Could not delete - /: the root folder is never deleted";
        QTest::newRow("relative path")
            << int(OutcomeKind::Refused) << int(Reason::NotAbsolute) << 0 << 0ull << "srv/x"
            << "" << red << "Not an absolute path - srv/x";
        QTest::newRow("gone, with an error")
            << int(OutcomeKind::DeletedWithError) << system << EACCES << 0ull << x << "" << yellow
            << "Deleted with error - /srv/x: Permission denied";
        QTest::newRow("not found") << int(OutcomeKind::NotFound) << 0 << 0 << 0ull << x << "" << yellow
                                   << "File not found - /srv/x";
    }
    void everyOutcomeSaysWhy() {
        QFETCH(int, kind);
        QFETCH(int, reason);
        QFETCH(int, error);
        QFETCH(qulonglong, left);
        QFETCH(QString, path);
        QFETCH(QString, mask);
        QFETCH(int, color);
        QFETCH(QString, text);
        TargetOutcome outcome;
        outcome.kind = OutcomeKind(kind);
        outcome.reason = Reason(reason);
        outcome.error = error;
        outcome.left = left;
        QCOMPARE(resultLine({path, mask}, outcome), (LogLine{LogColor(color), text}));
    }

    // The reason speaks the user's language, as the rest of the line does.
    void reasonsAreTranslated() {
        Translator german;
        QVERIFY(german.loadLanguage(testsupport::binDir(), "German.lang.txt", 1033));
        translator().setLanguageLines(german.languageName(), german.languageLines());
        TargetOutcome outcome;
        outcome.kind = OutcomeKind::Failed;
        outcome.reason = Reason::SystemError;
        outcome.error = EACCES;
        outcome.left = 2;
        const QString text = resultLine({"/srv/x", ""}, outcome).text;
        // A mask line: the fixed part translated, the mask as it is; counts as the file has them.
        const QString masked = resultLine({"/srv/x", "*.log"}, TargetOutcome{}).text;
        const QString stopped = stoppedAfterText(0, 1);
        translator().setLanguageLines({}, {});
        QVERIFY2(text.contains(": Keine Berechtigung ("), qPrintable(text));
        QVERIFY2(!text.contains("Permission denied"), qPrintable(text));
        QCOMPARE(masked, QStringLiteral("Dateien gelöscht mit Maske *.log - /srv/x"));
        QVERIFY2(stopped.contains("0") && !stopped.contains("target"), qPrintable(stopped));
        // In English the line reads right, whatever key the language files keep.
        QCOMPARE(resultLine({"/srv/x", ""}, outcome).text.left(19), QStringLiteral("Could not delete - "));
    }

    // The root folder however it is spelled, and names that end in "." or "..": refused before anything
    // is looked at on disk (the names ending in "." or ".." would not spell the folder they remove).
    void rootAndDotNamesAreRefused_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("expected");
        const QString root = "Could not delete - %1: the root folder is never deleted";
        QTest::newRow("/") << "/|" << true << root.arg("/");
        QTest::newRow("//") << "//|" << true << root.arg("//");
        QTest::newRow("/ by mask") << "/|*.nothing-has-this" << true << root.arg("/");
        QTest::newRow("/ to the trash") << "/|" << false << root.arg("/");
        QTest::newRow("/.") << "/.|" << true << "Not a valid path - /.";
        QTest::newRow("/tmp/..") << "/tmp/..|" << true << "Not a valid path - /tmp/..";
        QTest::newRow("/tmp/../ by mask") << "/tmp/../|*" << false << "Not a valid path - /tmp/../";
        QTest::newRow("t/.") << "@/t/.|" << true << "Not a valid path - @/t/.";
        QTest::newRow("t/sub/..") << "@/t/sub/..|" << true << "Not a valid path - @/t/sub/..";
        QTest::newRow("a link, then ..") << "@/t/link/..|" << false << "Not a valid path - @/t/link/..";
    }
    void rootAndDotNamesAreRefused() {
        QFETCH(QString, line);
        QFETCH(bool, permanent);
        QFETCH(QString, expected);
        PlainDir dir;
        makeTree(dir.path(), {"t/a.txt", "t/sub/b.txt", "elsewhere/deep/c.txt"});
        QVERIFY(QFile::link(dir.filePath("elsewhere/deep"), dir.filePath("t/link")));
        const QStringList before = listTree(dir.path());
        line.replace("@", dir.path());
        expected.replace("@", dir.path());
        QCOMPARE(run(line, permanent), (LogLine{LogColor::Red, expected}));
        QCOMPARE(listTree(dir.path()), before);
    }

    // A link to the root folder walked at its top is still the root folder.
    void linkToTheRootFolderIsRefused() {
        PlainDir dir;
        QVERIFY(QFile::link("/", dir.filePath("root")));
        QCOMPARE(run(dir.filePath("root") + "|*.nothing-has-this", true).text,
                 "Could not delete - " + dir.filePath("root") + ": the root folder is never deleted");
    }

    // Another file system below a target is never entered: not by the whole-folder removal, not by a
    // mask, in neither mode; a folder that would carry it into the Trash stays. A bind mount of a
    // folder of the same file system counts as much as a disk. A target that is itself a mount point
    // is emptied, as the user named it.
    void mountsBelowAreNeverEntered_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("left");
        const QString below = "Could not delete - @/tree: a file system is mounted below it";
        const QStringList mountOnly{"mnt/", "mnt/inner.txt"};
        const QStringList folders{"mnt/", "mnt/inner.txt", "sub/"};
        const QStringList all{"a.txt", "mnt/", "mnt/inner.txt", "sub/", "sub/b.txt"};
        for (const char* kind : {"tmpfs", "bind"}) {
            const QString k(kind);
            const QString oneLeft = below + " (1 item left: @/tree/mnt)";
            QTest::addRow("%s, permanent, whole tree", kind) << k << true << "" << oneLeft << mountOnly;
            QTest::addRow("%s, permanent, mask", kind) << k << true << "*.txt" << oneLeft << folders;
            QTest::addRow("%s, trash, whole folder", kind) << k << false << "" << below << all;
            QTest::addRow("%s, trash, mask", kind) << k << false << "*.txt" << oneLeft << folders;
        }
    }
    void mountsBelowAreNeverEntered() {
        QFETCH(QString, kind);
        QFETCH(bool, permanent);
        QFETCH(QString, mask);
        QFETCH(QString, expected);
        QFETCH(QStringList, left);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        makeTree(dir.path(), {"tree/a.txt", "tree/sub/b.txt", "tree/mnt/", "other/"});
        std::optional<testsupport::TmpfsMount> tmpfs;
        std::optional<testsupport::BindMount> bind;
        if (kind == "tmpfs") {
            tmpfs.emplace(dir.filePath("tree/mnt"));
            QVERIFY(tmpfs->ok());
        } else {
            bind.emplace(dir.filePath("other"), dir.filePath("tree/mnt"));
            QVERIFY(bind->ok());
        }
        makeTree(dir.filePath("tree/mnt"), {"inner.txt"});
        expected.replace("@", dir.path());
        QCOMPARE(run(dir.filePath("tree") + u'|' + mask, permanent), (LogLine{LogColor::Red, expected}));
        QCOMPARE(listTree(dir.filePath("tree")), left);
        QCOMPARE(testsupport::readFile(dir.filePath("tree/mnt/inner.txt")), QByteArray("inner.txt"));
    }

    // The program's own folder (settings, journals, jobs) is never job matter: a target that is or
    // lies in it is refused, one that would move it whole is refused, and a walk passes over it and
    // says why its folders stay. The dry run says the same as the job.
    void ownFoldersAreNeverJobMatter_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("left");
        const QString own = "the program's own folder, which no job removes or moves";
        const QStringList all{".config/",
                              ".config/other.txt",
                              ".config/prog/",
                              ".config/prog/settings.ini",
                              ".config/prog/trash-jobs/",
                              ".config/prog/trash-jobs/j.journal",
                              "a.txt"};
        const QStringList kept{".config/", ".config/prog/", ".config/prog/settings.ini",
                               ".config/prog/trash-jobs/", ".config/prog/trash-jobs/j.journal"};
        QTest::newRow("the folder itself, Trash")
            << "@/.config/prog|" << false << "Could not delete - @/.config/prog: " + own << all;
        QTest::newRow("a file in it, permanent")
            << "@/.config/prog/settings.ini|" << true
            << "Could not delete - @/.config/prog/settings.ini: " + own << all;
        QTest::newRow("a journal in it by mask, permanent")
            << "@/.config/prog|*.journal" << true << "Could not delete - @/.config/prog: " + own << all;
        QTest::newRow("a folder holding it, Trash")
            << "@/.config|" << false << "Could not delete - @/.config: " + own << all;
        QTest::newRow("a folder holding it, permanent")
            << "@|" << true << "Could not delete - @: " + own + " (1 item left: @/.config/prog)"
            << QStringList{".config/", ".config/prog/", ".config/prog/settings.ini",
                           ".config/prog/trash-jobs/", ".config/prog/trash-jobs/j.journal"};
        QTest::newRow("every file below, Trash")
            << "@|*" << false << "Could not delete - @: " + own + " (1 item left: @/.config/prog)" << kept;
    }
    void ownFoldersAreNeverJobMatter() {
        QFETCH(QString, line);
        QFETCH(bool, permanent);
        QFETCH(QString, expected);
        QFETCH(QStringList, left);
        PlainDir dir;
        makeTree(dir.path(), {".config/other.txt", ".config/prog/settings.ini",
                              ".config/prog/trash-jobs/j.journal", "a.txt"});
        line.replace("@", dir.path());
        expected.replace("@", dir.path());
        const Target target = splitJobLine(line);
        const DeletionMode mode = permanent ? DeletionMode::Permanent : DeletionMode::Trash;
        platform::Trash trash;
        QStringList listed;
        const DeletionEngine::DryRun listen = [&](const std::string& path, const struct stat&, walk::Note) {
            listed << QString::fromStdString(path);
        };
        DeletionEngine preview(trash, &listen);
        preview.setKeptFolders(keptFoldersOf(dir.filePath(".config/prog/")));
        DeletionEngine engine(trash);
        engine.setKeptFolders(keptFoldersOf(dir.filePath(".config/prog/")));
        const LogLine dry = resultLine(target, preview.process(JobEntry{target}, mode));
        const LogLine done = resultLine(target, engine.process(JobEntry{target}, mode));
        QCOMPARE(done.text, expected);
        QCOMPARE(dry, done);
        QCOMPARE(listTree(dir.path()), left);
        for (const QString& p : std::as_const(listed))
            QVERIFY2(!p.contains("/prog"), qPrintable(p));
    }

    // A btrfs subvolume below a target shares its mount but is a file system of its own: never
    // entered, as rm --one-file-system leaves it, and named in the line as a mount below is.
    void nestedSubvolumeIsAnotherFileSystem_data() {
        QTest::addColumn<QString>("mask");
        QTest::newRow("whole tree") << "";
        QTest::newRow("mask") << "*.log";
    }
    void nestedSubvolumeIsAnotherFileSystem() {
        QFETCH(QString, mask);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir scratch;
        testsupport::DiskImage image(scratch.path(), "mkfs.btrfs", {"-q", "-f"}, 256);
        if (image.broken())
            QFAIL(qPrintable(image.why()));
        if (!image.mounted())
            QSKIP(qPrintable(image.why()));
        const QString disk = image.path();
        makeTree(disk, {"tree/a.log", "tree/keep.txt"});
        QCOMPARE(QProcess::execute("btrfs", {"-q", "subvolume", "create", disk + "/tree/sub"}), 0);
        makeTree(disk + "/tree/sub", {"b.log"});
        QCOMPARE(run(disk + "/tree|" + mask, true),
                 (LogLine{LogColor::Red, "Could not delete - " + disk +
                                             "/tree: a file system is mounted below it (1 item left: " +
                                             disk + "/tree/sub)"}));
        QCOMPARE(listTree(disk + "/tree/sub"), QStringList{"b.log"});
        QVERIFY(!QFileInfo::exists(disk + "/tree/a.log"));
    }

    // Immutable and append-only files and folders (chattr +i, +a) stay whoever asks, root included:
    // the dry run says so as the job then finds, entry for entry.
    void immutableAndAppendOnlyStay_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("permanent");
        QTest::newRow("whole tree, permanent") << "" << true;
        QTest::newRow("mask, permanent") << "*.txt" << true;
        QTest::newRow("mask, Trash") << "*.txt" << false;
    }
    void immutableAndAppendOnlyStay() {
        QFETCH(QString, mask);
        QFETCH(bool, permanent);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        if (QStandardPaths::findExecutable("chattr").isEmpty())
            QSKIP("chattr (Debian: e2fsprogs) is needed");
        PlainDir scratch;
        testsupport::DiskImage image(scratch.path(), "mkfs.ext4", {"-q", "-F"}, 32);
        if (image.broken())
            QFAIL(qPrintable(image.why()));
        if (!image.mounted())
            QSKIP(qPrintable(image.why()));
        const QString disk = image.path();
        const QString t = disk + "/t";
        const QStringList frozen{t + "/immutable.txt", t + "/append.txt", t + "/frozen", t + "/growing"};
        // Thawed before the image goes, so that its folder can be removed.
        const auto thaw = qScopeGuard([&] { QProcess::execute("chattr", QStringList{"-i", "-a"} + frozen); });
        makeTree(t, {"plain.txt", "immutable.txt", "append.txt", "frozen/inner.txt", "growing/x.txt",
                     "sub/y.txt"});
        QCOMPARE(QProcess::execute("chattr", {"+i", t + "/immutable.txt", t + "/frozen"}), 0);
        QCOMPARE(QProcess::execute("chattr", {"+a", t + "/append.txt", t + "/growing"}), 0);
        const Target target{t, mask};
        const DeletionMode mode = permanent ? DeletionMode::Permanent : DeletionMode::Trash;
        platform::Trash trash;
        QSet<QString> listed;
        const DeletionEngine::DryRun listen = [&](const std::string& path, const struct stat&, walk::Note) {
            listed << QString::fromStdString(path);
        };
        DeletionEngine preview(trash, &listen);
        const QStringList before = listTree(t);
        const TargetOutcome dry = preview.process(JobEntry{target}, mode);
        DeletionEngine engine(trash);
        const TargetOutcome done = engine.process(JobEntry{target}, mode);
        // The same outcome, the same entries left and why (threads may name them in another order).
        const auto leftOf = [](const TargetOutcome& o) {
            QSet<QString> left;
            for (const walk::Failure& f : o.leftItems)
                left << QString::fromStdString(f.path) + ": " + failureText(f.error);
            return left;
        };
        QCOMPARE(resultLine(target, dry).color, LogColor::Red);
        QCOMPARE(int(dry.kind), int(done.kind));
        QCOMPARE(int(dry.reason), int(done.reason));
        QCOMPARE(dry.error, done.error);
        QCOMPARE(dry.left, done.left);
        QCOMPARE(leftOf(dry), leftOf(done));
        QSet<QString> gone;
        const QStringList after = listTree(t);
        for (QString e : before)
            if (!after.contains(e))
                gone << t + u'/' + (e.endsWith(u'/') ? e.chopped(1) : e);
        QCOMPARE(listed, gone);
        for (const char* stays : {"immutable.txt", "append.txt", "frozen/inner.txt", "growing/x.txt"})
            QVERIFY2(after.contains(stays), qPrintable(stays));
        QVERIFY(!after.contains("plain.txt"));
    }

    // The Trash is the one of the mount the item's folder is on: a bind mount of a home folder has its
    // own top directory and trash; in an overlay home a file of either layer goes to the home trash,
    // whatever device it reports. A folder of the lower layer, which the overlay cannot rename, says
    // so. What moved comes back from the journal.
    void trashFollowsTheFoldersMount_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("trash"); // where the item goes, below the test folder; empty: stays
        QTest::newRow("bind mount of a home folder") << "bind"
                                                     << "home/bind/a.txt"
                                                     << "home/bind/.Trash-@";
        QTest::newRow("overlay home, lower-layer file") << "overlay"
                                                        << "home/lower.txt"
                                                        << "home/.local/share/Trash";
        QTest::newRow("overlay home, upper-layer file") << "overlay"
                                                        << "home/upper.txt"
                                                        << "home/.local/share/Trash";
        QTest::newRow("overlay home, lower-layer folder") << "overlay"
                                                          << "home/lowerdir"
                                                          << "";
    }
    void trashFollowsTheFoldersMount() {
        QFETCH(QString, shape);
        QFETCH(QString, target);
        QFETCH(QString, trash);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        trash.replace("@", QString::number(::getuid()));
        const QString home = dir.filePath("home");
        std::optional<testsupport::BindMount> bind;
        std::optional<testsupport::TmpfsMount> lower, upper;
        QStringList mounted;
        const auto unmount = qScopeGuard([&] {
            for (const QString& m : std::as_const(mounted))
                QProcess::execute("umount", {"-l", m});
        });
        if (shape == "bind") {
            makeTree(dir.path(), {"home/.local/share/", "elsewhere/a.txt", "home/bind/"});
            bind.emplace(dir.filePath("elsewhere"), home + "/bind");
            QVERIFY(bind->ok());
        } else {
            // Two tmpfs layers, the home the overlay of them.
            for (const char* f : {"lower", "upper", "home"})
                QDir().mkpath(dir.filePath(f));
            lower.emplace(dir.filePath("lower"));
            upper.emplace(dir.filePath("upper"));
            QVERIFY(lower->ok() && upper->ok());
            makeTree(dir.filePath("lower"), {"lower.txt", "lowerdir/x.txt"});
            makeTree(dir.filePath("upper"), {"u/upper.txt", "u/.local/share/", "w/"});
            if (QProcess::execute("mount", {"-t", "overlay", "overlay", "-o",
                                            "lowerdir=" + dir.filePath("lower") +
                                                ",upperdir=" + dir.filePath("upper/u") +
                                                ",workdir=" + dir.filePath("upper/w"),
                                            home}) != 0)
                QSKIP("this kernel mounts no overlay here");
            mounted << home;
        }
        // The home trash is the overlay's (or the home's, beside the bind mount), for the job and its undo.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
        const auto backHome = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        platform::Trash bin;
        platform::TrashJournal journal;
        const std::string journalPath = QFile::encodeName(dir.filePath("journal")).toStdString();
        QVERIFY(journal.start(journalPath));
        bin.setJournal(&journal);
        DeletionEngine engine(bin);
        const QString path = dir.filePath(target);
        const LogLine line =
            resultLine(Target{path, {}}, engine.process(Target{path, {}}, DeletionMode::Trash));
        QVERIFY(bin.makeDurable(true));
        journal.finish();
        if (trash.isEmpty()) {
            QCOMPARE(line, (LogLine{LogColor::Red, "Could not delete - " + path +
                                                       ": the file system cannot move this folder into the "
                                                       "Trash: Invalid cross-device link"}));
            QVERIFY(QFileInfo::exists(path));
            return;
        }
        QCOMPARE(line, (LogLine{LogColor::Lime, "Deleted - " + path}));
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(QFileInfo::exists(dir.filePath(trash + "/files/" + name)), qPrintable(trash));
        QVERIFY(QFileInfo::exists(dir.filePath(trash + "/info/" + name + ".trashinfo")));
        // The undo gives it back.
        platform::TrashJournalReader reader(journalPath);
        platform::TrashRestorer restorer;
        platform::TrashedItem item;
        QVERIFY(reader.previous(item));
        QCOMPARE(int(restorer.restore(item).outcome), int(platform::RestoreOutcome::Restored));
        QVERIFY(QFileInfo::exists(path));
    }

    // Items below a path longer than PATH_MAX move by the folders the walk holds open, and come back
    // the same way: a name at a time.
    void itemsDeeperThanPathMaxComeBack() {
        PlainDir dir;
        const int shallow = 1000, deep = 2100; // "d/" a level: past PATH_MAX below about 2,050
        QVERIFY(testsupport::makeDeepTree(dir.path(), shallow, "a.txt"));
        QVERIFY(testsupport::makeDeepTree(dir.path(), deep, "b.txt"));
        // Whether a file lies at depth levels below the folder.
        const auto exists = [&](int depth, const char* name) {
            UniqueFd fd(::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY));
            for (int i = 0; fd.isValid() && i < depth; ++i)
                fd.reset(::openat(fd.get(), "d", O_PATH | O_DIRECTORY | O_NOFOLLOW));
            struct stat st {};
            return fd.isValid() && ::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        };
        platform::Trash trash;
        platform::TrashJournal journal;
        const std::string journalPath = QFile::encodeName(dir.path() + "-journal").toStdString();
        const auto dropJournal = qScopeGuard([&] { ::unlink(journalPath.c_str()); });
        QVERIFY(journal.start(journalPath));
        trash.setJournal(&journal);
        DeletionEngine engine(trash);
        const Target target{dir.filePath("d"), "*.txt"};
        QCOMPARE(resultLine(target, engine.process(target, DeletionMode::Trash)).color, LogColor::Lime);
        QVERIFY(trash.makeDurable(true));
        journal.finish();
        QVERIFY(!exists(shallow, "a.txt") && !exists(deep, "b.txt"));
        platform::TrashJournalReader reader(journalPath);
        platform::TrashRestorer restorer;
        int restored = 0;
        for (platform::TrashedItem item; reader.previous(item);)
            restored += restorer.restore(item).outcome == platform::RestoreOutcome::Restored;
        QCOMPARE(restored, 2);
        QVERIFY(exists(shallow, "a.txt") && exists(deep, "b.txt"));
        testsupport::removeDeepTree(dir.filePath("d"));
    }

    // An item moved out of a folder that others may change (a tmpfs mounted mode=777) would be refused
    // by Restore, which passes only folders nobody else may change: the job says so as it moves it,
    // and so does the dry run.
    void movesRestoreWouldRefuseSayTheyCannotComeBack_data() {
        QTest::addColumn<QString>("mask");
        QTest::newRow("file") << "";
        QTest::newRow("mask") << "*.txt";
    }
    void movesRestoreWouldRefuseSayTheyCannotComeBack() {
        QFETCH(QString, mask);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        QDir().mkpath(dir.filePath("shared"));
        testsupport::TmpfsMount open(dir.filePath("shared"), "size=1m,mode=0777");
        QVERIFY(open.ok());
        makeTree(dir.filePath("shared"), {"a.txt"});
        makeTree(dir.path(), {"mine/b.txt"});
        const QString shared = mask.isEmpty() ? dir.filePath("shared/a.txt") : dir.filePath("shared");
        const QString mine = mask.isEmpty() ? dir.filePath("mine/b.txt") : dir.filePath("mine");
        const QString done = mask.isEmpty() ? "Deleted - " : "Deleted files using mask " + mask + " - ";
        platform::Trash trash;
        const DeletionEngine::DryRun listen = [](const std::string&, const struct stat&, walk::Note) {};
        DeletionEngine preview(trash, &listen);
        DeletionEngine engine(trash);
        const LogLine warned{LogColor::Yellow,
                             done + shared +
                                 ": it cannot be given back by Restore: a folder on the way "
                                 "belongs to another user or others may change it"};
        QCOMPARE(resultLine({shared, mask}, preview.process(Target{shared, mask}, DeletionMode::Trash)),
                 warned);
        QCOMPARE(resultLine({shared, mask}, engine.process(Target{shared, mask}, DeletionMode::Trash)),
                 warned);
        QCOMPARE(resultLine({mine, mask}, engine.process(Target{mine, mask}, DeletionMode::Trash)),
                 (LogLine{LogColor::Lime, done + mine}));
    }

    void targetThatIsAMountPointIsEmptied() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        QDir().mkpath(dir.filePath("mnt"));
        testsupport::TmpfsMount mount(dir.filePath("mnt"));
        QVERIFY(mount.ok());
        makeTree(dir.filePath("mnt"), {"a.log", "deep/b.log", "c.txt"});
        QCOMPARE(run(dir.filePath("mnt") + "|*.log", true).color, LogColor::Lime);
        QCOMPARE(listTree(dir.filePath("mnt")), (QStringList{"c.txt", "deep/"}));
        // Emptied whole; the mount point itself is busy and stays.
        QCOMPARE(run(dir.filePath("mnt") + "|", true),
                 (LogLine{LogColor::Yellow, "Emptied; the folder itself stays - " + dir.filePath("mnt") +
                                                ": Device or resource busy"}));
        QCOMPARE(listTree(dir.filePath("mnt")), QStringList{});
        // Moved to the Trash, it would leave its own file system: the dry run says so as the job does,
        // and nothing is made on either side.
        makeTree(dir.filePath("mnt"), {"d.txt"});
        const Target whole{dir.filePath("mnt"), {}};
        const LogLine refused{LogColor::Red, "Could not delete - " + whole.path +
                                                 ": it is a mount point: the Trash of its file system lies "
                                                 "inside it"};
        platform::Trash trash;
        const DeletionEngine::DryRun listen = [](const std::string&, const struct stat&, walk::Note) {};
        DeletionEngine preview(trash, &listen);
        DeletionEngine engine(trash);
        QCOMPARE(resultLine(whole, preview.process(whole, DeletionMode::Trash)), refused);
        QCOMPARE(resultLine(whole, engine.process(whole, DeletionMode::Trash)), refused);
        QCOMPARE(listTree(dir.filePath("mnt")), QStringList{"d.txt"});
    }

    // A file system whose trash folder cannot be made: the line names the folder and why, in the job
    // and in its dry run, for a file and for the files of a mask.
    void noTrashNamesTheFolderAndWhy_data() {
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("mask");
        QTest::newRow("file") << false << "";
        QTest::newRow("file, dry run") << true << "";
        QTest::newRow("mask") << false << "*.txt";
        QTest::newRow("mask, dry run") << true << "*.txt";
    }
    void noTrashNamesTheFolderAndWhy() {
        QFETCH(bool, dryRun);
        QFETCH(QString, mask);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        QDir().mkpath(dir.filePath("mnt"));
        testsupport::TmpfsMount mount(dir.filePath("mnt"));
        QVERIFY(mount.ok());
        const QString mnt = dir.filePath("mnt");
        // A file where this user's trash folder would be made.
        makeTree(mnt, {"docs/a.txt", QStringLiteral(".Trash-%1").arg(::getuid())});
        platform::Trash trash;
        const DeletionEngine::DryRun listener = [](const std::string&, const struct stat&, walk::Note) {};
        DeletionEngine engine(trash, dryRun ? &listener : nullptr);
        const Target target{mask.isEmpty() ? mnt + "/docs/a.txt" : mnt + "/docs", mask};
        const QString why = QStringLiteral(": no Trash on its file system can take it (the Trash folder "
                                           "%1/.Trash-%2: Not a directory)")
                                .arg(mnt)
                                .arg(::getuid());
        const QString left = mask.isEmpty() ? QString() : " (1 item left: " + mnt + "/docs/a.txt)";
        QCOMPARE(resultLine(target, engine.process(target, DeletionMode::Trash)),
                 (LogLine{LogColor::Red, "Could not delete - " + target.path + why + left}));
        QVERIFY(QFile::exists(mnt + "/docs/a.txt"));
    }

    // Two workers on overlapping targets: whatever one removes before the other gets to it is gone,
    // which is what both were asked for; neither reports a failure.
    void entriesThatVanishMeanwhileAreNoFailure_data() {
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("mask");
        QTest::newRow("permanent, whole tree") << true << "";
        QTest::newRow("permanent, by mask") << true << "*.txt";
        QTest::newRow("trash, by mask") << false << "*.txt";
    }
    void entriesThatVanishMeanwhileAreNoFailure() {
        QFETCH(bool, permanent);
        QFETCH(QString, mask);
        PlainDir dir;
        QStringList entries;
        for (int d = 0; d < 40; ++d)
            for (int f = 0; f < 50; ++f)
                entries << QStringLiteral("t/d%1/s/f%2.txt").arg(d).arg(f);
        makeTree(dir.path(), entries);
        const QString line = dir.filePath("t") + u'|' + mask;
        LogLine results[2];
        auto work = [&](int i) { results[i] = run(line, permanent); };
        std::thread other(work, 1);
        work(0);
        other.join();
        for (const LogLine& r : results)
            QVERIFY2(r.color != LogColor::Red, qPrintable(r.text));
        QVERIFY(listTree(dir.path()).filter(".txt").isEmpty());
    }

    void linksAreNeverFollowed_data() {
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("mask");
        QTest::newRow("trash, whole tree") << false << "";
        QTest::newRow("permanent, whole tree") << true << "";
        QTest::newRow("trash, mask") << false << "*.log";
        QTest::newRow("permanent, mask") << true << "*.log";
        QTest::newRow("permanent, mask *") << true << "*";
    }
    void linksAreNeverFollowed() {
        QFETCH(bool, permanent);
        QFETCH(QString, mask);
        PlainDir dir;
        makeTree(dir.path(),
                 {"outside/o.log", "outside/sub/p.log", "lone.log", "tree/t.log", "tree/sub/u.log"});
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("tree/dirlink.log")));
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("tree/sub/dirlink")));
        QVERIFY(QFile::link(dir.filePath("lone.log"), dir.filePath("tree/filelink.log")));
        const QStringList outside = listTree(dir.filePath("outside"));
        QCOMPARE(run(dir.filePath("tree") + "|" + mask, permanent).color, LogColor::Lime);
        QCOMPARE(listTree(dir.filePath("outside")), outside);
        QCOMPARE(testsupport::readFile(dir.filePath("lone.log")), QByteArray("lone.log"));
        if (mask.isEmpty())
            QVERIFY(!QFileInfo::exists(dir.filePath("tree")));
        else
            QCOMPARE(listTree(dir.filePath("tree")),
                     mask == "*" ? QStringList{"sub/"} : (QStringList{"sub/", "sub/dirlink"}));
    }

    void targetThatIsALink_data() { modes_data(); }
    void targetThatIsALink() {
        QFETCH(bool, permanent);
        PlainDir dir;
        makeTree(dir.path(), {"real/a.log", "real/b.txt", "file.txt"});
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("link")));
        QVERIFY(QFile::link(dir.filePath("file.txt"), dir.filePath("filelink")));
        // Empty mask: the link goes, what it leads to stays.
        QCOMPARE(run(dir.filePath("link") + "|", permanent).color, LogColor::Lime);
        QCOMPARE(run(dir.filePath("filelink") + "|", permanent).color, LogColor::Lime);
        QCOMPARE(listTree(dir.path()), (QStringList{"file.txt", "real/", "real/a.log", "real/b.txt"}));
        // With a mask the link is walked at its top.
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("link")));
        QCOMPARE(run(dir.filePath("link") + "|*.log", permanent).color, LogColor::Lime);
        QCOMPARE(listTree(dir.filePath("real")), QStringList{"b.txt"});
    }

    // What each entry adds to the space freed is what the total grows by: a hard-linked file counts
    // when its last link goes, and once.
    void spaceFreedGrowsByWhatEachEntryAdds() {
        PlainDir dir;
        testsupport::writeFile(dir.filePath("a"), QByteArray(8192, 'a'));
        testsupport::writeFile(dir.filePath("c"), QByteArray(8192, 'c'));
        QVERIFY(::link(QFile::encodeName(dir.filePath("a")).constData(),
                       QFile::encodeName(dir.filePath("b")).constData()) == 0);
        const auto statOf = [&](const char* name) {
            struct stat st {};
            ::lstat(QFile::encodeName(dir.filePath(name)).constData(), &st);
            return st;
        };
        const struct stat a = statOf("a"), b = statOf("b"), c = statOf("c");
        QVERIFY(a.st_blocks > 0 && a.st_nlink == 2);
        SpaceTally tally;
        std::uint64_t sum = 0;
        for (const struct stat& st : {a, c, a, b, b}) {
            sum += tally.add(st);
            QCOMPARE(sum, tally.freed());
        }
        QCOMPARE(tally.freed(), std::uint64_t(a.st_blocks + c.st_blocks) * 512);
    }

    // The rights a job asks of the kernel come from a pass that reads a job in UTF-8 as its bytes: the
    // same as from the same job in UTF-16, read decoded, and none for a line the engine refuses.
    void jobRulesReadAlikeInEveryEncoding_data() { modes_data(); }
    void jobRulesReadAlikeInEveryEncoding() {
        QFETCH(bool, permanent);
        PlainDir dir;
        makeTree(dir.path(), {"files/a.txt", "files/b.txt", "folder/x", "other/x", "masked/y.log", "bad/z"});
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        // The line that is not text in its encoding: a byte that is no UTF-8, a lone surrogate.
        const QString badPath = dir.filePath("bad/z");
        const QString lines = dir.filePath("files/a.txt") + "|\r\n" + dir.filePath("files/b.txt") + "|\r\n" +
                              dir.filePath("folder") + "//|\r\n" + dir.filePath("masked") + "|*.log\r\n" +
                              dir.filePath("missing/gone") + "|\r\nrelative/z|\r\n" + dir.filePath("other") +
                              "/|||\r\nBAD|\r\n";
        QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + lines.toUtf8();
        utf8.replace("BAD", badPath.toUtf8() + "\xFF");
        QString utf16Text = lines;
        utf16Text.replace("BAD", badPath + QChar(0xD800));
        QByteArray utf16("\xFF\xFE");
        for (const QChar c : utf16Text)
            utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
        const DeletionMode mode = permanent ? DeletionMode::Permanent : DeletionMode::Trash;
        platform::Trash trash;
        JobReader bytes(utf8);
        JobReader decoded(utf16);
        QVERIFY(bytes.bytesAreUtf8());
        QVERIFY(!decoded.bytesAreUtf8());
        DeletionEngine engine(trash);
        const auto rules = rulesForJob(bytes, mode, engine, trash).rules();
        QCOMPARE(rulesForJob(decoded, mode, engine, trash).rules(), rules);
        // The job reads its lines again from the first.
        JobEntry first;
        QVERIFY(bytes.next(first));
        QCOMPARE(first.target.path, dir.filePath("files/a.txt"));
        namespace ll = platform::landlock;
        if (permanent) {
            const std::map<std::string, std::uint64_t> expected{{root, ll::RemoveDir},
                                                                {root + "/files", ll::Remove},
                                                                {root + "/folder", ll::Remove},
                                                                {root + "/other", ll::Remove},
                                                                {root + "/masked", ll::RemoveFile}};
            QCOMPARE(rules, expected);
        } else {
            // A folder moved whole lets its parent lose folders, not files; files leave only theirs.
            const std::uint64_t move = ll::MakeAny | ll::Refer;
            QCOMPARE(rules.at(root), ll::RemoveDir | move);
            QCOMPARE(rules.at(root + "/files"), ll::RemoveFile | move);
            QCOMPARE(rules.at(root + "/masked"), ll::Remove | move);
            QVERIFY(!rules.contains(root + "/bad"));
            QVERIFY(!rules.contains(root + "/missing"));
        }
    }
};

QTEST_GUILESS_MAIN(TstEngine)
#include "tst_engine.moc"
