#include "appfixture.h"
#include "editform.h"
#include "engine.h"
#include "listform.h"
#include "preview.h"
#include "targetlistview.h"
#include "trash.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>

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
    static QList<TFormList*> openLists() {
        QList<TFormList*> lists;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* l = qobject_cast<TFormList*>(w); l && l->isVisible())
                lists << l;
        return lists;
    }
    static void closeLists() {
        for (TFormList* l : openLists())
            l->close();
        QApplication::processEvents();
    }

  private slots:
    void initTestCase() { testsupport::useTemporaryHome(m_home); }
    void cleanup() { closeLists(); }

    void lines() {
        PlainDir dir;
        makeTree(dir.path(), {"a.txt", "b.doc", "sub/c.txt", "sub/deep/d.txt", "readme", "notes.txt"});
        const QStringList walk = filesInWalkOrder(dir.path());
        QStringList txt;
        for (const QString& f : walk)
            if (f.endsWith(".txt"))
                txt << f;
        QCOMPARE(ListeyeEkle(dir.path(), "*.txt").lines.toStringList(), txt);
        // "*.*" takes every name, but a full path without a dot still does not match.
        QStringList dotted;
        for (const QString& f : walk)
            if (f.contains(u'.'))
                dotted << f;
        QVERIFY(!dotted.contains(dir.filePath("readme")));
        QCOMPARE(ListeyeEkle(dir.path(), "*.*").lines.toStringList(), dotted);
        QCOMPARE(ListeyeEkle(dir.path(), "").lines.toStringList(), QStringList{dir.path()});
        QCOMPARE(ListeyeEkle(dir.filePath("b.doc"), "*.pdf").lines.toStringList(),
                 QStringList{dir.filePath("b.doc")});
        QCOMPARE(ListeyeEkle("%TEMP%/x", "*.txt").kind, PreviewResult::Kind::NotFound);
        QCOMPARE(ListeyeEkle("%TEMP%/x", "").lines.toStringList(), QStringList{"%TEMP%/x"});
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
        const PreviewResult r = ListeyeEkle(dir.path(), mask);
        QCOMPARE(r.kind, PreviewResult::Kind::Error);
        QCOMPARE(r.error, error);
    }

    void tooLongPathStopsThePreview() {
        PlainDir dir;
        QString longPath = dir.path();
        while (longPath.size() < 4200)
            longPath += "/.";
        const PreviewResult r = ListeyeEkle(longPath, "*.txt");
        QCOMPARE(r.kind, PreviewResult::Kind::Error);
        QCOMPARE(r.error, QStringLiteral("The specified path is too long"));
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
        const QStringList listed = ListeyeEkle(dir.path(), mask).lines.toStringList();
        platform::Trash trash;
        DeletionEngine engine(trash);
        QCOMPARE(engine.processTarget(dir.path() + "|" + mask, true).color, LogColor::Lime);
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
        app.form->ButtonListAllClick(); // empty list: an empty window
        QCOMPARE(openLists().size(), 1);
        QCOMPARE(openLists().first()->lines(), QStringList{});
        QCOMPARE(openLists().first()->windowTitle(), QStringLiteral("List"));
        closeLists();

        PlainDir dir;
        makeTree(dir.path(), {"f/a.txt", "f/b.doc", "g.txt"});
        app.form->Ekle(dir.filePath("f"), "*.txt");
        app.form->Ekle("%TEMP%/x", "*.txt");
        app.form->Ekle(dir.filePath("g.txt"), "");
        app.form->List1Click(); // nothing selected: nothing at all
        QCOMPARE(openLists().size(), 0);

        QString message;
        testsupport::answerNextDialog("OK", &message);
        app.form->ButtonListAllClick();
        QCOMPARE(message, QStringLiteral("Directory not found!\n\n%TEMP%/x"));
        app.form->listView()->selectRow(2);
        app.form->List1Click();
        QCOMPARE(openLists().size(), 2);
        QSet<QStringList> contents;
        for (TFormList* l : openLists())
            contents << l->lines();
        QVERIFY(contents.contains(QStringList{dir.filePath("f/a.txt"), dir.filePath("g.txt")}));
        QVERIFY(contents.contains(QStringList{dir.filePath("g.txt")}));

        TFormList* list = openLists().first();
        list->listBox()->selectAll();
        list->Copy1Click();
        QCOMPARE(QGuiApplication::clipboard()->text(), list->lines().join("\r\n") + "\r\n");
    }

    void errorShowsAMessageAndNoWindow() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        PlainDir dir;
        makeTree(dir.path(), {"a.txt"});
        app.form->Ekle(dir.path(), "*[a");
        QString message;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->close();
            }
        });
        poll.start(10);
        QVERIFY(!app.form->preview(app.form->model().targets()));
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
        app.form->Ekle(dir.filePath("other"), "");
        const QString path = dir.filePath(kind == "folder" ? "data"
                                          : kind == "file" ? "file.txt"
                                                           : "missing");
        app.form->Ekle(path, "*.tmp");
        TEditWindow edit(app.form->model(), {1}, app.form.get());
        edit.FormCreate();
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
        QTest::keyClick(edit.focusWidget(), Qt::Key_Return); // Enter saves
        QCOMPARE(edit.result(), int(QDialog::Accepted));
        QCOMPARE(app.rows().at(1), row.arg(dir.path()));
        QCOMPARE(app.rows().at(0), dir.filePath("other") + "|");
    }

    void editSeveralTargets() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        app.form->Ekle("/a", "*.x");
        app.form->Ekle("/b", "");
        app.form->Ekle("/c", "*.y");
        app.form->Ekle("/d", "*.z");
        TEditWindow edit(app.form->model(), {0, 2, 3}, app.form.get());
        edit.FormCreate();
        edit.show();
        QCOMPARE(edit.pathField()->text(), QStringLiteral("3 items"));
        QVERIFY(!edit.pathField()->isEnabled());
        QCOMPARE(edit.maskField()->text(), QStringLiteral("*.x"));
        edit.maskField()->setText("*.new");
        edit.BitBtn1Click();
        QCOMPARE(app.rows(), (QStringList{"/a|*.new", "/b|", "/c|*.new", "/d|*.new"}));

        TEditWindow cancel(app.form->model(), {1}, app.form.get());
        cancel.FormCreate();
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
        app.form->Ekle("/a", "");
        QString message;
        testsupport::answerNextDialog("OK", &message);
        if (way == "button")
            app.form->findChild<QPushButton*>("Edit")->click();
        else if (way == "double-click")
            emit app.form->listView()->editRequested();
        else
            app.form->optionAction("Edit...")->trigger();
        QTRY_COMPARE(message, QStringLiteral("No Item Selected!"));
    }
};

QTEST_MAIN(TstPreview)
#include "tst_preview.moc"
