#include "appfixture.h"
#include "edittargetsdialog.h"
#include "engine.h"
#include "folderwalk.h"
#include "preview.h"
#include "previewwindow.h"
#include "targetlistview.h"
#include "trash.h"

#include <QClipboard>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeView>
#include <sys/resource.h>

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
        for (const QFileInfo& e : QDir(dir).entryInfoList(
                 QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted)) {
            if (e.isDir() && !e.isSymLink())
                out << filesInWalkOrder(e.filePath());
            else
                out << e.filePath();
        }
        return out;
    }
    static QList<PreviewWindow*> openLists() {
        QList<PreviewWindow*> lists;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<PreviewWindow*>(w); l && l->isVisible())
                lists << l;
        return lists;
    }
    static void closeLists() {
        for (PreviewWindow* l : openLists())
            l->close();
        QApplication::processEvents();
    }

  private slots:
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        testsupport::enterPrivateMountNamespace();
    }
    void cleanup() { closeLists(); }

    void lines() {
        PlainDir dir;
        makeTree(dir.path(), {"a.txt", "b.doc", "sub/c.txt", "sub/deep/d.txt", "readme", "notes.txt"});
        const QStringList walk = filesInWalkOrder(dir.path());
        QStringList txt;
        for (const QString& f : walk)
            if (f.endsWith(".txt"))
                txt << f;
        QCOMPARE(previewTarget(dir.path(), "*.txt").lines.toStringList(), txt);
        // "*.*" takes every name, but a full path without a dot still does not match.
        QStringList dotted;
        for (const QString& f : walk)
            if (f.contains(u'.'))
                dotted << f;
        QVERIFY(!dotted.contains(dir.filePath("readme")));
        QCOMPARE(previewTarget(dir.path(), "*.*").lines.toStringList(), dotted);
        QCOMPARE(previewTarget(dir.path(), "").lines.toStringList(), QStringList{dir.path()});
        QCOMPARE(previewTarget(dir.filePath("b.doc"), "*.pdf").lines.toStringList(),
                 QStringList{dir.filePath("b.doc")});
        QCOMPARE(previewTarget("%TEMP%/x", "*.txt").kind, PreviewResult::Kind::NotFound);
        QCOMPARE(previewTarget("%TEMP%/x", "").lines.toStringList(), QStringList{"%TEMP%/x"});
    }

    void errorsStopThePreview_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("error");
        QTest::newRow("delimiter in the mask") << "*/old/*.tmp"
                                               << "Invalid characters in search pattern";
        QTest::newRow("blank mask") << "   "
                                    << "Invalid characters in search pattern";
        QTest::newRow("invalid set") << "*[a"
                                     << "Invalid mask: a set is not closed";
    }
    void errorsStopThePreview() {
        QFETCH(QString, mask);
        QFETCH(QString, error);
        PlainDir dir;
        makeTree(dir.path(), {"a.txt"});
        const PreviewResult r = previewTarget(dir.path(), mask);
        QCOMPARE(r.kind, PreviewResult::Kind::Error);
        QCOMPARE(r.error, error);
    }

    void tooLongPathStopsThePreview() {
        PlainDir dir;
        QString longPath = dir.path();
        while (longPath.size() < 4200)
            longPath += "/.";
        const PreviewResult r = previewTarget(longPath, "*.txt");
        QCOMPARE(r.kind, PreviewResult::Kind::Error);
        QCOMPARE(r.error, QStringLiteral("The specified path is too long"));
    }

    // Deeper than PATH_MAX, a small stack or a small descriptor limit would let a recursive walk go,
    // or one that keeps a descriptor per level: the walks run on a thread of 256 KiB of stack with 128
    // descriptors for the whole process. (A chain of 100,000 levels is measured in bench/deeptree.sh.)
    void deepTreeIsListed() {
        constexpr int kDepth = 4000;
        PlainDir dir;
        QVERIFY(testsupport::makeDeepTree(dir.path(), kDepth, "bottom.log"));
        struct rlimit files {};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const struct rlimit limited { 128, files.rlim_max };
        PreviewResult r;
        QStringList folders;
        QThread* walk = QThread::create([&] {
            r = previewTarget(dir.path(), "*.log");
            collectSubfolders(dir.path(), WalkDepth::AllLevels, folders);
        });
        walk->setStackSize(256 * 1024);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limited) == 0);
        walk->start();
        walk->wait();
        delete walk;
        ::setrlimit(RLIMIT_NOFILE, &files);
        testsupport::removeDeepTree(dir.filePath("d"));
        QVERIFY(!QFileInfo::exists(dir.filePath("d")));
        QCOMPARE(r.kind, PreviewResult::Kind::Lines);
        QCOMPARE(r.lines.size(), 1);
        QString expected = dir.path();
        for (int i = 0; i < kDepth; ++i)
            expected += QStringLiteral("/d");
        QCOMPARE(r.lines.at(0), expected + QStringLiteral("/bottom.log"));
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
        testsupport::BindMount bind(other.path(), dir.filePath("sub/mnt"));
        QVERIFY(bind.ok());
        makeTree(dir.filePath("sub/mnt"), {"c.log", "inside/"});
        QStringList listed = previewTarget(dir.path(), "*.log").lines.toStringList();
        listed.sort();
        QCOMPARE(listed, (QStringList{dir.filePath("a.log"), dir.filePath("sub/b.log")}));
        QStringList folders;
        collectSubfolders(dir.path(), WalkDepth::AllLevels, folders);
        folders.sort();
        QCOMPARE(folders, (QStringList{dir.path() + "/", dir.filePath("sub/")}));
    }

    // Where preview and job agree, the preview's lines are exactly what a permanent job deletes.
    void previewMatchesTheJob_data() {
        QTest::addColumn<QString>("mask");
        QTest::newRow("*.pdf") << "*.pdf";
        QTest::newRow("*") << "*";
        QTest::newRow("*.*") << "*.*";
        QTest::newRow("report*.pdf") << "report*.pdf";
        QTest::newRow("*.[lL]og") << "*.[lL]og";
    }
    void previewMatchesTheJob() {
        QFETCH(QString, mask);
        PlainDir dir;
        makeTree(dir.path(), {"x.pdf", "report1.pdf", "noext", "a.log", "b.Log", "sub/y.PDF", "sub/readme",
                              "sub/deep/z.pdf", "sub/deep/w.txt", ".hidden.pdf", "empty/"});
        QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("link.pdf")));
        const QStringList before = testsupport::listTree(dir.path());
        const QStringList listed = previewTarget(dir.path(), mask).lines.toStringList();
        platform::Trash trash;
        DeletionEngine engine(trash);
        QCOMPARE(engine.process(Target{dir.path(), mask}, DeletionMode::Permanent).kind,
                 OutcomeKind::Deleted);
        const QStringList after = testsupport::listTree(dir.path());
        QStringList deleted;
        for (const QString& p : before)
            if (!after.contains(p))
                deleted << dir.filePath(p);
        QStringList sortedListed = listed;
        sortedListed.sort();
        deleted.sort();
        QCOMPARE(sortedListed, deleted);
    }

    void listAllAndListSelected() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->listAll(); // empty list: an empty window
        QCOMPARE(openLists().size(), 1);
        QCOMPARE(openLists().first()->lines(), QStringList{});
        QCOMPARE(openLists().first()->windowTitle(), QStringLiteral("List"));
        closeLists();

        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt", "f/b.doc", "g.txt"});
        app.form->addTarget(dir.filePath("f"), "*.txt");
        app.form->addTarget("%TEMP%/x", "*.txt");
        app.form->addTarget(dir.filePath("g.txt"), "");
        app.form->listView()->clearSelection();
        app.form->listSelected(); // nothing selected: nothing at all
        QCOMPARE(openLists().size(), 0);

        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->listAll();
        QCOMPARE(message, QStringLiteral("Directory not found!\n\n%TEMP%/x"));
        app.form->listView()->selectRow(2);
        app.form->listSelected();
        QCOMPARE(openLists().size(), 2);
        QSet<QStringList> contents;
        for (PreviewWindow* l : openLists())
            contents << l->lines();
        QVERIFY(contents.contains(QStringList{dir.filePath("f/a.txt"), dir.filePath("g.txt")}));
        QVERIFY(contents.contains(QStringList{dir.filePath("g.txt")}));
        // Each says how much it lists: the files are named by their content, f/a.txt and g.txt.
        for (PreviewWindow* l : openLists())
            QTRY_COMPARE(l->summary(), l->lines().size() == 2
                                           ? QStringLiteral("Files: 2, folders: 0, total size: 12 bytes")
                                           : QStringLiteral("Files: 1, folders: 0, total size: 5 bytes"));

        PreviewWindow* list = openLists().first();
        list->listBox()->selectAll();
        list->copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), list->lines().join("\r\n") + "\r\n");
        QGuiApplication::clipboard()->clear();
        list->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(list));
        QTest::keyClick(list->listBox(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), list->lines().join("\r\n") + "\r\n");
    }

    // While the walk runs, nothing changes the list, and a warning about one target stands alone on the
    // screen while the walk waits; the rest of the targets are listed after it.
    void listCommandsWaitForThePreview() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt", "f/b.txt"});
        app.form->addTarget(dir.filePath("missing"), "*");
        app.form->addTarget(dir.filePath("f"), "*.txt");
        app.form->listView()->selectAll();
        bool looked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "messageDialog")
                return;
            poll.stop();
            // Longer than the progress dialog's own timer: it must not come up over the warning.
            QTest::qWait(4500);
            auto* progress = app.form->findChild<QProgressDialog*>("listingProgress");
            QVERIFY(progress && !progress->isVisible());
            QVERIFY(!app.form->listView()->isEnabled());
            QVERIFY(!app.form->action(Command::LoadOperationFile)->isEnabled());
#if SWEEPFOLD_ONLINE
            // The update check has ended meanwhile (nothing answers in tests): its entry waits too.
            QVERIFY(app.form->updateCheckDone());
            QVERIFY(!app.form->action(Command::UpdateNotifications)->isEnabled());
#endif
            QTest::keyClick(app.form->listView(), Qt::Key_Delete);
            QCOMPARE(app.form->model().targets().size(), 2);
            // Rows taken away by other means do not reach the walk: it has its own copy.
            app.form->model().clear();
            looked = true;
            box->findChild<QPushButton*>("OK")->click();
        });
        poll.start(10);
        PreviewWindow* list = app.form->previewTargets(app.form->model().targets());
        QVERIFY(looked);
        QVERIFY(list);
        QStringList lines = list->lines();
        lines.sort();
        QCOMPARE(lines, (QStringList{dir.filePath("f/a.txt"), dir.filePath("f/b.txt")}));
        QVERIFY(app.form->listView()->isEnabled());
        QVERIFY(app.form->action(Command::LoadOperationFile)->isEnabled());
#if SWEEPFOLD_ONLINE
        QVERIFY(app.form->action(Command::UpdateNotifications)->isEnabled());
#endif
        QVERIFY(!QApplication::overrideCursor());
    }

    void errorShowsAMessageAndNoWindow() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        PlainDir dir;
        makeTree(dir.path(), {"a.txt"});
        app.form->addTarget(dir.path(), "*[a");
        QString message;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!testsupport::messageBoxText(box).isNull()) {
                message = testsupport::messageBoxText(box);
                box->close();
            }
        });
        poll.start(10);
        QVERIFY(!app.form->previewTargets(app.form->model().targets()));
        QCOMPARE(message, QStringLiteral("Invalid mask: a set is not closed"));
        QCOMPARE(openLists().size(), 0);
    }

    void editWindow_data() {
        QTest::addColumn<QString>("kind"); // folder, file, missing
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
        app.form->addTarget(dir.filePath("other"), "");
        const QString path = dir.filePath(kind == "folder" ? "data"
                                          : kind == "file" ? "file.txt"
                                                           : "missing");
        app.form->addTarget(path, "*.tmp");
        EditTargetsDialog edit(app.form->model(), {1}, app.form.get());
        edit.loadSelection();
        edit.show();
        QCOMPARE(edit.windowTitle(), QStringLiteral("Edit"));
        QCOMPARE(edit.pathField()->text(), path);
        QVERIFY(edit.pathField()->isEnabled());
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
        QTest::keyClick(edit.focusWidget(), Qt::Key_Return); // Enter saves
        QCOMPARE(edit.result(), int(QDialog::Accepted));
        QCOMPARE(app.rows().at(1), row.arg(dir.path()));
        QCOMPARE(app.rows().at(0), dir.filePath("other") + "|");
    }

    void enterOnFocusedCancelSavesNothing() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->addTarget("/srv/data", "*.tmp");
        EditTargetsDialog edit(app.form->model(), {0}, app.form.get());
        edit.loadSelection();
        edit.show();
        QVERIFY(QTest::qWaitForWindowActive(&edit));
        edit.maskField()->setText("*.log");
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
        QTest::newRow("NUL in the path") << QStringLiteral("/tmp/a") + QChar(0) << "";
        QTest::newRow("line break in the mask") << "/tmp/a"
                                                << "*.x\n*.y";
    }
    void editRefusesWhatCanBeNoTarget() {
        QFETCH(QString, path);
        QFETCH(QString, mask);
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->addTarget("/tmp/missing-folder", "*.tmp");
        EditTargetsDialog edit(app.form->model(), {0}, app.form.get());
        edit.loadSelection();
        edit.pathField()->setText(path);
        edit.maskField()->setText(mask);
        edit.save();
        QCOMPARE(edit.result(), int(QDialog::Rejected));
        QCOMPARE(app.rows(), QStringList{"/tmp/missing-folder|*.tmp"});
    }

    void editSeveralTargets() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->addTarget("/a", "*.x");
        app.form->addTarget("/b", "");
        app.form->addTarget("/c", "*.y");
        app.form->addTarget("/d", "*.z");
        EditTargetsDialog edit(app.form->model(), {0, 2, 3}, app.form.get());
        edit.loadSelection();
        edit.show();
        QCOMPARE(edit.pathField()->text(), QStringLiteral("3 items"));
        QVERIFY(!edit.pathField()->isEnabled());
        QCOMPARE(edit.maskField()->text(), QStringLiteral("*.x"));
        edit.maskField()->setText("*.new");
        edit.save();
        QCOMPARE(app.rows(), (QStringList{"/a|*.new", "/b|", "/c|*.new", "/d|*.new"}));

        EditTargetsDialog cancel(app.form->model(), {1}, app.form.get());
        cancel.loadSelection();
        cancel.show();
        cancel.maskField()->setText("*.changed");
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
        app.form->addTarget("/a", "");
        app.form->listView()->clearSelection();
        QString message;
        testsupport::answerNextDialog("OK", &message);
        if (way == "button")
            app.form->findChild<QPushButton*>("Edit")->click();
        else if (way == "double-click")
            emit app.form->listView()->editRequested();
        else
            app.form->action(Command::EditTarget)->trigger();
        QTRY_COMPARE(message, QStringLiteral("No Item Selected!"));
    }
};

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
