/*
 * Sends targets out through the main window to CSV lists, text lists, operation files and the
 * clipboard, brings them back, and compares the rows as "path|mask". Each test starts an App of
 * its own through startEmpty, and most round trips load into a second App, so that what is
 * compared can come from the file alone. A command that opens a dialog does not return until it is
 * closed, so the answer is queued before the command is called. The files lie mostly in one folder
 * shared by the tests, which write what they read.
 */
#include "appfixture.h"
#include "listfiles.h"

#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>

using namespace sweepfold;
using testsupport::App;
using testsupport::readFile;
using testsupport::writeFile;

// Target-list files, the clipboard and operation files, through the main window's commands.
class TstListFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Not emptied between rows or tests: names such as list.csv are written again by several rows.
    // The names beginning with "missing" must stay unused elsewhere.
    QTemporaryDir m_files;

    // A window whose list separator is forced, with an empty list.
    static void startEmpty(App& app, QChar separator = u',') {
        // Starts without remembered targets. The separator is set after the start, on the window's
        // own list, so that no result hangs on the locale of the machine.
        app.start("[Settings]\nRemember=0\n", {});
        app.form->targetList().setSeparator(separator);
    }

  private slots:
    void initTestCase() { testsupport::useTemporaryHome(m_home); }

    // Both fields of a CSV line are quoted, so that the line reads the same whatever separator the
    // reader's locale has: a list saved under a semicolon locale loads under a comma one and back.
    void savedListsReadBack_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("separators"); // the writer's, then the reader's
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("loaded");
        // The quotes keep the comma in "/B,C" from splitting the path, and an empty mask is
        // written as an empty quoted field, so it comes back empty.
        QTest::newRow("csv") << "list.csv"
                             << ",," << QByteArray("\"/A\",\"*.txt\"\r\n\"/B,C\",\"\"\r\n")
                             << QStringList{"/A|*.txt", "/B,C|"};
        // A text list holds paths alone. Both targets come back with *.*, whether they had a mask
        // before or not.
        QTest::newRow("text") << "list.txt"
                              << ",," << QByteArray("/A\r\n/B,C\r\n") << QStringList{"/A|*.*", "/B,C|*.*"};
        // The suffix decides the format without regard to case.
        QTest::newRow("capital CSV") << "LIST.CSV"
                                     << ",," << QByteArray("\"/A\",\"*.txt\"\r\n\"/B,C\",\"\"\r\n")
                                     << QStringList{"/A|*.txt", "/B,C|"};
        QTest::newRow("written with ;, read with ,")
            << "list.csv"
            << ";," << QByteArray("\"/A\";\"*.txt\"\r\n\"/B,C\";\"\"\r\n")
            << QStringList{"/A|*.txt", "/B,C|"};
        QTest::newRow("written with ,, read with ;")
            << "list.csv"
            << ",;" << QByteArray("\"/A\",\"*.txt\"\r\n\"/B,C\",\"\"\r\n")
            << QStringList{"/A|*.txt", "/B,C|"};
    }
    void savedListsReadBack() {
        QFETCH(QString, name);
        QFETCH(QString, separators);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, loaded);
        App app;
        startEmpty(app, separators.at(0));
        app.form->targetList().addTarget("/A", "*.txt");
        app.form->targetList().addTarget("/B,C", "");
        const QString path = m_files.filePath(name);
        QVERIFY(app.form->saveTargetList(path));
        QCOMPARE(readFile(path), bytes);
        // Emptied first, so that the rows compared below come from the file.
        app.form->removeAll();
        app.form->targetList().setSeparator(separators.at(1));
        QVERIFY(app.form->targetList().loadListFile(path));
        QCOMPARE(app.rows(), loaded);
        QVERIFY(app.form->targetList().loadListFile(path)); // twice: nothing new
        QCOMPARE(app.rows(), loaded);
    }

    // Save As: a name typed without a suffix takes the one of the filter shown; a text list that would
    // lose masks asks first, and Yes saves the CSV file instead. Load shows every list type at first.
    void saveAsKeepsTheMasks_data() {
        QTest::addColumn<int>("filter"); // 0: CSV, 1: text
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("CSV filter") << 0 << ""
                                    << "cleanup.csv";
        QTest::newRow("text filter, then CSV") << 1 << "Yes"
                                               << "cleanup.csv";
        QTest::newRow("text filter, text kept") << 1 << "No"
                                                << "cleanup.txt";
    }
    void saveAsKeepsTheMasks() {
        QFETCH(int, filter);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        App app;
        startEmpty(app);
        app.form->targetList().addTarget("/build", "*.o");
        QTemporaryDir dir;
        QString asked;
        // Queued before saveTargetListAs, which does not return while its file dialog is open.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // As a user picks a filter: from the keyboard.
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            // One press moves one filter down, so filter 1 takes a single press. Setting the index
            // by code would not emit activated(), which a user's choice does.
            for (int i = 0; i < filter; ++i)
                QTest::keyClick(types, Qt::Key_Down);
            QCOMPARE(types->currentIndex(), filter);
            // The question about the masks comes up after accept, within the same command, so its
            // answer has to be waiting by then.
            if (!answer.isEmpty())
                testsupport::answerNextDialog(answer, &asked);
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(dir.filePath("cleanup"));
            // accept() is protected in QFileDialog, so it is called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        app.form->saveTargetListAs();
        // The folder is new for this row, so the comparison also shows that Yes leaves no text
        // file beside the CSV one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
        if (!answer.isEmpty())
            QCOMPARE(asked, QStringLiteral("Masks are not kept in a text list: save as CSV?"));
        app.form->removeAll();
        QVERIFY(app.form->targetList().loadListFile(dir.filePath(written)));
        // Reading back shows what the choice cost: the CSV file still has *.o, the text file gives
        // *.* instead.
        QCOMPARE(app.rows(), QStringList{written.endsWith(".csv") ? "/build|*.o" : "/build|*.*"});

        QString firstFilter;
        // The second dialog is just looked at and rejected, so nothing is loaded.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            firstFilter = dialog->selectedNameFilter();
            dialog->reject();
        });
        app.form->openTargetList();
        QCOMPARE(firstFilter, QStringLiteral("List File (*.csv *.txt)"));
    }

    void loading_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("csv line with a path only")
            << "a.csv" << QByteArray("/only\n") << "," << QStringList{"/only|"};
        QTest::newRow("utf-8 accents")
            << "a.txt" << QByteArray("/caf\xC3\xA9\n") << "," << QStringList{"/caf\u00e9|*.*"};
        // The byte E9 followed by a line end is not valid UTF-8, so the first line is refused. C3
        // A9 in the second is, and gives an accented e.
        QTest::newRow("a line in another encoding is refused, the others read as they are")
            << "a.txt" << QByteArray("/caf\xE9\r\n/\xC3\xA9t\xC3\xA9\r\n") << ","
            << QStringList{"/\u00e9t\u00e9|*.*"};
        // The length is given because the text holds zero bytes, which would end a plain literal:
        // two bytes for the mark and six characters of two bytes make 14.
        QTest::newRow("utf-16") << "a.csv" << QByteArray("\xFF\xFE/\0x\0,\0*\0\r\0\n\0", 14) << ","
                                << QStringList{"/x|*"};
        // Only the comma splits here. "/p;*.log" stays whole as a path with an empty mask, and
        // "/q,r;*.x" becomes the path "/q" with the mask "r;*.x".
        QTest::newRow("semicolon file under comma")
            << "a.csv" << QByteArray("/p;*.log\n/q,r;*.x\n") << "," << QStringList{"/p;*.log|", "/q|r;*.x"};
        // A text line is a path as it stands: neither the blanks around it nor the quotes are
        // taken off.
        QTest::newRow("text lines taken unchanged")
            << "a.txt" << QByteArray(" \"/x\" \n") << "," << QStringList{" \"/x\" |*.*"};
    }
    void loading() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, separator);
        QFETCH(QStringList, loaded);
        App app;
        startEmpty(app, separator.at(0));
        const QString path = m_files.filePath(name);
        writeFile(path, bytes);
        // A refused line is said, by its number.
        const bool refusing =
            QTest::currentDataTag() ==
            QLatin1String("a line in another encoding is refused, the others read as they are");
        QString message;
        if (refusing)
            testsupport::answerNextDialog("OK", &message);
        // Loading reports success even when a line was refused, because the others were read.
        QVERIFY(app.form->targetList().loadListFile(path));
        QCOMPARE(app.rows(), loaded);
        // Lines are counted from 1, and the byte that could not be read appears as U+FFFD.
        if (refusing)
            QVERIFY2(message.contains("line 1 is not UTF-8: /caf\ufffd"), qPrintable(message));
    }

    // The box names the file and the system's reason; the list and the current operation file stay.
    void unreadableFileChangesNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing list") << "missing.csv"
                                      << "No such file or directory";
        QTest::newRow("missing operation file") << "missing.swpf"
                                                << "No such file or directory";
        // The wording for a folder is left open: an empty reason means just that some text must
        // follow the file name.
        QTest::newRow("folder as operation file") << "folder.swpf"
                                                  << "";
    }
    void unreadableFileChangesNothing() {
        QFETCH(QString, name);
        QFETCH(QString, why);
        App app;
        startEmpty(app);
        app.form->targetList().addTarget("/kept", "");
        QDir().mkpath(m_files.filePath("folder.swpf"));
        QString message;
        testsupport::answerNextDialog("OK", &message);
        const QString path = m_files.filePath(name);
        // The suffix picks the loader, and both must fail with the same opening words.
        QVERIFY(!(name.endsWith(".swpf") ? app.form->loadOperationFile(path)
                                         : app.form->targetList().loadListFile(path)));
        const QString start = "Cannot open file \"" + path + "\". ";
        QVERIFY2(message.startsWith(start) && message.size() > start.size(), qPrintable(message));
        if (!why.isEmpty())
            QCOMPARE(message, start + why);
        QCOMPARE(app.rows(), QStringList{"/kept|"});
        // This command is enabled once an operation file is current, as operationFileLayout shows,
        // so here it proves that the failed load did not become the current file.
        QVERIFY(!app.form->action(Command::ScheduleOperationFile)->isEnabled());
    }

    void clipboard() {
        App app;
        startEmpty(app);
        app.form->targetList().addTarget("/one", "*.x");
        app.form->targetList().addTarget("/two", "");
        app.form->copyAllTargets();
        // The masks are not copied: each path stands on a line of its own, the last one ended as
        // well.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("/one\r\n/two\r\n"));
        app.form->pasteTargets();
        // Pasting the copied paths adds nothing, although "/one" comes back without its mask: a
        // path already in the list is enough to make it known.
        QCOMPARE(app.rows().size(), 2);

        // Both kinds of line end are taken, and the last line needs none.
        QGuiApplication::clipboard()->setText("/a\r\n/b\n/c");
        app.form->pasteTargets();
        QCOMPARE(app.rows(), (QStringList{"/one|*.x", "/two|", "/a|", "/b|", "/c|"}));

        // Files copied in a file manager: text/uri-list, or GNOME's list.
        auto* files = new QMimeData;
        files->setUrls({QUrl::fromLocalFile("/f1"), QUrl::fromLocalFile("/f 2")});
        // The clipboard takes over the QMimeData, so none of these objects is deleted here.
        QGuiApplication::clipboard()->setMimeData(files);
        app.form->pasteTargets();
        // Text that is not the file list itself still comes first.
        auto* both = new QMimeData;
        both->setUrls({QUrl::fromLocalFile("/ignored")});
        both->setText("/typed");
        QGuiApplication::clipboard()->setMimeData(both);
        app.form->pasteTargets();
        auto* gnome = new QMimeData;
        // The first line names the action and is no path. The rest are URLs, so "%20" has to
        // become a blank: "/g 2".
        gnome->setData("x-special/gnome-copied-files", "copy\nfile:///g1\nfile:///g%202");
        QGuiApplication::clipboard()->setMimeData(gnome);
        app.form->pasteTargets();
        // The first five rows were checked above; the order of the others shows that each paste
        // adds at the end.
        QCOMPARE(app.rows().mid(5), (QStringList{"/f1|", "/f 2|", "/typed|", "/g1|", "/g 2|"}));
    }

    void operationFileLayout() {
        App app;
        startEmpty(app);
        app.form->targetList().addTarget("/Logs", "*.log");
        app.form->targetList().addTarget("/Temp", "");
        app.form->targetList().addTarget("/a,b", "*.x");
        app.form->targetList().addTarget("/c,d", "");
        const QString path = m_files.filePath("job.swpf");
        QVERIFY(app.form->saveOperationFile(path));
        // A target without a mask is written bare, even with a comma in its path, while one with a
        // mask has both fields quoted. So "/c,d" reads back as one path and "/a,b" keeps its mask.
        QCOMPARE(readFile(path),
                 QByteArray("\xEF\xBB\xBF[SETTINGS]\r\n[TARGET]\r\n\"/Logs\",\"*.log\"\r\n/Temp\r\n"
                            "\"/a,b\",\"*.x\"\r\n/c,d\r\n"));
        App again;
        startEmpty(again);
        QVERIFY(again.form->loadOperationFile(path));
        QCOMPARE(again.rows(), (QStringList{"/Logs|*.log", "/Temp|", "/a,b|*.x", "/c,d|"}));
        QVERIFY(again.form->loadOperationFile(path)); // all known: nothing added, still the current file
        QCOMPARE(again.rows().size(), 4);
        // Save writes to the file loaded, without a dialog.
        again.form->targetList().addTarget("/New", "");
        again.form->saveCurrentOperationFile();
        // The new target follows the old ones, which shows that the whole list was written to the
        // path loaded before.
        QVERIFY(readFile(path).endsWith("/c,d\r\n/New\r\n"));
        QVERIFY(again.form->action(Command::ScheduleOperationFile)->isEnabled());
    }

    // Every path the list can hold comes back from an operation file as the same target.
    void operationFileRoundTrip_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        // Written bare, such a path would look like the start of a section. Both forms are tried,
        // since a target with a mask is written differently from one without.
        for (const char* section : {"[SOURCE]", "[SETTINGS]", "[TARGET]"}) {
            QTest::addRow("%s as a path", section) << section << "";
            QTest::addRow("%s with a mask", section) << section << "*.x";
        }
        QTest::newRow("No Warning as a path") << "No Warning"
                                              << "";
        // The character is the same as a byte order mark, but here it belongs to the path and must
        // stay.
        QTest::newRow("leading U+FEFF") << QChar(0xFEFF) + QStringLiteral("/a") << "";
        QTest::newRow("separator and quotes") << "/a,\"b\"c"
                                              << "*,\"x";
        QTest::newRow("blanks around") << " /a "
                                       << " ";
    }
    void operationFileRoundTrip() {
        QFETCH(QString, path);
        QFETCH(QString, mask);
        App app;
        startEmpty(app);
        // Put straight into the model, so that odd paths arrive there as they stand. The
        // neighbours show that the one in the middle neither ends the section nor swallows a line.
        app.form->targetList().model().appendRaw({{"/first", ""}, {path, mask}, {"/last", "*.y"}});
        const QString file = m_files.filePath("roundtrip.swpf");
        QVERIFY(app.form->saveOperationFile(file));
        App again;
        startEmpty(again);
        QVERIFY(again.form->loadOperationFile(file));
        // Compares the targets themselves rather than joined rows, so path and mask have to match
        // separately.
        QCOMPARE(again.form->targetList().model().targets().toList(),
                 (QList<Target>{{"/first", ""}, {path, mask}, {"/last", "*.y"}}));
    }

    void listFileKeepsALeadingFeff_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("csv") << "feff.csv";
        QTest::newRow("text") << "feff.txt";
    }
    void listFileKeepsALeadingFeff() {
        QFETCH(QString, name);
        App app;
        startEmpty(app);
        // The first path of the file begins with the character that a reader could take for a byte
        // order mark and drop.
        const QString path = QChar(0xFEFF) + QStringLiteral("/a");
        // A text list gives its paths the mask *.*, so starting with that mask lets one
        // expectation serve both formats.
        app.form->targetList().model().appendRaw({{path, "*.*"}, {"/b", "*.*"}});
        const QString file = m_files.filePath(name);
        QVERIFY(app.form->saveTargetList(file));
        App again;
        startEmpty(again);
        QVERIFY(again.form->targetList().loadListFile(file));
        QCOMPARE(again.form->targetList().model().targets().toList(),
                 (QList<Target>{{path, "*.*"}, {"/b", "*.*"}}));
    }

    void operationFileReading_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("noWarning");
        // Section names are compared with case. The line in small letters is therefore a target,
        // and so is the No Warning after it, which sets nothing.
        QTest::newRow("lower-case section is no section")
            << QByteArray("[TARGET]\n/a\n[settings]\nNo Warning\n/b\n")
            << QStringList{"/a|", "[settings]|", "No Warning|", "/b|"} << false;
        QTest::newRow("only a target section")
            << QByteArray("[TARGET]\r\n/x\r\n") << QStringList{"/x|"} << false;
        // Lines ahead of the first section are dropped, and so is a line in the settings that is
        // not known; No Warning between them still counts.
        QTest::newRow("lines before any section ignored")
            << QByteArray("/before\n[SETTINGS]\nNo Warning\nother\n[TARGET]\n/y\n") << QStringList{"/y|"}
            << true;
        // The line begins with a blank, not a quote, so it is split at the comma and keeps its
        // blanks and quotes, except for the quote that ends the line.
        QTest::newRow("source section ignored") << QByteArray("[SOURCE]\n/s\n[TARGET]\n \"/q\" , \"*.z\"\n")
                                                << QStringList{" \"/q\" | \"*.z"} << false;
    }
    void operationFileReading() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, rows);
        QFETCH(bool, noWarning);
        App app;
        startEmpty(app);
        const QString path = m_files.filePath("read.swpf");
        writeFile(path, bytes);
        QVERIFY(app.form->loadOperationFile(path));
        QCOMPARE(app.rows(), rows);
        // The window keeps the file's No Warning: saved again, the file says it still.
        const QString again = m_files.filePath("again.swpf");
        QVERIFY(app.form->saveOperationFile(again));
        const QByteArray written = readFile(again);
        // Just the part ahead of the targets is searched, since a target may be called No Warning
        // too. The line ends on both sides make sure it is a whole line.
        QCOMPARE(written.left(written.indexOf("[TARGET]")).contains("\r\nNo Warning\r\n"), noWarning);
    }

    void noWarningKeepsDeleteAllSilent() {
        App app;
        startEmpty(app);
        const QString path = m_files.filePath("quiet.swpf");
        // The target section is empty, so there is nothing that deleteAll could remove.
        writeFile(path, "[SETTINGS]\r\nNo Warning\r\n[TARGET]\r\n");
        QVERIFY(app.form->loadOperationFile(path));
        bool dialog = false;
        // Queued before deleteAll: it would run inside a dialog's event loop and see the dialog.
        // Without one it runs in processEvents below, which must come before the check.
        QTimer::singleShot(0, [&] { dialog = QApplication::activeModalWidget() != nullptr; });
        app.form->deleteAll();
        QApplication::processEvents();
        QVERIFY(!dialog);
        // Neither the file for the deletion nor an action may appear: with an empty list the
        // command ends quietly, without starting anything.
        QVERIFY(!QFile::exists(app.program.filePath("delete.txt")));
        QCOMPARE(app.action(), QString());
        // Saved from now on with the setting.
        QVERIFY(app.form->saveOperationFile(path));
        QVERIFY(readFile(path).contains("[SETTINGS]\r\nNo Warning\r\n[TARGET]\r\n"));
    }

    void pathsWithQuotesSurviveOrAreRefused() {
        App app;
        startEmpty(app);
        // Quotes inside a path or a mask have to survive in both forms, the bare line and the
        // quoted pair.
        app.form->targetList().model().appendRaw({{"/say \"hi\" now", ""}, {"/x", "*\"q\"*"}});
        const QString path = m_files.filePath("quotes.swpf");
        QVERIFY(app.form->saveOperationFile(path));
        App again;
        startEmpty(again);
        QVERIFY(again.form->loadOperationFile(path));
        QCOMPARE(again.rows(), (QStringList{"/say \"hi\" now|", "/x|*\"q\"*"}));
        // A path that ends in a quote cannot come back whole: nothing is written.
        app.form->targetList().model().appendRaw({{"/ends\"", ""}});
        QString message;
        testsupport::answerNextDialog("OK", &message);
        // One target that cannot be written refuses the whole file, though the other two are the
        // ones saved above. The message ends with the path at fault.
        QVERIFY(!app.form->saveOperationFile(m_files.filePath("refused.swpf")));
        QVERIFY(message.endsWith("/ends\""));
        QVERIFY(!QFile::exists(m_files.filePath("refused.swpf")));
    }
};

QTEST_MAIN(TstListFiles)
#include "tst_listfiles.moc"
