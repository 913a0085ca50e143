/*
 * Drives the main window of Sweepfold as a user would, through commands, keys, drops and menus,
 * and checks the rows, captions, dialogs and settings file that result. A typical test makes its
 * own App, hands start() the text of a settings file and of a remembered target list, acts on
 * app.form and compares app.rows() or app.ini(). Work that finishes later is awaited with
 * QTRY_VERIFY or a signal spy, and a modal dialog must have its answer arranged before the call
 * that opens it, since that call returns only once the dialog is closed. The tests share the home
 * folder, the environment and application-wide state such as font and palette, so a test that
 * changes font or palette puts it back through a scope guard.
 */
#include "aboutwindow.h"
#include "accessibility.h"
#include "appfixture.h"
#include "edittargetsdialog.h"
#include "languagewindow.h"
#include "listfiles.h"
#include "mainwindow.h"
#include "previewwindow.h"
#include "targetlistview.h"
#include "testsupport.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sweepfold;
using testsupport::makeTree;
using testsupport::writeFile;

// The main window offscreen, in a portable program folder of its own.
// A caption as it reads, without the marks of its Alt key.
static QString plain(QString caption) {
    // Each ampersand is dropped together with its special meaning and the character after it is
    // kept: "&File" becomes "File", and an escaped "&&" becomes a single "&", so "Dateien &&
    // Ordner" reads "Dateien & Ordner".
    return caption.replace(QRegularExpression("&(.)"), "\\1");
}

// Qt Test runs the private slots as tests in the order they are declared, and a slot ending in
// _data first fills the table of rows for the slot of the same name. A helper that must not run as
// a test therefore has to be static, as start() is, or stand outside the private slots, as
// openUrl() does.
class TstMainWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    using App = testsupport::App;
    // With the default arguments the program starts with neither settings nor a remembered list.
    // Pass show as false to look at the restored geometry and options before the window has been
    // shown; the first show also leads to a write of the placement.
    static void start(App& app, const QByteArray& settings = {}, const QByteArray& job = {},
                      bool show = true) {
        app.start(settings, job, show);
    }
    // Arms the answer for a dialog that has not opened yet, so it has to come before the call that
    // raises it. The message is filled in when the dialog appears, so the string passed here must
    // still be alive then.
    static void answerNextDialog(const QString& button, QString* message = nullptr) {
        testsupport::answerNextDialog(button, message);
    }

  private slots:
    // Qt Test calls this once, before the first test. The order matters: the home folder is in
    // place before TMPDIR is pointed inside it, and every App is started after that.
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        qputenv("TMPDIR", QFile::encodeName(m_home.filePath("tmp")));
        qputenv("LANG", "en_US.UTF-8");
        // LC_ALL and LC_MESSAGES take precedence over LANG. Left over from the caller's shell,
        // either could choose another language, and the tests that compare English captions would
        // fail.
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
        // Setting TMPDIR creates nothing. The folder has to exist because the temporary folders of
        // the later tests are made in it, and the first start lists it as a target.
        QDir().mkpath(m_home.filePath("tmp"));
    }

    void firstStartShowsTheTemporaryFolder() {
        App app;
        start(app);
        // A row reads as path, bar, mask. The temporary folder comes with the mask *.*, whereas a
        // target without a mask ends in a bare bar.
        QCOMPARE(app.rows(), QStringList{m_home.filePath("tmp") + "|*.*"});
        QCOMPARE(app.form->windowTitle(), QStringLiteral("KESTOVA - Sweepfold"));
        QVERIFY(app.form->findChild<QRadioButton*>("recycleRadio")->isChecked());
        // In this desktop's words; the key stays what language files know.
        QCOMPARE(app.form->findChild<QRadioButton*>("recycleRadio")->text().remove(u'&'),
                 QStringLiteral("Move to Trash"));
        QVERIFY(app.form->action(Command::RememberSettings)->isChecked());
        QVERIFY(app.form->action(Command::AskBeforePermanentDelete)->isChecked());
        // The option resolves nothing on Linux, and says so.
        QVERIFY(app.form->action(Command::RecognizeNetworkDrives)->toolTip().contains("mounted folders"));
        // The command is greyed out yet ticked: whether an option is enabled and whether it is on
        // are two separate states, and both are checked.
        QVERIFY(!app.form->action(Command::UpdateNotifications)->isEnabled());
        QVERIFY(app.form->action(Command::UpdateNotifications)->isChecked());
        QCOMPARE(app.form->findChild<QWidget*>("buttonBar")->height(), 30);
        // The first show writes the placement, in the fixed order.
        QTRY_VERIFY(QRegularExpression("Left=-?\\d+\nTop=-?\\d+\nHeight=\\d+\nWidth=\\d+\nWindowState=Normal")
                        .match(app.ini())
                        .hasMatch());
    }

    // The window stays hidden until the stored options and geometry have been compared; only then
    // is it shown, to check the height of the small button bar.
    void rememberedListAndOptions() {
        App app;
        start(app,
              "[Settings]\nLeft=40\nTop=50\nWidth=600\nHeight=400\nStayOnTop=1\nSmallButtons="
              "1\nAutoClosePopup=1\n"
              "EnvironmentVariables=0x1\nNetworkDrives=2\n",
              "\xEF\xBB\xBF/old|\r\n/old|*.x\r\n/plain\r\n/data/|*.log|junk\r\n", false);
        // The list text carries a byte order mark, CRLF line ends and four shapes of line. "/old|"
        // and "/old|*.x" both stay, as the mask is part of the target; "/plain" without a bar gets
        // an empty mask; and "/data/|*.log|junk" loses what follows the second bar, while the
        // slash at the end of its path is kept.
        QCOMPARE(app.rows(), (QStringList{"/old|", "/old|*.x", "/plain|", "/data/|*.log"}));
        QVERIFY(app.form->action(Command::StayOnTop)->isChecked());
        QVERIFY(app.form->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(app.form->action(Command::SmallButtons)->isChecked());
        QVERIFY(app.form->action(Command::AutoClosePopup)->isChecked());
        QVERIFY(app.form->action(Command::RecognizeEnvironmentVariables)->isChecked());
        QVERIFY(!app.form->action(Command::RecognizeNetworkDrives)->isChecked()); // only exactly 1 counts
        QCOMPARE(app.form->pos(), QPoint(40, 50));
        QCOMPARE(app.form->size(), QSize(600, 400));
        app.form->show();
        QCOMPARE(app.form->findChild<QWidget*>("buttonBar")->height(), 26);
    }

    // The settings and the list both hold values that would show if they were applied. With
    // Remember=0 the row "/old|" and the options StayOnTop and SmallButtons are ignored, while
    // Width=620 and the language file still take effect.
    void rememberOffRestoresOnlyPlacementAndLanguage() {
        App app;
        // QFile::copy() does not create the folder it copies into, and the language file must lie
        // in this program folder before start(), which reads the settings that name it.
        QDir().mkpath(app.program.filePath("Languages"));
        QFile::copy(testsupport::binDir() + "/Languages/German.lang.txt",
                    app.program.filePath("Languages/German.lang.txt"));
        start(
            app,
            "[Settings]\nRemember=0\nWidth=620\nStayOnTop=1\nSmallButtons=1\nLanguageFile=German.lang.txt\n",
            "/old|\r\n", false);
        QCOMPARE(app.rows(), QStringList{});
        QVERIFY(!app.form->action(Command::RememberSettings)->isChecked());
        QVERIFY(!app.form->action(Command::StayOnTop)->isChecked());
        QVERIFY(!app.form->action(Command::SmallButtons)->isChecked());
        QCOMPARE(app.form->width(), 620);
        QCOMPARE(app.form->findChild<QPushButton*>("deleteAllButton")->text(),
                 QStringLiteral("ALLE L\u00d6SCHEN"));
    }

    // The expected width is 510 in each row. For Width=50000 that means an impossible width is
    // replaced by the one used when nothing is stored, not cut down to the width of the screen.
    // The row in lower case shows that WindowState is compared exactly, so "maximized" leaves the
    // window normal.
    void placementLimits_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("width");
        QTest::newRow("width larger than the screen")
            << QByteArray("[Settings]\nWidth=50000\n") << false << 510;
        QTest::newRow("Maximized") << QByteArray("[Settings]\nWindowState=Maximized\n") << true << 510;
        QTest::newRow("maximized in lower case")
            << QByteArray("[Settings]\nWindowState=maximized\n") << false << 510;
        // Stored under another resolution or scale: moved (and shrunk) into the screen's work area.
        QTest::newRow("stored beyond the screen")
            << QByteArray("[Settings]\nLeft=5000\nTop=5000\n") << false << 510;
        QTest::newRow("stored near the bottom")
            << QByteArray("[Settings]\nLeft=10\nTop=500\nHeight=455\nWidth=510\n") << false << 510;
        QTest::newRow("stored above and left of the screen")
            << QByteArray("[Settings]\nLeft=-3000\nTop=-3000\n") << false << 510;
    }
    // The window is examined before it is shown, so the result is what the program computed from
    // the settings. A maximized window is checked for its state alone. For the others the whole
    // rectangle must lie in the work area: Top=500 with Height=455 would put the lower edge at
    // 955, so where the work area ends above that, the window has to move up.
    void placementLimits() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, maximized);
        QFETCH(int, width);
        App app;
        start(app, settings, {}, false);
        QCOMPARE(bool(app.form->windowState() & Qt::WindowMaximized), maximized);
        if (!maximized) {
            QCOMPARE(app.form->width(), width);
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            QVERIFY2(area.contains(app.form->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                         .arg(app.form->x())
                                                                         .arg(app.form->y())
                                                                         .arg(app.form->width())
                                                                         .arg(app.form->height())));
        }
    }

    void minimizingWritesNothing() {
        App app;
        start(app);
        QTRY_VERIFY(app.ini().contains("WindowState=Normal"));
        // The copy is taken only after the write of the first show has arrived. Taken earlier,
        // that late write would look like one caused by minimizing.
        const QString before = app.ini();
        app.form->setWindowState(Qt::WindowMinimized);
        // The state change arrives, and any write it asked for has happened once the timer is idle.
        QApplication::processEvents();
        // An idle timer proves something only because the events were processed first: before the
        // state change has been delivered the timer would be idle as well, and the check would
        // pass too soon.
        QTRY_VERIFY(!app.form->findChild<QTimer*>("placementTimer")->isActive());
        QCOMPARE(app.ini(), before);
        app.form->setWindowState(Qt::WindowNoState);
        // The second half shows that writing was held back and not switched off: once the window
        // is normal again, a new size reaches the file.
        app.form->resize(530, 470);
        QTRY_VERIFY(app.ini().contains("Width=530"));
        QVERIFY(app.ini().contains("Height=470"));
    }

    void subfolderCommands() {
        App app;
        start(app, "[Settings]\nRemember=0\n");
        // The tree has three folders at the top (A, B, C) and four below them (A/a1, A/a1/deep,
        // A/a2, B/b1). The expected lists thus hold 3 and 7 folders; file.txt and the link B/back
        // belong in neither.
        QTemporaryDir tree;
        makeTree(tree.path(), {"A/a1/deep/", "A/a2/", "B/b1/", "C/", "file.txt"});
        QVERIFY(QFile::link(tree.path(), tree.filePath("B/back"))); // a link back up: never entered
        // What the file system lists, in its own order, is what the commands add.
        QStringList oneLevel, allLevels;
        // This is the test's own model of the walk. A folder is recorded before its contents are
        // entered, so A comes before A/a1 and A/a1 before A/a1/deep. Entries are left unsorted
        // because the rows are later compared in order; sorting here would break the match on file
        // systems that list names in another order. It is a std::function because the lambda calls
        // itself.
        std::function<void(const QString&, bool)> walk = [&](const QString& dir, bool deep) {
            for (const QString& n : QDir(dir).entryList(
                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Unsorted)) {
                (deep ? allLevels : oneLevel) << dir + u'/' + n;
                if (deep)
                    walk(dir + u'/' + n, true);
            }
        };
        walk(tree.path(), false);
        walk(tree.path(), true);
        // The folders are added after the call has returned, and the signal marks the end. The spy
        // has to exist before the command is given, or an early signal could be missed. One spy
        // serves all four commands, since wait() waits for a further signal each time.
        QSignalSpy added(&app.form->targetList(), &TargetListEditor::subfoldersAdded);
        app.form->targetList().addSubfoldersOf(tree.path());
        QVERIFY(added.wait(10000));
        QStringList expected;
        for (const QString& f : oneLevel)
            expected << f + "|";
        QCOMPARE(app.rows(), expected);
        app.form->removeAll();
        // The slash at the end must not double up in the rows, which read as those of the model
        // walked without it. It does survive in lastFolder(), which is compared with the slash.
        // This command gives its targets the mask *, the one-level command an empty mask.
        app.form->targetList().addAllSubfoldersOf(tree.path() + "/");
        QVERIFY(added.wait(10000));
        expected.clear();
        for (const QString& f : allLevels)
            expected << f + "|*";
        QCOMPARE(app.rows(), expected);
        QCOMPARE(app.form->targetList().lastFolder(), tree.path() + "/");
        // Again: every target is known already.
        app.form->targetList().addAllSubfoldersOf(tree.path());
        // The signal comes even when nothing new was found; otherwise this wait would run into its
        // ten seconds and fail.
        QVERIFY(added.wait(10000));
        QCOMPARE(app.rows(), expected);
        // The same folders without a mask are other targets.
        app.form->targetList().addSubfoldersOf(tree.path());
        QVERIFY(added.wait(10000));
        // The three top folders now stand twice, once with the mask * and once without, after the
        // seven rows from before: ten rows in all. A target counts as known only when path and
        // mask both match.
        for (const QString& f : oneLevel)
            expected << f + "|";
        QCOMPARE(app.rows(), expected);
    }

    // A name that is not valid UTF-8 would come out as its look-alike with U+FFFD, which may name
    // another, real folder: it is listed in a message and never added.
    void undecodableNamesAreRefused() {
        App app;
        start(app, "[Settings]\nRemember=0\n");
        testsupport::PlainDir tree;
        // The tree holds a real folder whose name contains U+FFFD, beside the undecodable one made
        // next. Decoded, the two names look the same, which is just the confusion the test is
        // about.
        makeTree(tree.path(), {"good/", "a\ufffd/"});
        // The folder is made with mkdir() because the lone byte 0xFF is not valid UTF-8 and cannot
        // be written as ordinary text in a QString.
        QVERIFY(::mkdir((QFile::encodeName(tree.path()) + "/a\xff").constData(), 0755) == 0);
        QVERIFY(::mkdir((QFile::encodeName(tree.path()) + "/a\xff/below").constData(), 0755) == 0);
        QString message;
        testsupport::answerNextDialog("OK", &message);
        QSignalSpy added(&app.form->targetList(), &TargetListEditor::subfoldersAdded);
        app.form->targetList().addAllSubfoldersOf(tree.path());
        QVERIFY(added.wait(10000));
        QStringList rows = app.rows();
        // The order in which the file system lists the folders is not fixed, so the rows are
        // sorted before they are compared.
        rows.sort();
        QCOMPARE(rows, (QStringList{tree.filePath("a\ufffd") + "|*", tree.filePath("good") + "|*"}));
        // Only the undecodable folder has a "below" inside it; the real look-alike is empty.
        // Finding this path in the message therefore proves that the refused entries are those of
        // the undecodable folder, and that what lies beneath it is named too.
        QVERIFY2(message.contains(tree.filePath("a\ufffd/below")), qPrintable(message));
        QVERIFY(message.startsWith("A path that is empty or holds NUL, a line break or invalid text"));
    }

    // A folder that cannot be opened adds nothing, and says why rather than nothing at all.
    void subfoldersOfAFolderThatCannotBeOpened() {
        App app;
        start(app, "[Settings]\nRemember=0\n");
        testsupport::PlainDir tree;
        makeTree(tree.path(), {"file.txt"});
        QSignalSpy added(&app.form->targetList(), &TargetListEditor::subfoldersAdded);
        // Both failures go through the same steps: one message made of the path and the system's
        // reason, then the signal, although nothing was added. The text is compared whole, so a
        // further line in the message would fail the test.
        for (const auto& [name, why] :
             {std::pair{"missing", "No such file or directory"}, std::pair{"file.txt", "Not a directory"}}) {
            QString message;
            testsupport::answerNextDialog("OK", &message);
            app.form->targetList().addAllSubfoldersOf(tree.filePath(name));
            QVERIFY(added.wait(10000));
            QCOMPARE(message, tree.filePath(name) + ": " + why);
        }
        QCOMPARE(app.rows(), QStringList{});
    }

    void unreadableFolderIsLeftOut() {
        // Root is needed twice over: to switch to another user, and because permission bits do not
        // stop root itself, so a walk done in this process would enter the closed folder.
        if (!testsupport::isRoot())
            QSKIP("needs root to switch users");
        testsupport::PlainDir tree;
        // The modes set next decide the result. The top folder is opened to everybody, as
        // temporary folders are made for their owner alone, and "closed" is left to its owner, so
        // the other user can see its name but cannot look inside.
        makeTree(tree.path(), {"open/inner/", "closed/hidden/"});
        ::chmod(QFile::encodeName(tree.path()).constData(), 0755);
        ::chmod(QFile::encodeName(tree.filePath("closed")).constData(), 0700);
        QTemporaryDir helperDir;
        ::chmod(QFile::encodeName(helperDir.path()).constData(), 0755);
        // The other user must be able to reach and run the helper. It is copied into a folder
        // opened for that purpose, because the build folder may lie under a path this user cannot
        // enter.
        const QString helper = testsupport::copyProgramTo(testsupport::helperPath(), helperDir.path());
        QByteArray out;
        QCOMPARE(testsupport::runAsNobody(helper, {"walk", tree.path(), "0"}, &out), 0);
        QStringList folders = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
        folders.sort();
        // Three folders come back, each with a slash at its end: the top one, "open" and
        // "open/inner". The closed folder is missing altogether, not merely its contents.
        QCOMPARE(folders,
                 (QStringList{tree.path() + "/", tree.filePath("open/"), tree.filePath("open/inner/")}));
    }

    void dropAndDelete() {
        App app;
        start(app, "[Settings]\nRemember=0\n");
        QTemporaryDir dir;
        makeTree(dir.path(), {"one.txt", "two.txt", "folder/"});
        // A drag or drop event does not own its data, so the test keeps this object alive over all
        // the events that point to it and deletes it afterwards. The files are given as two, one,
        // folder, an order that is not alphabetical, so the rows show that the order of the drop
        // is kept.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(dir.filePath("two.txt")),
                       QUrl::fromLocalFile(dir.filePath("one.txt")),
                       QUrl::fromLocalFile(dir.filePath("folder"))});
        TargetListView* view = app.form->targetList().view();
        // As a file manager's drop arrives: the enter names the target, then the drop. Whatever the
        // source offers, it is told Copy (or Link), never Move: a moved file may be removed there.
        const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
        // Shift is the key by which a user asks for a move, and Move is among the actions offered.
        // The answer has to be Copy all the same.
        QDragEnterEvent enter(QPoint(10, 10), offered, mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(10, 10), offered, mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        // With Link as the only offer the view accepts it as a link. With Move as the only offer,
        // in the next event, there is nothing it may answer, so the drag is refused.
        QDragEnterEvent linkOnly(QPoint(10, 10), Qt::LinkAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &linkOnly);
        QCOMPARE(linkOnly.dropAction(), Qt::LinkAction);
        QDragEnterEvent moveOnly(QPoint(10, 10), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &moveOnly);
        QVERIFY(!moveOnly.isAccepted());
        delete mime;
        QCOMPARE(app.rows(), (QStringList{dir.filePath("two.txt") + "|", dir.filePath("one.txt") + "|",
                                          dir.filePath("folder") + "|"}));
        // A drop with something that is not a local file adds nothing.
        QMimeData web;
        // One web address beside a local file is enough to refuse the whole drop; /tmp/y is not
        // picked out of it. The drop is sent even though the enter was refused, to show that the
        // drop handler checks for itself. The count stays at the three rows from before.
        web.setUrls({QUrl("https://example.invalid/x"), QUrl::fromLocalFile("/tmp/y")});
        QDragEnterEvent webEnter(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &webEnter);
        QVERIFY(!webEnter.isAccepted());
        QDropEvent refused(QPointF(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &refused);
        QCOMPARE(app.rows().size(), 3);

        // Delete takes away the selected row, three becoming two, and Shift+Delete does the same
        // for a full selection. Both only shorten the list.
        view->selectRow(0);
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(app.rows().size(), 2);
        view->selectAll();
        QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(app.rows(), QStringList{});
        app.form->removeAll(); // on an empty list: nothing, no message

        // Paste from the keyboard, both ways the desktop knows.
        view->setFocus();
        // Text on the clipboard is read as a path, and the target gets an empty mask. The second
        // paste adds to the list and does not replace it.
        QGuiApplication::clipboard()->setText(dir.filePath("one.txt"));
        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(app.rows(), QStringList{dir.filePath("one.txt") + "|"});
        QGuiApplication::clipboard()->setText(dir.filePath("two.txt"));
        QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(app.rows().size(), 2);
    }

    // Copy All puts the paths as text and the targets with their masks beside them; Paste takes the
    // targets back whole, so a mask target never comes back as the whole folder.
    void copyAllThenPasteKeepsMasks() {
        App app;
        start(app, "[Settings]\nRemember=0\n");
        app.form->targetList().addTarget("/srv/proj", "*.log");
        // The quotes are the hard case: inside CSV they have to be escaped, and they must come
        // back as they were. The plain text carries them unchanged.
        app.form->targetList().addTarget("/srv/a \"quoted\" name", "");
        app.form->copyAllTargets();
        // The clipboard owns this object and may replace it with the next change, so it is
        // examined at once and not kept.
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->text(), QStringLiteral("/srv/proj\r\n/srv/a \"quoted\" name\r\n"));
        QVERIFY(copied->hasFormat("text/csv"));
        app.form->removeAll();
        QCOMPARE(app.rows(), QStringList{});
        app.form->pasteTargets();
        QCOMPARE(app.rows(), (QStringList{"/srv/proj|*.log", "/srv/a \"quoted\" name|"}));
    }

    // The title names the open operation file; a save says so in the status line.
    void titleAndStatusFollowTheOperationFile() {
        QTemporaryDir dir;
        App app;
        start(app, "[Settings]\nRemember=0\n");
        app.form->targetList().addTarget("/srv/proj", "*.log");
        // The status line and the title both show the name without its folder: "weekly.swpf", not
        // the full path.
        const QString file = dir.filePath("weekly.swpf");
        QVERIFY(app.form->saveOperationFile(file));
        QCOMPARE(app.form->statusBar()->currentMessage(), QStringLiteral("Saved: weekly.swpf"));
        QVERIFY(app.form->loadOperationFile(file));
        QCOMPARE(app.form->windowTitle(), QString("weekly.swpf \u2014 KESTOVA - Sweepfold"));
        // Running as root is said at once, as file managers say it.
        auto* root = app.form->findChild<QLabel*>("rootWarning");
        // The label must exist exactly when the effective user is root, so the test is meaningful
        // under either kind of user.
        QCOMPARE(root != nullptr, ::geteuid() == 0);
        if (root)
            QVERIFY(root->isVisible());
    }

    void environmentSubmenu() {
        QTemporaryDir dir;
        // The variables are set before the program starts, so the submenu finds them however early
        // it is built. They stay set for the rest of the run, and later windows may list this
        // entry too.
        qputenv("SWEEPFOLD_TEST_DIR", QFile::encodeName(dir.path() + "/"));
        qputenv("SWEEPFOLD_TEST_WORD", "not a folder");
        App app;
        start(app, "[Settings]\nRemember=0\n");
        QAction* item = nullptr;
        for (QAction* a : app.form->findChild<QMenu*>("environmentMenu")->actions()) {
            // A variable whose value is not a folder must not appear. The names are matched by
            // their beginning because the caption goes on with the value.
            QVERIFY(!a->text().startsWith("SWEEPFOLD_TEST_WORD"));
            if (a->text().startsWith("SWEEPFOLD_TEST_DIR"))
                item = a;
        }
        QVERIFY(item);
        // The value was set with a slash at its end; both the caption and the row show it without.
        // Triggering the entry twice leaves a single row, since path and mask are the same the
        // second time.
        QCOMPARE(item->text(), "SWEEPFOLD_TEST_DIR= " + dir.path());
        item->trigger();
        item->trigger();
        QCOMPARE(app.rows(), QStringList{dir.path() + "|"});
    }

    void unusablePathsNeverEnterTheList_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown"); // as the message names it
        QTest::newRow("line break") << "/tmp/evil\n/etc"
                                    << "/tmp/evil\\x0a/etc";
        // The NUL is added as a QChar, because a plain C string would end there and the rest of
        // the path would be lost before the test began.
        QTest::newRow("NUL") << QStringLiteral("/tmp/keep") + QChar(0) + QStringLiteral("junk")
                             << "/tmp/keep\\x00junk";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("lone surrogate") << QStringLiteral("/tmp/a") + QChar(0xD800) << "/tmp/a\\xd800";
        // The message shows a long path as its start, an ellipsis and its end. Written out, the
        // path has 505 characters: the slash, 500 x and the four of "\x00". What is shown is 59
        // characters, the ellipsis and 60 more, 120 in all. The end holds "\x00" whole, so
        // unprintable characters are spelled out before the text is cut.
        QTest::newRow("long garbage is cut in the middle")
            << QStringLiteral("/") + QString(500, u'x') + QChar(0)
            << QStringLiteral("/") + QString(58, u'x') + QChar(0x2026) + QString(56, u'x') +
                   QStringLiteral("\\x00");
    }
    // The bad path stands between two good ones: it must neither stop the rest from being added
    // nor take them with it. The message is compared whole, so the good paths must not be named in
    // it; for the empty path nothing follows the blank line.
    void unusablePathsNeverEnterTheList() {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        App app;
        start(app, "[Settings]\nRemember=0\n");
        QString message;
        answerNextDialog("OK", &message);
        app.form->targetList().addPaths({"/tmp/a", path, "/tmp/b"});
        QCOMPARE(app.rows(), (QStringList{"/tmp/a|", "/tmp/b|"}));
        QCOMPARE(message,
                 "A path that is empty or holds NUL, a line break or invalid text cannot be a target:\n\n" +
                     shown);
    }

    // In these rows the command and the key of the settings file are paired by hand. The key is
    // spelled out because it need not match the command: RecognizeNetworkDrives is stored as
    // NetworkDrives.
    void optionsWriteTheirKeys_data() {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("key");
        QTest::newRow("AutoClosePopup") << Command::AutoClosePopup << "AutoClosePopup";
        QTest::newRow("EnvironmentVariables")
            << Command::RecognizeEnvironmentVariables << "EnvironmentVariables";
        QTest::newRow("NetworkDrives") << Command::RecognizeNetworkDrives << "NetworkDrives";
        QTest::newRow("SmallButtons") << Command::SmallButtons << "SmallButtons";
        QTest::newRow("StayOnTop") << Command::StayOnTop << "StayOnTop";
    }
    // A first start leaves these options off, so the first trigger turns one on and writes 1, and
    // the second turns it off and writes 0. The same SettingsIni object reads both values, though
    // it is the window that writes them. Two options also have a visible effect, which has to
    // follow in both directions: a bar height of 26 and then 30, and the flag that keeps the
    // window on top.
    void optionsWriteTheirKeys() {
        QFETCH(Command, command);
        QFETCH(QString, key);
        App app;
        start(app);
        SettingsIni ini(app.program.filePath("settings.ini"));
        QAction* action = app.form->action(command);
        action->trigger();
        QVERIFY(action->isChecked());
        QCOMPARE(ini.readString(key), QStringLiteral("1"));
        if (key == "SmallButtons")
            QCOMPARE(app.form->findChild<QWidget*>("buttonBar")->height(), 26);
        if (key == "StayOnTop")
            QVERIFY(app.form->windowFlags() & Qt::WindowStaysOnTopHint);
        action->trigger();
        QVERIFY(!action->isChecked());
        QCOMPARE(ini.readString(key), QStringLiteral("0"));
        if (key == "SmallButtons")
            QCOMPARE(app.form->findChild<QWidget*>("buttonBar")->height(), 30);
        if (key == "StayOnTop")
            QVERIFY(!(app.form->windowFlags() & Qt::WindowStaysOnTopHint));
    }

    // This option is on after a first start, unlike those in the table above, so the first trigger
    // turns it off. The key Remember is still written then; without that, the next start would not
    // know that it should forget.
    void rememberSettingsWritesTheOppositeState() {
        App app;
        start(app);
        SettingsIni ini(app.program.filePath("settings.ini"));
        QAction* remember = app.form->action(Command::RememberSettings);
        remember->trigger();
        QVERIFY(!remember->isChecked());
        QCOMPARE(ini.readString("Remember"), QStringLiteral("0"));
        remember->trigger();
        QCOMPARE(ini.readString("Remember"), QStringLiteral("1"));
    }

    void resetAnsweredNoKeepsStayOnTop() {
        App app;
        start(app, "[Settings]\nStayOnTop=1\n", "/kept|\r\n");
        QString question;
        answerNextDialog("No", &question);
        app.form->resetToDefaults();
        // Nobody loses a list to a vague question: it says what the restart erases.
        QCOMPARE(question, QStringLiteral("Restart Application?\n\nYour settings and the remembered list of "
                                          "targets will be erased."));
        // The option is looked at in three places, the menu, the window and the file, since a
        // reset begun before the question was answered could have changed one of them. The stored
        // list must still be there as well.
        QVERIFY(app.form->action(Command::StayOnTop)->isChecked());
        QVERIFY(app.form->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(SettingsIni(app.program.filePath("settings.ini")).readString("StayOnTop"),
                 QStringLiteral("1"));
        QVERIFY(QFile::exists(app.program.filePath("delete.txt")));
        // The window still remembers where it stands.
        app.form->resize(app.form->width() + 17, app.form->height());
        app.form->storePlacement();
        QCOMPARE(SettingsIni(app.program.filePath("settings.ini")).readString("Width"),
                 QString::number(app.form->width()));
    }

    void missingWorkerIsReportedOnce_data() {
        QTest::addColumn<QString>("worker"); // what stands at the worker's place
        QTest::newRow("nothing") << "none";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a file that cannot be run") << "plain file";
    }
    // A folder or a file without the right to run counts as no worker at all, so the three rows
    // expect the same text. The window is put together step by step here because the answer must
    // be armed before initialize(), the call that looks for "delete" beside the program path it is
    // given.
    void missingWorkerIsReportedOnce() {
        QFETCH(QString, worker);
        App app;
        if (worker == "folder")
            QVERIFY(QDir().mkpath(app.program.filePath("delete")));
        else if (worker == "plain file")
            writeFile(app.program.filePath("delete"), "#!/bin/sh\n");
        app.form = std::make_unique<MainWindow>();
        app.form->setCommandLine({});
        QString message;
        answerNextDialog("OK", &message);
        app.form->initialize(app.program.filePath("purgedesk"));
        QTRY_VERIFY(!message.isEmpty());
        QCOMPARE(message,
                 QStringLiteral("A required file is missing:\n\ndelete\n\nPlease reinstall the software."));
    }

    // A worker that is there but cannot be started: the user hears of it, and no job is marked as
    // pending.
    void failedWorkerStartIsReported() {
        App app;
        start(app, "[Settings]\nAction=0\n");
        // The file can be run as far as its permissions tell, so a check for a missing worker lets
        // it pass. The start itself fails, because the interpreter named in its first line does
        // not exist.
        writeFile(app.program.filePath("delete"), "#!/nonexistent/interpreter\n");
        QFile::setPermissions(app.program.filePath("delete"), QFile::ReadOwner | QFile::ExeOwner);
        bool reported = false;
        // deleteAll() blocks while its message is open, so the check is queued beforehand and runs
        // from within the event loop. If no dialog appears, the lambda ends early and "reported"
        // stays false, which fails the test below.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            reported = testsupport::messageBoxText(QApplication::activeModalWidget())
                           .contains(app.program.filePath("delete"));
            QApplication::activeModalWidget()->close();
        });
        app.form->deleteAll();
        QVERIFY(reported);
        // Action was 0 at the start and must still be 0: the job must not be recorded as under way
        // when the worker never ran.
        QCOMPARE(app.action(), QStringLiteral("0"));
    }

    // A maximized window has two geometries, and the file has to keep the normal one. If the size
    // of the whole screen were stored on the way, the window could not come back to 40, 50 and 600
    // by 400.
    void placementThroughMaximize() {
        App app;
        start(app, "[Settings]\nLeft=40\nTop=50\nWidth=600\nHeight=400\nWindowState=Maximized\n");
        QVERIFY(app.form->isMaximized());
        QTRY_VERIFY(app.ini().contains("WindowState=Maximized"));
        app.form->showNormal();
        QTRY_VERIFY(app.ini().contains("WindowState=Normal"));
        const SettingsIni ini(app.program.filePath("settings.ini"));
        // The fallback of -1 differs from each expected value, so a missing key fails the test
        // instead of passing by chance.
        QCOMPARE(ini.readInteger("Left", -1), 40);
        QCOMPARE(ini.readInteger("Top", -1), 50);
        QCOMPARE(ini.readInteger("Width", -1), 600);
        QCOMPARE(ini.readInteger("Height", -1), 400);
    }

    void smallButtonsOnAndOffKeepTheWidth() {
        App app;
        start(app);
        const int width = app.form->width();
        // Each trigger is followed by the pending events, so that the new layout takes effect
        // before the next one. A layout that widened the window during the change would then show
        // up in the final width.
        app.form->action(Command::SmallButtons)->trigger();
        QApplication::processEvents();
        app.form->action(Command::SmallButtons)->trigger();
        QApplication::processEvents();
        QCOMPARE(app.form->width(), width);
        // The line end belongs to the search text: without it, a stored width of 5100 would pass
        // for 510.
        QTRY_VERIFY(app.ini().contains(QStringLiteral("Width=%1\n").arg(width)));
    }

    // Every move of a window whose settings cannot be written would otherwise raise one more box.
    void unwritableSettingsAreReportedOnce() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        App app;
        start(app);
        // The first write has to be over before the folder becomes read-only, or its failure would
        // mix with those the loop provokes.
        QTRY_VERIFY(app.ini().contains("WindowState=Normal"));
        testsupport::TmpfsMount mount(app.program.path(), "size=1m,ro");
        QVERIFY(mount.ok());
        int boxes = 0;
        QTimer closer;
        // The timer repeats and also runs in the event loop of an open message box, so it can
        // count and close a box while storePlacement() is still waiting for it. A null text means
        // that there is no message box to close.
        connect(&closer, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!testsupport::messageBoxText(box).isNull()) {
                ++boxes;
                box->close();
            }
        });
        closer.start(10);
        // The widths are 520, 530, 540 and 550, so each step brings a new placement to store. Four
        // failed writes have to lead to one box.
        for (int step = 0; step < 4; ++step) {
            app.form->resize(520 + 10 * step, 470);
            app.form->storePlacement();
        }
        // Each box is shown, and closed, within the write that raised it.
        QCOMPARE(boxes, 1);
    }

    void everyCaptionIsTranslated() {
        App app;
        QDir().mkpath(app.program.filePath("Languages"));
        QFile::copy(testsupport::binDir() + "/Languages/German.lang.txt",
                    app.program.filePath("Languages/German.lang.txt"));
        start(app, "[Settings]\nLanguageFile=German.lang.txt\n");
        int checked = 0;
        // Each action keeps its English text in the property "english", and a caption that still
        // equals it counts as untranslated. The environment submenu is left out, both its entries
        // and the action that opens it: its entries are names of variables, which have no
        // translation.
        for (QMenu* menu : app.form->findChildren<QMenu*>()) {
            if (menu == app.form->findChild<QMenu*>("environmentMenu"))
                continue;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || a->menu() == app.form->findChild<QMenu*>("environmentMenu"))
                    continue;
                QVERIFY2(plain(a->text()) != a->property("english").toString(), qPrintable(a->text()));
                ++checked;
            }
        }
        // Guards the loop above: if the menus could no longer be found, it would check nothing and
        // pass. Lower the number only when commands really go away.
        QVERIFY2(checked >= 29, qPrintable(QString::number(checked)));
        for (auto* b : app.form->findChildren<QPushButton*>())
            QVERIFY2(plain(b->text()) != b->objectName(), qPrintable(b->text()));
        for (auto* b : app.form->findChildren<QToolButton*>())
            if (b->objectName().startsWith("small "))
                QVERIFY2(b->toolTip() != b->objectName().mid(6), qPrintable(b->toolTip()));
        // The headers come from the model and not from a widget, so the searches through menus and
        // buttons above do not reach them.
        QCOMPARE(app.form->targetList().model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Dateien & Ordner"));
        QCOMPARE(app.form->targetList().model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Dateimaske"));
        QCOMPARE(plain(app.form->findChild<QRadioButton*>("permanentRadio")->text()),
                 QStringLiteral("Endg\u00fcltig l\u00f6schen"));
        QCOMPARE(plain(app.form->findChild<QRadioButton*>("recycleRadio")->text()),
                 QStringLiteral("In den Papierkorb verschieben"));
        QCOMPARE(operationFileFilter(), QStringLiteral("Vorgangsdatei (*.swpf);;Alle Dateien (*)"));
        // Qt's own texts (standard buttons, file dialogs) speak the same language.
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm"))
            QSKIP("Qt's German translations are not installed (qt6-translations-l10n)");
        // This comes last because a skip ends the test: without Qt's translation files, the
        // program's own captions have still been checked.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    }

    // Every text the program puts through the translator is in every language it ships, and each of
    // those files loads as itself: a new text cannot ship untranslated.
    void everyTextIsInEveryLanguage() {
        QSet<QString> keys;
        // The texts written into the code...
        // A long text may be split into adjacent literals, which the compiler joins.
        const QRegularExpression call(
            QStringLiteral("\\b(?:translate|warn)\\(((?:\\s*\"(?:[^\"\\\\]|\\\\.)*\")+)"));
        // The expression above captures the whole run of adjacent literals, and this one takes the
        // run apart: translate("One " "two") gives the pieces "One " and "two", joined to the key
        // "One two". Calls that pass a variable have no literal to find; such keys are caught by
        // recording the lookups further down.
        const QRegularExpression piece(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        // The scan covers the .cpp files that lie directly in these four folders. A text in a
        // header or in another folder is checked only if a window looks it up while the recording
        // is on.
        for (const char* folder : {"purgedesk", "delete", "shared", "platform"}) {
            QDirIterator files(QStringLiteral(SWEEPFOLD_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp"});
            while (files.hasNext()) {
                const QString code = QString::fromUtf8(testsupport::readFile(files.next()));
                for (auto m = call.globalMatch(code); m.hasNext();) {
                    QString key;
                    for (auto p = piece.globalMatch(m.next().captured(1)); p.hasNext();)
                        key += p.next().captured(1);
                    // Of the escapes in the source, only the escaped quote is turned back into the
                    // plain character. Others, such as \n, stay in the key as the two characters
                    // that stand in the code.
                    keys.insert(key.replace("\\\"", "\""));
                }
            }
        }
        // If the expression stopped matching, for example after translate() was renamed, there
        // would be next to nothing to check and the test would pass. This floor makes that
        // visible.
        QVERIFY(keys.size() > 40);
        // ...and those the windows look up as they are built (menus, buttons, the language window).
        translator().recordLookups(&keys);
        {
            // Building the windows is what triggers the lookups; the dialogs are never shown. The
            // target is added because the edit dialog is opened on row 0, which has to exist.
            App app;
            start(app);
            app.form->targetList().addTarget("/srv/data", "*.tmp");
            EditTargetsDialog edit(app.form->targetList().model(), {0}, app.form.get());
            edit.loadSelection();
            SettingsIni ini(app.program.filePath("settings.ini"));
            LanguageWindow language({{}, {}, {}, app.program.path() + "/", {}, &ini});
        }
        // The set is a local variable, so the translator must let go of its address before this
        // function returns. The recording is ended ahead of the checks below, since a failing
        // check returns at once.
        translator().recordLookups(nullptr);
        const QStringList shipped =
            QDir(testsupport::binDir() + "/Languages").entryList({"*.lang.txt"}, QDir::Files, QDir::Name);
        QVERIFY(shipped.contains("German.lang.txt"));
        for (const QString& file : shipped) {
            Translator t;
            QVERIFY2(t.loadLanguage(testsupport::binDir(), file, 1033), qPrintable(file));
            // The name a file gives itself must match its file name: German.lang.txt has to report
            // "German".
            QCOMPARE(t.languageName() + ".lang.txt", file);
            QStringList missing;
            // A lookup that finds nothing returns the key itself, so an answer equal to the key is
            // ambiguous. It counts as translated only if the file has a line of its own that says
            // so: with {Start}Start the word is the same in that language, and without such a line
            // it is reported as missing.
            for (const QString& key : std::as_const(keys))
                if (lookupKeyedValue(key, t.languageLines()) == key &&
                    !t.languageLines().contains(u'{' + key + u'}' + key))
                    missing << key;
            missing.sort();
            QVERIFY2(missing.isEmpty(), qPrintable(file + ": " + missing.join(" | ")));
            QVERIFY2(lookupKeyedValue("INFO:Translated By", t.languageLines()) != "INFO:Translated By",
                     qPrintable(file));
        }
    }

    // A build without online code offers none of its commands, and leaves no empty group behind.
    void onlineCommandsFollowTheBuild() {
        App app;
        start(app);
        // The help menu is taken by its place, as the last one in the bar, so a menu added after
        // it would break this test.
        QMenu* help = app.form->menuBar()->actions().last()->menu();
        // Separators are kept as "-" and the list is compared whole, so two separators in a row or
        // one at either end would show. Without the online code, Update Notifications goes
        // together with the separator of its group.
        QStringList captions;
        for (QAction* a : help->actions())
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text().remove(u'&'));
#if SWEEPFOLD_ONLINE
        QCOMPARE(captions, QStringList({"Online Help", "-", "Update Notifications", "-", "Language...",
                                        "Send Feedback...", "About..."}));
#else
        QCOMPARE(captions, QStringList({"Online Help", "-", "Language...", "About..."}));
#endif
    }

    // What a screen reader hears: every control a person can reach in every window has a name.
    void everyControlHasAName_data() {
        // The main window stands here twice because its small buttons are a different set of
        // controls.
        QTest::addColumn<QString>("window");
        for (const char* w : {"main", "main, small buttons", "edit", "list", "language", "about"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void everyControlHasAName() {
        QFETCH(QString, window);
        App app;
        start(app, window == "main, small buttons" ? "[Settings]\nSmallButtons=1\n" : QByteArray());
        SettingsIni ini(app.program.filePath("settings.ini"));
        app.form->targetList().addTarget(m_home.path(), "*.tmp");
        // Declared after app and ini so that it is destroyed before them. The edit dialog has
        // app.form as its parent, which would delete it too if it were still there, and the
        // language window is given the address of ini.
        std::unique_ptr<QWidget> other;
        if (window == "edit") {
            auto* edit = new EditTargetsDialog(app.form->targetList().model(), {0}, app.form.get());
            edit->loadSelection();
            other.reset(edit);
        } else if (window == "list") {
            other.reset(testsupport::previewOf(*app.form, app.form->targetList().model().targets()));
        } else if (window == "language") {
            other = std::make_unique<LanguageWindow>(
                LanguageWindow::Context{{}, {}, {}, app.program.path() + "/", {}, &ini});
        } else if (window == "about") {
            other = std::make_unique<AboutWindow>(app.program.path(), [](QAbstractButton*, QMenu*) {});
        }
        // For the two rows of the main window "other" stays empty, and the window that start() has
        // already shown is examined.
        QWidget* shown = other ? other.get() : app.form.get();
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        const QStringList unnamed = testsupport::unnamedControls(shown);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    // Under a dark palette the Trash and Permanent buttons keep a circle that stands out from the
    // window, with a mark that stands out from the circle; under a light one they are left as they are.
    void modeButtonsUnderADarkPalette_data() {
        QTest::addColumn<QColor>("window");
        QTest::newRow("dark") << QColor(45, 45, 48);
        QTest::newRow("light") << QColor(239, 239, 239);
    }
    void modeButtonsUnderADarkPalette() {
        QFETCH(QColor, window);
        // A failing check returns from the function at once, so the palette is restored by a guard
        // and not by a last line. Otherwise the tests that follow would run under the dark
        // colours.
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        // The desktop's palette, as the program finds it when it starts.
        QPalette theme = before;
        // The line between dark and light is half of the range 0 to 255. The lightness of the dark
        // row's window colour is about 46, that of the light row 239.
        const bool dark = window.lightness() < 128;
        theme.setColor(QPalette::Window, window);
        theme.setColor(QPalette::Base, dark ? QColor(30, 30, 30) : Qt::white);
        theme.setColor(QPalette::WindowText, dark ? QColor(230, 230, 230) : Qt::black);
        theme.setColor(QPalette::Text, dark ? QColor(230, 230, 230) : Qt::black);
        QApplication::setPalette(theme);
        App app;
        start(app, "[Settings]\nRemember=0\n");
        for (const char* name : {"recycleRadio", "permanentRadio"}) {
            // The circle is painted in the button's Base colour and the mark in its Text colour.
            // In the dark row an untouched Base has a lightness of 30, only about 16 from the
            // window, and would miss the required 40. The mark must then differ from the circle by
            // at least 100, so lightening the circle too far fails as well.
            const QPalette p = app.form->findChild<QRadioButton*>(name)->palette();
            const int circle = p.color(QPalette::Base).lightness();
            if (dark) {
                QVERIFY2(std::abs(circle - p.color(QPalette::Window).lightness()) >= 40, name);
                QVERIFY2(std::abs(p.color(QPalette::Text).lightness() - circle) >= 100, name);
            } else {
                QCOMPARE(p.color(QPalette::Base), theme.color(QPalette::Base));
            }
        }
    }

    // Every window the main window opens is its transient child, so that a Wayland compositor (which
    // alone places windows there) puts it over the main window, not anywhere on the screen.
    void dialogsBelongToTheMainWindow_data() {
        QTest::addColumn<Command>("command");
        QTest::newRow("a question") << Command::ResetToDefaults;
        QTest::newRow("Language") << Command::ChooseLanguage;
        QTest::newRow("About") << Command::About;
        QTest::newRow("a warning: Edit with nothing selected") << Command::EditTarget;
    }
    void dialogsBelongToTheMainWindow() {
        QFETCH(Command, command);
        App app;
        start(app, "[Settings]\nRemember=0\n");
        // With an empty list nothing can be selected, which is what the Edit row needs to get a
        // warning and not the edit dialog.
        app.form->removeAll();
        QWindow* parent = nullptr;
        QString name;
        // The trigger below blocks until the dialog is closed, so the inspection is queued first.
        // The native window may come a little later than the widget, hence the wait before its
        // parent is asked for. Only the parent's address is kept, as the dialog is gone by the
        // time it is compared.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            name = dialog->objectName();
            QTRY_VERIFY(dialog->windowHandle());
            parent = dialog->windowHandle()->transientParent();
            dialog->close();
        });
        app.form->action(command)->trigger();
        // The main window has to be shown for this to mean anything, as start() does by default. A
        // window never shown may have no native handle, and two null pointers would compare as
        // equal.
        QVERIFY2(parent == app.form->windowHandle(), qPrintable(name));
    }

    // Enter presses the focused LIST ALL or DELETE ALL and opens the focused row for editing; Escape
    // and Ctrl+W put a List window away.
    void keysPeopleExpect() {
        App app;
        start(app);
        // The list is emptied so that DELETE ALL leads to a warning and never to a job.
        app.form->removeAll();
        app.form->activateWindow();
        // Keyboard focus needs an active window. Without this wait, the key could arrive before
        // the button has the focus.
        QVERIFY(QTest::qWaitForWindowActive(app.form.get()));
        auto* deleteAll = app.form->findChild<QPushButton*>("deleteAllButton");
        deleteAll->setFocus();
        QString warning;
        answerNextDialog("OK", &warning);
        QTest::keyClick(deleteAll, Qt::Key_Return);
        QCOMPARE(warning, QStringLiteral("Please add target folders!"));

        app.form->targetList().addTarget(m_home.path(), "*.none");
        // Closed windows may live on, hidden, for a while, so only visible ones count as open.
        auto openLists = [] {
            QList<PreviewWindow*> lists;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* l = qobject_cast<PreviewWindow*>(w); l && l->isVisible())
                    lists << l;
            return lists;
        };
        // The whole round is made once for each closing key. The button is pressed with Enter of
        // the number pad here and with Return above, so both keys are covered. The closing key is
        // sent to the list inside the window, where the focus would be in use.
        for (const QKeySequence& close : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* listAll = app.form->findChild<QPushButton*>("listAllButton");
            listAll->setFocus();
            QTest::keyClick(listAll, Qt::Key_Enter);
            QTRY_COMPARE(openLists().size(), 1);
            PreviewWindow* list = openLists().first();
            list->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(list));
            list->listBox()->setFocus();
            QTest::keySequence(list->listBox(), close);
            QTRY_VERIFY2(openLists().isEmpty(), qPrintable(close.toString()));
        }

        QString opened;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            opened = QApplication::activeModalWidget()->objectName();
            QApplication::activeModalWidget()->close();
        });
        app.form->targetList().view()->setFocus();
        // Return opens the current row, so a current index has to be set; focus in the list alone
        // does not name one.
        app.form->targetList().view()->setCurrentIndex(app.form->targetList().model().index(0, 0));
        QTest::keyClick(app.form->targetList().view(), Qt::Key_Return);
        QCOMPARE(opened, QStringLiteral("editTargetsDialog"));
    }

    // A target added to a long list is selected and scrolled into view, never appended out of sight.
    void newTargetIsSelectedAndShown() {
        App app;
        start(app);
        // With 300 rows the list is much longer than the view, and after the jump to the top its
        // end is out of sight. The row added next can then be visible only if the view scrolled to
        // it.
        for (int i = 0; i < 300; ++i)
            app.form->targetList().addTarget(QStringLiteral("/srv/item%1").arg(i), QString());
        app.form->targetList().view()->scrollToTop();
        app.form->targetList().addTarget("/srv/new", "*.log");
        const int last = app.form->targetList().model().rowCount() - 1;
        QCOMPARE(app.form->targetList().view()->selectionModel()->selectedRows(),
                 QModelIndexList{app.form->targetList().model().index(last, 0)});
        // The scrolling may come after the layout has settled, so the position is polled. A row
        // that shows in part is enough.
        QTRY_VERIFY(app.form->targetList().view()->viewport()->rect().intersects(
            app.form->targetList().view()->visualRect(app.form->targetList().model().index(last, 0))));
    }

    // The main, edit, language and About windows show every caption whole at a larger font in every
    // shipped language, and a file target, which has neither mask nor hint, takes no more room than
    // its path.
    void windowsFitTheirText_data() {
        QTest::addColumn<QString>("language");
        const QStringList shipped =
            QDir(testsupport::binDir() + "/Languages").entryList({"*.lang.txt"}, QDir::Files, QDir::Name);
        // A wrong folder would yield no files, and the table would shrink to English without a
        // word. This floor prevents that.
        QVERIFY(shipped.size() >= 12);
        QTest::newRow("English") << QString();
        // The row keeps the bare name, "German" for German.lang.txt, because the language window
        // below wants the name while the settings want the file.
        for (const QString& file : shipped)
            QTest::newRow(qPrintable(file)) << file.chopped(int(qstrlen(".lang.txt")));
    }
    void windowsFitTheirText() {
        QFETCH(QString, language);
        const QFont before = QApplication::font();
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont larger = before;
        larger.setPointSize(12);
        // The font is set before the program starts, so the windows are laid out with it from the
        // beginning.
        QApplication::setFont(larger);
        App app;
        if (!language.isEmpty()) {
            QDir().mkpath(app.program.filePath("Languages"));
            QFile::copy(testsupport::binDir() + "/Languages/" + language + ".lang.txt",
                        app.program.filePath("Languages/" + language + ".lang.txt"));
        }
        start(app, language.isEmpty() ? QByteArray()
                                      : "[Settings]\nLanguageFile=" + language.toUtf8() + ".lang.txt\n");
        const QString file = m_home.filePath("plain.txt");
        writeFile(file, "x");
        app.form->targetList().addTarget(m_home.path(), "*.tmp");
        app.form->targetList().addTarget(file, QString());
        // The two targets were just added at the end, so the folder is the last row but one and
        // the file is the row after it. Counting from the end keeps this right whatever the list
        // held at the start.
        const int folderRow = app.form->targetList().model().rowCount() - 2;
        EditTargetsDialog folder(app.form->targetList().model(), {folderRow}, app.form.get());
        folder.loadSelection();
        SettingsIni ini(app.program.filePath("settings.ini"));
        LanguageWindow choice({{}, language, {}, app.program.path() + "/", {}, &ini});
        AboutWindow about(app.program.path(), [](QAbstractButton*, QMenu*) {});
        for (QWidget* window : {static_cast<QWidget*>(app.form.get()), static_cast<QWidget*>(&folder),
                                static_cast<QWidget*>(&choice), static_cast<QWidget*>(&about)}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // Clipping can be judged only after the window has its final layout, hence the wait
            // for it to appear.
            const QStringList clipped = testsupport::clippedCaptions(window);
            QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(" | ")));
        }
        EditTargetsDialog single(app.form->targetList().model(), {folderRow + 1}, app.form.get());
        single.loadSelection();
        // The dialog for the file has to be more than 50 pixels lower than the one for the folder:
        // beside a height of 300 it must stay under 250. Hiding the mask and the hint but keeping
        // their space would fail here.
        QVERIFY(single.height() < folder.height() - 50);
    }

    // Every command within reach of the keyboard, in every language: the menu bar, the buttons and the
    // choice of how to delete share one set of Alt keys, each menu has its own. Captions without a
    // letter Alt can type take the English caption's letter in brackets, as desktops write it.
    void keyboardAccess_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "";
        for (const char* language : {"German", "Russian", "Japanese", "ChineseSimplified", "Korean"})
            QTest::newRow(language) << QString::fromLatin1(language) + ".lang.txt";
    }
    void keyboardAccess() {
        QFETCH(QString, language);
        App app;
        if (!language.isEmpty()) {
            QDir().mkpath(app.program.filePath("Languages"));
            QFile::copy(testsupport::binDir() + "/Languages/" + language,
                        app.program.filePath("Languages/" + language));
        }
        start(app,
              language.isEmpty() ? QByteArray() : "[Settings]\nLanguageFile=" + language.toUtf8() + "\n");
        // This first group holds the menu titles and the visible buttons with a text, since Alt
        // reaches all of them from the same window. DELETE ALL is left out because it has no Alt
        // key on purpose, as checked further down.
        QStringList window;
        for (QAction* a : app.form->menuBar()->actions())
            window << a->text();
        for (auto* b : app.form->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->objectName() != "deleteAllButton" && !b->text().isEmpty())
                window << b->text();
        QList<QStringList> groups{window};
        // Each menu becomes a group of its own: its keys count only while it is open, so the same
        // letter may occur again in another menu.
        for (QMenu* menu : app.form->findChildren<QMenu*>()) {
            if (menu == app.form->findChild<QMenu*>("environmentMenu"))
                continue;
            QStringList captions;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    captions << a->text();
            groups << captions;
        }
        for (const QStringList& group : groups) {
            QSet<QChar> keys;
            for (const QString& caption : group) {
                // Looks for an ampersand followed by something other than another ampersand, as a
                // doubled one stands for the character itself. The character after it is the Alt
                // key.
                const qsizetype amp = caption.indexOf(QRegularExpression("&[^&]"));
                QVERIFY2(amp >= 0, qPrintable(caption));
                // From U+2E80 on come the East Asian scripts, which are entered through an input
                // method and cannot be typed with Alt. Cyrillic lies below that limit, so Russian
                // captions may use their own letters.
                QVERIFY2(caption[amp + 1].unicode() < 0x2E80, qPrintable(caption));
                // Alt does not tell capitals from small letters, so both count as the same key:
                // "&File" and "&find" in one group would clash.
                QVERIFY2(!keys.contains(caption[amp + 1].toLower()), qPrintable(group.join(" | ")));
                keys.insert(caption[amp + 1].toLower());
            }
        }
        if (language == "Japanese.lang.txt")
            QCOMPARE(app.form->menuBar()->actions().at(0)->text().right(4), QStringLiteral("(&F)"));
        if (!language.isEmpty())
            return;
        // From here on the checks depend on English captions or have nothing to do with the
        // language, so they run for the English row alone.
        QCOMPARE(app.form->menuBar()->actions().at(0)->text(), QStringLiteral("&File"));
        // No Alt key starts a job.
        QVERIFY(!app.form->findChild<QPushButton*>("deleteAllButton")->text().contains(u'&'));
        QVERIFY(app.form->action(Command::Exit)->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
        app.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.form.get()));
        // F10 has to move to the first menu, and Escape leaves it again so that the keys that
        // follow reach the list.
        QTest::keyClick(app.form.get(), Qt::Key_F10);
        QTRY_COMPARE(app.form->menuBar()->activeAction(), app.form->menuBar()->actions().at(0));
        QTest::keyClick(app.form->menuBar(), Qt::Key_Escape);
        // Tab leaves the list for the buttons.
        app.form->targetList().view()->setFocus();
        QTest::keyClick(app.form->targetList().view(), Qt::Key_Tab);
        QVERIFY(!app.form->targetList().view()->hasFocus());
    }

    // Without an icon theme the small buttons still tell their commands apart, sharp at 1x and 2x.
    void commandIconsWithoutATheme() {
        // This setting holds for the whole process and is not restored, so the tests after this
        // one run without an icon theme too.
        QIcon::setThemeName(QString());
        App app;
        start(app);
        QSet<QByteArray> seen;
        for (auto* b : app.form->findChildren<QToolButton*>()) {
            if (!b->objectName().startsWith("small "))
                continue;
            // The icon is asked for at both sizes, and each must come back exactly as wide as
            // requested. The 32 pixel images are collected by their pixels: two commands with the
            // same picture would add only one entry to the set, and the count of six below would
            // not be reached.
            for (const int size : {16, 32}) {
                const QImage image = b->icon().pixmap(size, size).toImage();
                QVERIFY2(!image.isNull() && image.width() == size, qPrintable(b->objectName()));
                if (size == 32)
                    seen.insert(
                        QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
            }
        }
        QCOMPARE(seen.size(), 6);
    }

    // Run at 96 dpi, the offscreen screen's, and at 144 (a second run by ctest, tst_mainwindow_144dpi).
    void scaleDimension() {
        App app;
        start(app, {}, {}, false);
        const int dpi = qRound(app.form->screen()->logicalDotsPerInch());
        // The values are scaled by the resolution over 96 and rounded, with halves going up. At
        // 120 dpi the factor is 1.25: 26 becomes 32.5 and so 33, 30 becomes 37.5 and so 38, and
        // 100 becomes 125. At any other resolution the test fails and names it, for want of
        // expected values.
        const QMap<int, QList<int>> expected{{96, {26, 30, 100}}, {144, {39, 45, 150}}, {120, {33, 38, 125}}};
        QVERIFY2(expected.contains(dpi), qPrintable(QString::number(dpi)));
        QCOMPARE((QList<int>{app.form->scaled(26), app.form->scaled(30), app.form->scaled(100)}),
                 expected[dpi]);
    }

    void openFolderLocationBeepsForMissingPaths() {
        App app;
        start(app, "[Settings]\nRemember=0\n");
        m_opened.clear();
        // Qt calls the handler by its name, so openUrl has to remain a slot under just this name.
        // While it is set, local files that would be opened on the desktop end up in m_opened.
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        QTemporaryDir dir;
        makeTree(dir.path(), {"sub/x.txt"});
        // Of the three targets, the file leads to its folder "sub", the missing path to nothing,
        // and the folder "sub" to the one that holds it. Two folders are therefore opened, in the
        // order of the list.
        app.form->targetList().addTarget(dir.filePath("sub/x.txt"), "");
        app.form->targetList().addTarget(dir.filePath("missing"), "");
        app.form->targetList().addTarget(dir.filePath("sub"), "");
        app.form->targetList().view()->selectAll();
        app.form->showInFileManager();
        // The handler is taken away before the comparison, which may return early, so that no
        // later test sends its files here.
        QDesktopServices::unsetUrlHandler("file");
        // Without a file manager on the bus: the folders holding them are opened.
        QCOMPARE(m_opened, (QStringList{dir.filePath("sub"), dir.path()}));
    }

  public slots:
    // Stands outside the private slots because Qt Test would otherwise take it for a test. It
    // notes the local path in the order of the calls and opens nothing.
    void openUrl(const QUrl& url) {
        m_opened.append(url.toLocalFile());
    }

  private:
    // Filled by openUrl() and shared by the whole test object, so a test that reads it has to
    // clear it first.
    QStringList m_opened;
};

// Supplies main() with the application object that the widgets need. The include after it brings
// in the code generated by moc, which is required here because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
