/*
 * Checks that the preview lists what a deletion job would remove, in the same order and with the
 * space the disk would get back, and that the main window, the List window and the Edit dialog
 * handle targets accordingly. The first tests run a PreviewJob directly through the preview
 * helper. The window tests start an App, fill its target list, call listAll or listSelected and
 * wait for the previewShown signal. Where a message is expected, answerNextDialog has to be called
 * before the action that opens it, because a modal dialog holds up its caller. The tests share one
 * temporary home and one mount namespace.
 */
#include "appfixture.h"
#include "edittargetsdialog.h"
#include "engine.h"
#include "preview.h"
#include "previewwindow.h"
#include "subfolders.h"
#include "targetlistview.h"
#include "trash.h"

#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeView>
#include <sys/resource.h>
#include <sys/statvfs.h>

using namespace sweepfold;
using testsupport::App;
using testsupport::makeTree;
using testsupport::PlainDir;

class TstPreview : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    // The walk order of the file system, depth first, files of a folder where the folder is met.
    static QStringList filesInWalkOrder(const QString& dir) {
        QStringList out;
        // Unsorted keeps the order in which the file system hands out the entries, which is what
        // the walk is compared with; any sorting here would make the expectation wrong. Hidden and
        // System bring in dot files and broken links as well.
        for (const QFileInfo& e : QDir(dir).entryInfoList(
                 QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted)) {
            // isDir follows links, so a link to a folder needs the second check: it is listed as
            // an entry of its own and not entered.
            if (e.isDir() && !e.isSymLink())
                out << filesInWalkOrder(e.filePath());
            else
                out << e.filePath();
        }
        return out;
    }
    // Hidden windows are skipped because a List window that was closed may still be among the
    // top-level widgets.
    static QList<PreviewWindow*> openLists() {
        QList<PreviewWindow*> lists;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<PreviewWindow*>(w); l && l->isVisible())
                lists << l;
        return lists;
    }
    static void closeLists() {
        // openLists returns a list of its own, so closing windows does not disturb the loop.
        for (PreviewWindow* l : openLists())
            l->close();
        QApplication::processEvents();
    }
    // What LIST ALL lists of targets in mode, run to its end without a window.
    static PreviewListing preview(const QList<Target>& targets, DeletionMode mode) {
        TargetStore store;
        for (const Target& t : targets)
            store.append(t);
        PreviewJob job(store, {}, mode);
        job.start();
        // The listing may be taken only after the walk has ended; wait blocks the calling thread
        // until then.
        job.wait();
        PreviewListing listing = job.takeListing();
        PreviewSizes sizes;
        // The walk yields paths without the space they free. Measuring is a second step that reads
        // the files on disk, so it has to come before anything deletes them; applySizes then puts
        // the result into the listing and uses up sizes.
        measurePreview(listing, sizes);
        applySizes(listing, std::move(sizes));
        return listing;
    }
    static QStringList pathsOf(const PreviewListing& listing) { return listing.paths.toStringList(); }

  private slots:
    void initTestCase() {
        // m_home is a member, so the folder outlasts the tests; a QTemporaryDir removes its folder
        // when it is destroyed.
        testsupport::useTemporaryHome(m_home);
        testsupport::enterPrivateMountNamespace();
    }
    // QTest calls this after each test function and each data row, also after a failed one, so
    // windows left open cannot spoil the counts openLists gives to the next.
    void cleanup() { closeLists(); }

    // A mask lists the files the job would remove, in the order of the walk, whatever number of
    // threads walked; a whole folder lists everything in it, the folder itself after its contents.
    void listsInTheOrderOfTheWalk() {
        PlainDir dir;
        QStringList names;
        // One arg call replaces both %1 of a name: i = 3 gives d3/sub/f3.txt, d3/g3.txt and
        // d3/keep3.doc. That makes 90 files in 30 folders with a subfolder each.
        for (int i = 0; i < 30; ++i)
            names << QStringLiteral("d%1/sub/f%1.txt").arg(i) << QStringLiteral("d%1/g%1.txt").arg(i)
                  << QStringLiteral("d%1/keep%1.doc").arg(i);
        makeTree(dir.path(), names + QStringList{"a.txt", "readme"});
        QStringList txt;
        for (const QString& f : filesInWalkOrder(dir.path()))
            if (f.endsWith(".txt"))
                txt << f;
        QCOMPARE(pathsOf(preview({{dir.path(), "*.txt"}}, DeletionMode::Permanent)), txt);
        const PreviewListing whole = preview({{dir.path(), ""}}, DeletionMode::Permanent);
        // 90 files in the folders and 2 at the top are 92; 30 folders d and 30 folders sub add 60,
        // and the target itself 1, so 153 paths.
        QCOMPARE(whole.paths.size(), qsizetype(names.size() + 2 + 60 + 1)); // files, folders, the top
        // The target comes last, since a folder can be removed only once it is empty.
        QCOMPARE(whole.paths.at(whole.paths.size() - 1), dir.path());
        QCOMPARE(whole.groups.size(), std::size_t(1));
        QCOMPARE(whole.groups[0].count, whole.paths.size());
        // A file named with a mask is the file; a target that is not there, with a mask, is warned of.
        const PreviewListing odd = preview(
            {{dir.filePath("a.txt"), "*.pdf"}, {dir.filePath("none"), "*.txt"}, {dir.filePath("none"), ""}},
            DeletionMode::Trash);
        QCOMPARE(pathsOf(odd), QStringList{dir.filePath("a.txt")});
        // The third target is missing too, but without a mask it is not flagged, and it adds no
        // path either.
        QVERIFY(!odd.groups[0].notFound && odd.groups[1].notFound && !odd.groups[2].notFound);
        QCOMPARE(odd.groups[1].line.text, "File not found - " + dir.filePath("none"));
    }

    // Where the job would refuse or fail a target, the preview's line for it says why; nothing stops
    // the preview, and the rest is listed.
    void refusalsAndFailuresNameTheirReason_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("line");
        QTest::newRow("invalid set") << "*[a"
                                     << "Could not delete - %1: Invalid mask: a set is not closed";
        QTest::newRow("relative path") << "relative"
                                       << "Not an absolute path - relative";
    }
    void refusalsAndFailuresNameTheirReason() {
        QFETCH(QString, mask);
        QFETCH(QString, line);
        PlainDir dir;
        makeTree(dir.path(), {"a.txt", "b/c.txt"});
        QList<Target> targets{{dir.path(), mask}, {dir.filePath("b"), ""}};
        // Here the mask column is only a marker: the first target is replaced by a relative path
        // with a valid mask, so the path alone is to blame.
        if (mask == "relative")
            targets[0] = {"relative", "*"};
        const PreviewListing listing = preview(targets, DeletionMode::Permanent);
        QCOMPARE(listing.groups.size(), std::size_t(2));
        QCOMPARE(listing.groups[0].line.text, line.arg(dir.path()));
        QCOMPARE(listing.groups[0].line.color, LogColor::Red);
        // The second target is still listed in full, the file before its folder, although the
        // first one was refused.
        QCOMPARE(pathsOf(listing), (QStringList{dir.filePath("b/c.txt"), dir.filePath("b")}));
    }

    // Deeper than PATH_MAX, a small stack or a small descriptor limit would let a recursive walk go,
    // or one that keeps a descriptor per level: the walks run on a thread of 256 KiB of stack with 128
    // descriptors for the whole process. (A chain of 100,000 levels is measured in bench/deeptree.sh.)
    void deepTreeIsListed() {
        // 4000 levels of "/d" make a path of 8000 bytes, past the 4096 of PATH_MAX on Linux, so no
        // system call could take it whole.
        constexpr int kDepth = 4000;
        PlainDir dir;
        QVERIFY(testsupport::makeDeepTree(dir.path(), kDepth, "bottom.log"));
        struct rlimit files {};
        ::getrlimit(RLIMIT_NOFILE, &files);
        // Only the soft limit drops to 128. The hard limit stays, because an unprivileged process
        // could not raise it again afterwards.
        const struct rlimit limited { 128, files.rlim_max };
        PreviewListing listing;
        QStringList folders;
        // The lambda writes to listing and folders by reference; they are not touched here until
        // wait has returned.
        QThread* walk = QThread::create([&] {
            listing = preview({{dir.path(), "*.log"}}, DeletionMode::Permanent);
            collectSubfolders(dir.path(), WalkDepth::AllLevels, folders);
        });
        // The stack size has to be set before start; it has no effect on a running thread.
        walk->setStackSize(256 * 1024);
        // The limit holds for the whole process, so it is lowered just before the walks and put
        // back right after them, ahead of the cleanup and the comparisons.
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limited) == 0);
        walk->start();
        walk->wait();
        delete walk;
        ::setrlimit(RLIMIT_NOFILE, &files);
        // The chain is taken down before the results are compared, because a failing comparison
        // returns from the test at once.
        testsupport::removeDeepTree(dir.filePath("d"));
        QVERIFY(!QFileInfo::exists(dir.filePath("d")));
        QString expected = dir.path();
        for (int i = 0; i < kDepth; ++i)
            expected += QStringLiteral("/d");
        QCOMPARE(pathsOf(listing), QStringList{expected + QStringLiteral("/bottom.log")});
        // The 4000 levels plus the top folder. Folders come parent first and end in a slash, so
        // the deepest one is last.
        QCOMPARE(folders.size(), kDepth + 1);
        QCOMPARE(folders.last(), expected + u'/');
    }

    // What another file system mounted below a target holds is neither listed nor offered as a
    // subfolder: no job would touch it either.
    void mountsBelowAreNotWalked() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        PlainDir other;
        makeTree(dir.path(), {"a.log", "sub/b.log", "sub/mnt/"});
        // The mount has to be in place before the next makeTree, so that c.log and inside/ land on
        // the mounted side and not in the folder beneath it.
        testsupport::BindMount bind(other.path(), dir.filePath("sub/mnt"));
        QVERIFY(bind.ok());
        makeTree(dir.filePath("sub/mnt"), {"c.log", "inside/"});
        QStringList listed = pathsOf(preview({{dir.path(), "*.log"}}, DeletionMode::Permanent));
        // Sorted because the order of the walk depends on the file system and is not the point
        // here.
        listed.sort();
        QCOMPARE(listed, (QStringList{dir.filePath("a.log"), dir.filePath("sub/b.log")}));
        QStringList folders;
        collectSubfolders(dir.path(), WalkDepth::AllLevels, folders);
        folders.sort();
        // The mount point itself is missing as well, not just what lies below it.
        QCOMPARE(folders, (QStringList{dir.path() + "/", dir.filePath("sub/")}));
    }

    // The space freed is what the disk gets back, as du counts it: a sparse file its blocks, not its
    // length; a file with a link outside the job nothing; two links that both go, once. Measured on a
    // file system of its own: the preview's figure is what its free space grows by when the job runs.
    void spaceFreedIsWhatTheDiskGetsBack() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        PlainDir dir;
        // On a file system of its own nothing else writes, so the change in free space comes from
        // the job alone.
        testsupport::TmpfsMount fs(dir.path(), "size=256m");
        QVERIFY(fs.ok());
        makeTree(dir.path(), {"t/small.txt", "t/sub/", "keep/"});
        testsupport::writeFile(dir.filePath("t/data.bin"), QByteArray(100000, 'x'));
        {
            QFile sparse(dir.filePath("t/sparse.img"));
            // The length is 64 MiB, but only the 4096 bytes written at offset 4096 occupy blocks;
            // the rest is a hole. Counting lengths instead of blocks would overstate the space
            // freed by nearly the whole 64 MiB.
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(64) << 20));
            QVERIFY(sparse.seek(4096) && sparse.write(QByteArray(4096, 'y')) == 4096);
        }
        testsupport::writeFile(dir.filePath("t/shared.bin"), QByteArray(50000, 's'));
        // keep/ lies outside the target, so this second name keeps the data alive and t/shared.bin
        // frees nothing.
        QVERIFY(::link(QFile::encodeName(dir.filePath("t/shared.bin")).constData(),
                       QFile::encodeName(dir.filePath("keep/shared.bin")).constData()) == 0);
        testsupport::writeFile(dir.filePath("t/twice.bin"), QByteArray(30000, 't'));
        // Both names lie inside the target, so the blocks do come free, and must be counted for
        // one of the two names only.
        QVERIFY(::link(QFile::encodeName(dir.filePath("t/twice.bin")).constData(),
                       QFile::encodeName(dir.filePath("t/sub/twice.bin")).constData()) == 0);
        QVERIFY(QFile::link("data.bin", dir.filePath("t/link")));
        const PreviewListing listing = preview({{dir.filePath("t"), ""}}, DeletionMode::Permanent);
        const auto freeBytes = [&] {
            struct statvfs fsInfo {};
            ::statvfs(QFile::encodeName(dir.path()).constData(), &fsInfo);
            // f_bfree counts in units of f_frsize, not of f_bsize, hence the factor.
            return quint64(fsInfo.f_bfree) * fsInfo.f_frsize;
        };
        // Read after the preview and before the deletion: the preview must not change the disk,
        // and its figure has to equal the growth from here on.
        const quint64 before = freeBytes();
        platform::Trash trash;
        DeletionEngine engine(trash);
        QCOMPARE(engine.process(Target{dir.filePath("t"), ""}, DeletionMode::Permanent).kind,
                 OutcomeKind::Deleted);
        QCOMPARE(listing.total.freed(), freeBytes() - before);
        // The lengths: each file once, the sparse one whole, the link none.
        QCOMPARE(listing.total.apparent(), quint64(11 + 100000 + (qint64(64) << 20) + 50000 + 30000));
        // Files are counted by name: small.txt, data.bin, sparse.img, shared.bin, the two
        // twice.bin and the symbolic link make 7, although the length of twice.bin went into the
        // sum above once.
        QCOMPARE(listing.total.files(), quint64(7));
    }

    void listAllAndListSelected() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        // Each wait below waits for a new signal, so it has to follow its own listAll or
        // listSelected directly.
        QSignalSpy shown(app.form.get(), &MainWindow::previewShown);
        app.form->listAll(); // empty list: an empty window
        QVERIFY(shown.wait());
        QCOMPARE(openLists().size(), 1);
        QCOMPARE(openLists().first()->lines(), QStringList{});
        QCOMPARE(openLists().first()->windowTitle(), QStringLiteral("List"));
        closeLists();

        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt", "f/b.doc", "g.txt"});
        app.form->targetList().addTarget(dir.filePath("f"), "*.txt");
        // The folder x does not exist; this is the target the message further down names.
        app.form->targetList().addTarget(dir.filePath("x"), "*.txt");
        app.form->targetList().addTarget(dir.filePath("g.txt"), "");
        app.form->targetList().view()->clearSelection();
        app.form->listSelected();                            // nothing selected: nothing at all
        QVERIFY(app.form->targetList().view()->isEnabled()); // no preview runs
        QCOMPARE(openLists().size(), 0);

        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->listAll();
        QVERIFY(shown.wait());
        QCOMPARE(message, "Directory not found!\n\n" + dir.filePath("x"));
        // Rows count from 0, so this is g.txt, the third target.
        app.form->targetList().view()->selectRow(2);
        app.form->listSelected();
        QVERIFY(shown.wait());
        // The window of listAll stays open beside the new one; a preview does not replace an
        // earlier list.
        QCOMPARE(openLists().size(), 2);
        // A set, because the order of the top-level widgets does not say which window came first.
        QSet<QStringList> contents;
        for (PreviewWindow* l : openLists())
            contents << l->lines();
        QVERIFY(contents.contains(QStringList{dir.filePath("f/a.txt"), dir.filePath("g.txt")}));
        QVERIFY(contents.contains(QStringList{dir.filePath("g.txt")}));
        // Each says how much it lists, and what the Trash would hold (Send to Trash is chosen).
        for (PreviewWindow* l : openLists())
            QTRY_VERIFY2(l->summary().startsWith(l->lines().size() == 2
                                                     ? "All targets: files: 2, folders: 0, space freed "
                                                       "when the Trash is emptied: "
                                                     : "All targets: files: 1, folders: 0, space "
                                                       "freed when the Trash is emptied: "),
                         qPrintable(l->summary()));

        PreviewWindow* list = openLists().first();
        // Each line is copied with \r\n after it, the last one included.
        list->listBox()->selectAll();
        list->copySelection();
        const QString copied = QGuiApplication::clipboard()->text();
        for (const QString& line : list->lines())
            QVERIFY(copied.contains(line + "\r\n"));
        // Cleared first, or the comparison below would pass on the text copySelection left there
        // even if Ctrl+C did nothing.
        QGuiApplication::clipboard()->clear();
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        QTest::keyClick(list->listBox(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    }

    // The List window: a row per target with its subtotal (or the reason the job would give), the
    // entries below it with the space each frees, sorted by path or size on a click of the header, and
    // filtered by a piece of their path.
    void listWindowSortsAndFilters() {
        PlainDir dir;
        makeTree(dir.path(), {"t/m.log", "t/b.log", "u/z.log", "u/keep.doc"});
        testsupport::writeFile(dir.filePath("t/big.log"), QByteArray(64 * 1024, 'b'));
        // t gives three matches, u one since keep.doc does not match, and v is missing and has an
        // unclosed set in its mask as well.
        PreviewListing listing =
            preview({{dir.filePath("t"), "*.log"}, {dir.filePath("u"), "*.log"}, {dir.filePath("v"), "*[x"}},
                    DeletionMode::Permanent);
        PreviewWindow list;
        list.retranslate();
        listing.measured = false; // measured by the window, as LIST ALL's is
        list.setListing(std::move(listing));
        // The window measures on its own after setListing, so the sizes arrive later; sorting by
        // size makes sense only from here on.
        QTRY_VERIFY(list.isMeasured());
        QTreeView* view = list.listBox();
        QAbstractItemModel* model = view->model();
        QCOMPARE(list.targetLines().size(), 3);
        // Cuts the temporary folder and the slash after it, so that entries compare as "t/b.log".
        const auto rows = [&](int target) {
            QStringList out;
            for (const QString& e : list.shownEntries(target))
                out << e.mid(dir.path().size() + 1);
            return out;
        };
        QCOMPARE(list.targetLines()[0], dir.filePath("t") + "  *.log  (3 files, 0 folders)");
        // Both faults apply to v, and the missing path is reported rather than the invalid mask.
        QCOMPARE(list.targetLines()[2], "File not found - " + dir.filePath("v"));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Path"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
        // Setting the indicator does what a click on the header would do.
        view->header()->setSortIndicator(0, Qt::AscendingOrder);
        QCOMPARE(rows(0), (QStringList{"t/b.log", "t/big.log", "t/m.log"}));
        // Largest first puts big.log right below the row of its target. Target and entry rows
        // share one level, so index(1, 1), which names no parent, reads its size: 65536 bytes are
        // 64.00 KiB.
        view->header()->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(rows(0).first(), QStringLiteral("t/big.log"));
        // The entry's size is the space it frees: its blocks.
        QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("64.00 KiB"));
        // Letter case does not matter: "M.LO" finds t/m.log. The filter takes hold a moment after
        // typing, hence the waiting comparisons.
        QTest::keyClicks(list.filterBox(), "M.LO");
        QTRY_COMPARE(rows(0), QStringList{"t/m.log"});
        QCOMPARE(rows(1), QStringList{});
        // Target rows stay even when the filter hides all of their entries, as it does for u.
        QCOMPARE(list.targetLines().size(), 3);
        list.filterBox()->clear();
        QTRY_COMPARE(rows(1), QStringList{"u/z.log"});
    }

    // While the walk runs, nothing changes the list; a target that names nothing is warned of once the
    // walk has ended, and the rest is listed.
    void listCommandsWaitForThePreview() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt", "f/b.txt"});
        app.form->targetList().addTarget(dir.filePath("missing"), "*");
        app.form->targetList().addTarget(dir.filePath("f"), "*.txt");
        QSignalSpy shown(app.form.get(), &MainWindow::previewShown);
        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->listAll();
        // Checked before control returns to the event loop, so the preview still counts as running
        // even if the walk is already done.
        QVERIFY(!app.form->targetList().view()->isEnabled());
        QVERIFY(!app.form->action(Command::LoadOperationFile)->isEnabled());
        // The view is disabled, so the key must not remove a target: both are still there.
        QTest::keyClick(app.form->targetList().view(), Qt::Key_Delete);
        QCOMPARE(app.form->targetList().model().targets().size(), 2);
        QVERIFY(shown.wait());
        QCOMPARE(message, "Directory not found!\n\n" + dir.filePath("missing"));
        // The signal carries the new window as a QWidget pointer in its first argument.
        QStringList lines = qobject_cast<PreviewWindow*>(shown.first().first().value<QWidget*>())->lines();
        lines.sort();
        QCOMPARE(lines, (QStringList{dir.filePath("f/a.txt"), dir.filePath("f/b.txt")}));
        QVERIFY(app.form->targetList().view()->isEnabled());
        QVERIFY(app.form->action(Command::LoadOperationFile)->isEnabled());
        // A cursor set for the duration of the preview has to be taken back, or it would stay over
        // the whole application.
        QVERIFY(!QApplication::overrideCursor());
    }

    // A target that could not be handed to a job at all is said so, as DELETE ALL says it: no window.
    void targetThatCanBeNoJobShowsAMessageAndNoWindow() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        // Added through the model itself, not through the list's addTarget as in the other tests.
        app.form->targetList().model().addTarget("/srv/a|b", "");
        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->listAll();
        QVERIFY(app.form->targetList().view()->isEnabled()); // no preview runs
        // No waiting here: the message opens and is answered within listAll, before any walk
        // starts.
        QCOMPARE(message, QStringLiteral("This target cannot be handed to the worker:\n\n/srv/a|b"));
        QCOMPARE(openLists().size(), 0);
    }

    void editWindow_data() {
        QTest::addColumn<QString>("kind"); // folder, file, missing
        // An empty newPath leaves the path field as it is. %1 stands for the temporary folder, and
        // row is the expected "path|mask".
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("newMask");
        QTest::addColumn<QString>("row");
        QTest::newRow("folder: mask changed") << "folder"
                                              << ""
                                              << "*.log"
                                              << "%1/data|*.log";
        QTest::newRow("file: mask emptied") << "file"
                                            << ""
                                            << ""
                                            << "%1/file.txt|";
        QTest::newRow("missing path: both fields") << "missing"
                                                   << ""
                                                   << "*.x"
                                                   << "%1/missing|*.x";
        QTest::newRow("trailing slash kept") << "folder"
                                             << "%1/data/"
                                             << "*"
                                             << "%1/data/|*";
        // The path now equals that of row 0, mask included. Both rows stay: saving does not merge
        // duplicates.
        QTest::newRow("same path as another row") << "missing"
                                                  << "%1/other"
                                                  << ""
                                                  << "%1/other|";
        QTest::newRow("blanks kept") << "folder"
                                     << " %1/data "
                                     << " *.a "
                                     << " %1/data | *.a ";
    }
    void editWindow() {
        QFETCH(QString, kind);
        QFETCH(QString, newPath);
        QFETCH(QString, newMask);
        QFETCH(QString, row);
        PlainDir dir;
        makeTree(dir.path(), {"data/", "file.txt"});
        App app;
        app.start("[Settings]\nRemember=0\n");
        // Row 0 is a bystander that has to come through the edit unchanged; row 1 is the one
        // edited.
        app.form->targetList().addTarget(dir.filePath("other"), "");
        const QString path = dir.filePath(kind == "folder" ? "data"
                                          : kind == "file" ? "file.txt"
                                                           : "missing");
        app.form->targetList().addTarget(path, "*.tmp");
        EditTargetsDialog edit(app.form->targetList().model(), {1}, app.form.get());
        // Fills the fields from the rows given to the constructor, so it has to come before the
        // fields are read or set.
        edit.loadSelection();
        edit.show();
        QCOMPARE(edit.windowTitle(), QStringLiteral("Edit"));
        QCOMPARE(edit.pathField()->text(), path);
        QVERIFY(edit.pathField()->isEnabled());
        // A mask has no meaning for a single file, so its field is hidden and the focus goes to
        // the save button. The "*.tmp" the target was added with is gone after saving.
        QCOMPARE(edit.maskField()->isHidden(), kind == "file");
        QCOMPARE(edit.hintPanel()->isHidden(), kind == "file");
        if (kind == "file") {
            QCOMPARE(edit.focusWidget(), edit.saveButton());
        } else {
            QCOMPARE(edit.maskField()->text(), QStringLiteral("*.tmp"));
            QCOMPARE(edit.focusWidget(), edit.maskField());
            edit.maskField()->setText(newMask.arg(dir.path()));
        }
        if (!newPath.isEmpty())
            edit.pathField()->setText(newPath.arg(dir.path()));
        // A fixed frame; a file's path stays under its label, not in the middle of empty room.
        QCOMPARE(edit.minimumSize(), edit.maximumSize());
        QVERIFY(edit.pathField()->geometry().bottom() < edit.height() / 2);
        // The dialog's focusWidget is the child that holds its focus even while the window is not
        // active, so the key needs no wait for activation.
        QTest::keyClick(edit.focusWidget(), Qt::Key_Return); // Enter saves
        QCOMPARE(edit.result(), int(QDialog::Accepted));
        QCOMPARE(app.rows().at(1), row.arg(dir.path()));
        QCOMPARE(app.rows().at(0), dir.filePath("other") + "|");
    }

    void enterOnFocusedCancelSavesNothing() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->targetList().addTarget("/srv/data", "*.tmp");
        EditTargetsDialog edit(app.form->targetList().model(), {0}, app.form.get());
        edit.loadSelection();
        edit.show();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        edit.maskField()->setText("*.log");
        // Two Tabs lead from the mask field to Cancel. Enter must then press the focused button
        // and not save, although it does save from the mask field.
        QTest::keyClick(edit.focusWidget(), Qt::Key_Tab);
        QTest::keyClick(edit.focusWidget(), Qt::Key_Tab);
        QCOMPARE(edit.focusWidget(), edit.findChild<QPushButton*>("cancelButton"));
        QTest::keyClick(edit.focusWidget(), Qt::Key_Return);
        QCOMPARE(edit.result(), int(QDialog::Rejected));
        QCOMPARE(app.rows(), QStringList{"/srv/data|*.tmp"});
    }

    void editRefusesWhatCanBeNoTarget_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        QTest::newRow("empty path") << ""
                                    << "*.x";
        // The NUL is appended as a QChar, because a plain string literal would end at it.
        QTest::newRow("NUL in the path") << QStringLiteral("/tmp/a") + QChar(0) << "";
        QTest::newRow("line break in the mask") << "/tmp/a"
                                                << "*.x\n*.y";
    }
    void editRefusesWhatCanBeNoTarget() {
        QFETCH(QString, path);
        QFETCH(QString, mask);
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->targetList().addTarget("/tmp/missing-folder", "*.tmp");
        EditTargetsDialog edit(app.form->targetList().model(), {0}, app.form.get());
        edit.loadSelection();
        edit.pathField()->setText(path);
        edit.maskField()->setText(mask);
        // Called directly, without showing the dialog. result() is Rejected from the start, so it
        // shows that save did not accept; the unchanged row shows that nothing was written.
        edit.save();
        QCOMPARE(edit.result(), int(QDialog::Rejected));
        QCOMPARE(app.rows(), QStringList{"/tmp/missing-folder|*.tmp"});
    }

    void editSeveralTargets() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->targetList().addTarget("/a", "*.x");
        app.form->targetList().addTarget("/b", "");
        app.form->targetList().addTarget("/c", "*.y");
        app.form->targetList().addTarget("/d", "*.z");
        // Row 1 is left out on purpose, to show that the new mask reaches the chosen rows and no
        // other.
        EditTargetsDialog edit(app.form->targetList().model(), {0, 2, 3}, app.form.get());
        edit.loadSelection();
        edit.show();
        QCOMPARE(edit.pathField()->text(), QStringLiteral("3 items"));
        QVERIFY(!edit.pathField()->isEnabled());
        // The masks differ (*.x, *.y, *.z); the field shows that of the first chosen row. Saving
        // gives all three the new mask and keeps their paths.
        QCOMPARE(edit.maskField()->text(), QStringLiteral("*.x"));
        edit.maskField()->setText("*.new");
        edit.save();
        QCOMPARE(app.rows(), (QStringList{"/a|*.new", "/b|", "/c|*.new", "/d|*.new"}));

        EditTargetsDialog cancel(app.form->targetList().model(), {1}, app.form.get());
        cancel.loadSelection();
        cancel.show();
        cancel.maskField()->setText("*.changed");
        // Escape drops the typed mask, so row 1 still has its empty one.
        QTest::keyClick(cancel.maskField(), Qt::Key_Escape);
        QCOMPARE(cancel.result(), int(QDialog::Rejected));
        QCOMPARE(app.rows().at(1), QStringLiteral("/b|"));
    }

    void editWithNothingSelectedWarns_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("button") << "button";
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("menu entry") << "menu";
    }
    void editWithNothingSelectedWarns() {
        QFETCH(QString, way);
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->targetList().addTarget("/a", "");
        app.form->targetList().view()->clearSelection();
        QString message;
        // Set up before the action, since the warning can open within the click or trigger itself.
        testsupport::answerNextDialog("OK", &message);
        if (way == "button")
            app.form->findChild<QPushButton*>("Edit")->click();
        else if (way == "double-click")
            emit app.form->targetList().view()->editRequested();
        else
            app.form->action(Command::EditTarget)->trigger();
        QTRY_COMPARE(message, QStringLiteral("No Item Selected!"));
    }
};

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
