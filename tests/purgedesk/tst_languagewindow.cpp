// The language window on real language folders: the entries and their flags, the translator box, and
// OK, which either just closes or stores the choice and restarts through a script.
#include "languagewindow.h"
#include "settings.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sweepfold;
using testsupport::readFile;
using testsupport::writeFile;

// Each window test makes a Folder first and the window from its context second. Where OK may go
// through to a restart, startScript and quitProgram are replaced, so that no script runs and the
// test program is not ended.
class TstLanguageWindow : public QObject {
    Q_OBJECT

    struct Folder {
        // Has to stay before settings, whose initializer asks it for a path; members are set up in
        // the order they are declared.
        QTemporaryDir dir;
        // Several tests take the absence of this file as proof that nothing was stored, so nothing
        // here may write to it beforehand.
        SettingsIni settings{dir.filePath("settings.ini")};
        // files: name -> content; the window gets the names in this order, as the listing gave them.
        LanguageWindow::Context context(const QList<std::pair<QString, QByteArray>>& files,
                                        const QString& current) {
            QDir().mkpath(dir.filePath("Languages"));
            QStringList names;
            for (const auto& [name, content] : files) {
                writeFile(dir.filePath("Languages/" + name), content);
                names << name;
            }
            // The context points at this Folder's settings, so the Folder must outlive the window.
            // The program path holds a blank and a single quote, so a script that quoted it badly
            // would show.
            return {names,
                    current,
                    dir.filePath("Languages"),
                    dir.path() + "/",
                    "/opt/sweep fold/it's/purgedesk",
                    &settings};
        }
    };

    // Gives each entry as "text:flag", for example "German:de". The flag is worked out from the
    // entry's text, not read from its icon.
    static QStringList entries(const LanguageWindow& w) {
        QStringList out;
        for (int i = 0; i < w.languageBox()->count(); ++i)
            out << w.languageBox()->itemText(i) + u':' + flagImageName(w.languageBox()->itemText(i));
        return out;
    }

    // Answers the restart question, if one comes, and tells whether it came.
    static void answer(const QString& button, bool* asked) {
        // Queued before OK is clicked, so it runs inside the question's event loop, or at the next
        // handling of events when there is no question. It writes through the pointer then, so the
        // caller's flag must still exist.
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            *asked = box && box->objectName() == "messageDialog";
            if (*asked)
                box->findChild<QPushButton*>(button)->click();
        });
    }

  private slots:
    void opening_data() {
        QTest::addColumn<QStringList>("files"); // "name=content"
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("translators");
        QTest::newRow("no language files") << QStringList{} << "" << QStringList{"English:flag"} << "Kestova";
        // The names are split at the commas, trimmed and shown one to a line. The entries are
        // sorted too: French comes before German although it was listed after it.
        QTest::newRow("three translators, blanks around commas")
            << QStringList{"German.lang.txt={INFO:Translated By}Anna ,Bernd,  Carla\n", "French.lang.txt="}
            << "German" << QStringList{"English:flag", "French:fr", "German:de"} << "Anna\nBernd\nCarla";
        // With no such line in the file, the box shows the key itself; the next row has the line
        // with nothing after it and leaves the box empty.
        QTest::newRow("no translator line")
            << QStringList{"Dutch.lang.txt={Cancel}Annuleren\n"} << "Dutch"
            << QStringList{"Dutch:nl", "English:flag"} << "INFO:Translated By";
        QTest::newRow("nothing after the brace")
            << QStringList{"Polish.lang.txt={INFO:Translated By}\n"} << "Polish"
            << QStringList{"English:flag", "Polish:pl"} << "";
        QTest::newRow("a name without .lang.txt is an empty entry")
            << QStringList{"odd.txt=x"} << "" << QStringList{":xx", "English:flag"} << "Kestova";
        // The file adds an entry but does not replace the built-in one, and its translator is not
        // shown.
        QTest::newRow("an English file makes a second English")
            << QStringList{"English.lang.txt={INFO:Translated By}Someone\n"} << ""
            << QStringList{"English:flag", "English:flag"} << "Kestova";
        QTest::newRow("unknown name, sorted without case")
            << QStringList{"klingon.lang.txt=", "Japanese.lang.txt="} << ""
            << QStringList{"English:flag", "Japanese:jp", "klingon:xx"} << "Kestova";
    }
    void opening() {
        QFETCH(QStringList, files);
        QFETCH(QString, current);
        QFETCH(QStringList, entries);
        QFETCH(QString, translators);
        Folder folder;
        QList<std::pair<QString, QByteArray>> list;
        // Cut at the first equals sign; the rest, further equals signs included, is the content.
        // "French.lang.txt=" gives an empty file.
        for (const QString& f : files)
            list.append({f.section(u'=', 0, 0), f.section(u'=', 1).toUtf8()});
        LanguageWindow w(folder.context(list, current));
        // Qualified, because the fetched column of the same name hides the function.
        QCOMPARE(TstLanguageWindow::entries(w), entries);
        QCOMPARE(w.languageBox()->currentText(), current.isEmpty() ? QStringLiteral("English") : current);
        QCOMPARE(w.translatorBox()->toPlainText(), translators);
        QVERIFY(!w.languageBox()->itemIcon(w.languageBox()->currentIndex()).pixmap(21, 16).isNull());
        QVERIFY(w.contributeLink()->toolTip().endsWith("/translation/"));
    }

    void okWithoutAChangeJustCloses() {
        Folder folder;
        LanguageWindow w(folder.context({{"German.lang.txt", ""}}, "German"));
        bool started = false;
        w.startScript = [&](const QString&, const QString&) { return started = true; };
        // Starts as true, so the check below passes just when the queued look has really run and
        // found no question.
        bool asked = true;
        answer("Yes", &asked);
        w.okButton()->click();
        // The answer's queued look at the screen runs now: within a question, had one been asked.
        QCoreApplication::processEvents();
        QVERIFY(!asked);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!started);
        QVERIFY(!QFile::exists(folder.dir.filePath("settings.ini")));
    }

    void noKeepsTheWindowAndAsksAgain() {
        Folder folder;
        // An empty current language stands for English, so choosing German is a change.
        LanguageWindow w(folder.context({{"German.lang.txt", ""}}, ""));
        w.startScript = [](const QString&, const QString&) { return true; };
        w.quitProgram = [] {};
        w.show();
        w.languageBox()->setCurrentText("German");
        // Two rounds, because No must not leave the new choice behind as the current one: the
        // second OK has to ask again.
        for (int round = 0; round < 2; ++round) {
            bool asked = false;
            answer("No", &asked);
            w.okButton()->click();
            QVERIFY(asked);
            QVERIFY(w.isVisible());
        }
        QVERIFY(!QFile::exists(folder.dir.filePath("settings.ini")));
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    void yesStoresTheChoiceAndRestarts() {
        Folder folder;
        LanguageWindow w(folder.context({{"German.lang.txt", ""}}, "German"));
        QString script, where;
        bool quit = false;
        w.startScript = [&](const QString& s, const QString& f) {
            script = s;
            where = f;
            return true;
        };
        w.quitProgram = [&] { quit = true; };
        // No English file was listed, yet the name stored for it follows the same pattern as for
        // the others, "English.lang.txt".
        w.languageBox()->setCurrentText("English");
        bool asked = false;
        answer("Yes", &asked);
        w.okButton()->click();
        QVERIFY(asked);
        QCOMPARE(folder.settings.readString("LanguageFile"), QStringLiteral("English.lang.txt"));
        // The script is written into the program folder given in the context, and that folder is
        // passed on with its trailing slash.
        QCOMPARE(script, folder.dir.filePath("start.sh"));
        QCOMPARE(where, folder.dir.path() + "/");
        QVERIFY(quit);
        QCOMPARE(readFile(script), restartScript("/opt/sweep fold/it's/purgedesk"));
    }

    // The script starts exactly the program named, whatever its path holds.
    void restartScriptQuotesThePath() {
        QTemporaryDir dir;
        // The name holds a blank, both kinds of quote and two forms of command substitution. Were
        // any of it expanded, the shell would look for another program or create the file pwned.
        const QString program = dir.filePath("a b'$(touch pwned)`x`\"c");
        // The program leaves its mark beside itself, found through $0, so the mark also shows that
        // it was started under its full path.
        writeFile(program, "#!/bin/sh\necho started > \"$(dirname \"$0\")/ran\"\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(dir.filePath("start.sh"), restartScript(program));
        QProcess sh;
        // The touch in the name has a relative path, so its file would land here, where the check
        // below looks.
        sh.setWorkingDirectory(dir.path());
        sh.start("/bin/sh", {dir.filePath("start.sh")});
        // The limit has to leave room for the script's own pause of one second.
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(readFile(dir.filePath("ran")), QByteArray("started\n"));
        QVERIFY(!QFile::exists(dir.filePath("pwned")));
        const QByteArray text = readFile(dir.filePath("start.sh"));
        QVERIFY(text.startsWith("#!/bin/sh\n"));
        QVERIFY(text.contains("\nsleep 1\n"));
    }
};

QTEST_MAIN(TstLanguageWindow)
#include "tst_languagewindow.moc"
