/*
 * Checks the translation of the user interface: loading a language file, choosing one by the
 * system language, looking up texts, and mapping between language identifiers and locale names.
 * Most Translator tests build a temporary program folder with a Languages folder, load from it and
 * look at the path, name or text that results. When nothing can be loaded, the English text itself
 * must come back. The shipped files next to the built programs are used as well. The test of
 * English counts also changes the shared object returned by translator() and has to reset it.
 */
#include "languageid.h"
#include "testsupport.h"
#include "translator.h"

#include <QtTest>

using namespace sweepfold;
using testsupport::writeFile;

class TstTranslator : public QObject {
    Q_OBJECT

    // A program folder with Languages/ holding the given files.
    static void makeLanguages(const QTemporaryDir& program, const QList<QPair<QString, QByteArray>>& files) {
        for (const auto& [name, bytes] : files)
            writeFile(program.filePath("Languages/" + name), bytes);
    }

  private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Which of Qt's own translations go with a language file.
    void localeOfALanguageFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("locale");
        // German.lang.txt is listed under 1031 and 2055. The first line decides, which gives de_DE
        // and not the Swiss locale of 2055.
        QTest::newRow("first line naming it") << "German.lang.txt"
                                              << "de_DE";
        QTest::newRow("name compared without case") << "FRENCH.lang.txt"
                                                    << "fr_FR";
        // The table does list this file, but 99999 stands for no known language, so the result is
        // empty, just as for a file without a line.
        QTest::newRow("unknown identifier") << "Klingon.lang.txt"
                                            << "";
        QTest::newRow("not in the table") << "Italian.lang.txt"
                                          << "";
    }
    void localeOfALanguageFile() {
        QFETCH(QString, file);
        QFETCH(QString, locale);
        // "bad line" has no comma. It has to be skipped without ending the search, or the French
        // line behind it would not be found.
        const QString table = "1033,English.lang.txt\r\n1031,German.lang.txt\r\n2055,German.lang.txt\r\n"
                              "bad line\r\n1036,French.lang.txt\r\n99999,Klingon.lang.txt\r\n";
        QCOMPARE(localeForLanguageFile(table, file), locale);
    }

    void lookups_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain entry") << "Cancel"
                                     << "Abbrechen";
        QTest::newRow("first entry wins") << "Copy"
                                          << "Kopieren";
        QTest::newRow("leading blank kept") << "Deleted"
                                            << " Gel\u00f6scht";
        // The entry {Select All} has nothing behind the brace. An untranslated entry must show the
        // English text and not an empty label.
        QTest::newRow("empty translation falls back") << "Select All"
                                                      << "Select All";
        QTest::newRow("key is case-sensitive") << "cancel"
                                               << "cancel";
        // The file does have this key, but a blank stands before its brace. Only a line that
        // begins with the brace is an entry.
        QTest::newRow("no entry") << "Completed!"
                                  << "Completed!";
        // The caller's joined text, mask included, is looked up as one key. It is not taken apart
        // to find the entry for "Deleted".
        QTest::newRow("joined text is its own key") << "Deleted files using mask *.log"
                                                    << "Maske *.log";
        // The line is {a}b}X. The key a}b finds it, yet the text returned begins after the first
        // closing brace, so the result is b}X and not X.
        QTest::newRow("brace inside the text") << "a}b"
                                               << "b}X";
        // Keys must match in full: {Deleted} is there, but it is no entry for "Delete".
        QTest::newRow("prefix of a longer key") << "Delete"
                                                << "Delete";
    }
    void lookups() {
        QFETCH(QString, english);
        QFETCH(QString, expected);
        QTemporaryDir program;
        makeLanguages(
            program,
            {{"Deutsch.lang.txt",
              "comment line\r\n{Cancel}Abbrechen\r\n{Copy}Kopieren\n{Copy}Zweite\r"
              "{Deleted} Gel\xC3\xB6scht\r\n{Select All}\r\n{Deleted files using mask *.log}Maske *.log\r\n"
              "{a}b}X\r\n {Completed!}Fertig\r\n"}});
        Translator t;
        // The file is named outright, so the language identifier 1033, English, does not influence
        // the choice.
        QVERIFY(t.loadLanguage(program.path(), "Deutsch.lang.txt", 1033));
        QCOMPARE(t.languageName(), QStringLiteral("Deutsch"));
        QCOMPARE(t.languagePath(), program.filePath("Languages/Deutsch.lang.txt"));
        QCOMPARE(t.translate(english), expected);
    }

    // Having no language file to load is not a failure: loadLanguage returns true, the path stays
    // empty and texts stay English. A file that is there but cannot be decoded returns false
    // instead.
    void noLanguageLeavesEnglish_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("no Languages folder") << false << "Deutsch.lang.txt";
        QTest::newRow("chosen file deleted since") << true << "Gone.lang.txt";
        // Deutsch.lang.txt is present and 1031 is German, but without LanguageCodes.csv nothing
        // links the two, so no file is picked by its name.
        QTest::newRow("automatic, no table") << true << "";
        QTest::newRow("blank name is automatic") << true << "  ";
    }
    void noLanguageLeavesEnglish() {
        QFETCH(bool, folder);
        QFETCH(QString, name);
        QTemporaryDir program;
        if (folder)
            makeLanguages(program, {{"Deutsch.lang.txt", "{Cancel}Abbrechen\n"}});
        Translator t;
        QVERIFY(t.loadLanguage(program.path(), name, 1031));
        QVERIFY(t.languagePath().isEmpty());
        QCOMPARE(t.translate("Cancel"), QStringLiteral("Cancel"));
    }

    void fileThatIsNotUtf8LeavesEnglish() {
        QTemporaryDir program;
        // The file name is split because the a after \xA7 would be read as a hexadecimal digit. In
        // the contents the lone E9 is what makes the file invalid as UTF-8.
        makeLanguages(program, {{"Fran\xC3\xA7"
                                 "ais.lang.txt",
                                 "{Cancel}Annuler \xE9\n"}});
        Translator t;
        QVERIFY(!t.loadLanguage(program.path(), QStringLiteral("Fran\u00e7ais.lang.txt"), 1033));
        // The name is set although loading failed, so a name alone does not show that a
        // translation is active; the lines do.
        QCOMPARE(t.languageName(), QStringLiteral("Fran\u00e7ais"));
        QVERIFY(t.languageLines().isEmpty());
        QCOMPARE(t.translate("Cancel"), QStringLiteral("Cancel"));
    }

    void automaticChoice_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<int>("uiLanguage");
        QTest::addColumn<QString>("loaded");
        // Blanks around both columns are ignored and the name is matched without case. The path
        // then carries the spelling found on disk, not the one in the table.
        QTest::newRow("other letter case")
            << QByteArray("1031 , deutsch.LANG.txt \r\n") << 1031 << "Deutsch.lang.txt";
        QTest::newRow("first match wins")
            << QByteArray("1031,Deutsch.lang.txt\n1031,English.lang.txt\n") << 1031 << "Deutsch.lang.txt";
        QTest::newRow("lines without comma ignored")
            << QByteArray("header\n1033,English.lang.txt\n") << 1033 << "English.lang.txt";
        QTest::newRow("no entry for the language") << QByteArray("1033,English.lang.txt\n") << 1036 << "";
        // All that follows the first comma is the file name. No file is called
        // "Deutsch.lang.txt,x", so nothing is loaded.
        QTest::newRow("third column joins the name") << QByteArray("1031,Deutsch.lang.txt,x\n") << 1031 << "";
        // The length is given because the constructor would otherwise stop at the first zero byte:
        // 2 bytes of mark plus 21 characters of 2 bytes make 44. Each character has its own
        // literal, since \0 followed by a digit would be read as a longer octal escape.
        QTest::newRow("utf-16 table") << QByteArray("\xFF\xFE"
                                                    "1\0"
                                                    "0\0"
                                                    "3\0"
                                                    "1\0"
                                                    ",\0"
                                                    "D\0"
                                                    "e\0"
                                                    "u\0"
                                                    "t\0"
                                                    "s\0"
                                                    "c\0"
                                                    "h\0"
                                                    ".\0"
                                                    "l\0"
                                                    "a\0"
                                                    "n\0"
                                                    "g\0"
                                                    ".\0"
                                                    "t\0"
                                                    "x\0"
                                                    "t\0",
                                                    44)
                                      << 1031 << "Deutsch.lang.txt";
    }
    void automaticChoice() {
        QFETCH(QByteArray, table);
        QFETCH(int, uiLanguage);
        QFETCH(QString, loaded);
        QTemporaryDir program;
        makeLanguages(program, {{"Deutsch.lang.txt", "{Cancel}Abbrechen\n"},
                                {"English.lang.txt", "{Cancel}Cancel!\n"},
                                {"LanguageCodes.csv", table}});
        Translator t;
        // The result is not checked, because rows with and without a match share this function.
        // The path tells them apart: it is empty when nothing was chosen.
        t.loadLanguage(program.path(), QString(), uiLanguage);
        QCOMPARE(QFileInfo(t.languagePath()).fileName(), loaded);
    }

    void listsLanguageFilesInAnyCase() {
        QTemporaryDir program;
        // Nodotlang.txt belongs in the list, so the ending that counts is lang.txt, without a dot
        // before it. notes.txt lacks that ending.
        makeLanguages(program, {{"Deutsch.lang.txt", "{Cancel}Abbrechen\n"},
                                {"UPPER.LANG.TXT", "{Cancel}CANCEL\n"},
                                {"Nodotlang.txt", ""},
                                {"notes.txt", ""}});
        // A directory with a fitting name, which must not be listed as a language file.
        QDir().mkpath(program.filePath("Languages/Folder.lang.txt"));
        Translator t;
        t.loadLanguage(program.path(), "UPPER.LANG.TXT", 1033);
        QStringList names = t.languageFileNames();
        // Sorted so that the comparison does not depend on the order in which the files are
        // listed.
        names.sort();
        QCOMPARE(names, (QStringList{"Deutsch.lang.txt", "Nodotlang.txt", "UPPER.LANG.TXT"}));
        // The file is loaded in spite of its upper-case ending, but no display name is derived
        // from it.
        QCOMPARE(t.languageName(), QString());
        QCOMPARE(t.translate("Cancel"), QStringLiteral("CANCEL"));
    }

    void shippedTranslation() {
        Translator t;
        QVERIFY(t.loadLanguage(testsupport::binDir(), "German.lang.txt", 1033));
        QCOMPARE(t.translate("Cancel"), QStringLiteral("Abbrechen"));
        Translator automatic;
        // 3079 is the identifier of Austrian German. The shipped table has to lead it to the
        // German file too.
        automatic.loadLanguage(testsupport::binDir(), QString(), 3079);
        QCOMPARE(automatic.languageName(), QStringLiteral("German"));
    }

    // Counts read right in English, and only there; a number that merely ends in 1 is left alone.
    void countsInEnglish_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one target") << "Moving 1 targets to the Trash."
                                    << "Moving 1 target to the Trash.";
        QTest::newRow("several singulars") << "1 files and 1 folders of 1 targets"
                                           << "1 file and 1 folder of 1 target";
        QTest::newRow("of one") << "stopped after 0 of 1 targets."
                                << "stopped after 0 of 1 target.";
        // A plain search for "1 items", "1 targets" or "1 files" would hit all three counts. What
        // stands before the 1, be it a digit, a comma or a point, shows that it is part of a
        // larger number.
        QTest::newRow("more than one") << "21 items, 1,001 targets, 2.1 files"
                                       << "21 items, 1,001 targets, 2.1 files";
        QTest::newRow("one item done") << "1 items done"
                                       << "1 item done";
    }
    void countsInEnglish() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Depends on no language being set in the shared translator, as withCounts is given
        // nothing but the text.
        QCOMPARE(withCounts(text), shown);
        Translator german;
        QVERIFY(german.loadLanguage(testsupport::binDir(), "German.lang.txt", 1033));
        translator().setLanguageLines(german.languageName(), german.languageLines());
        const QString kept = withCounts(text);
        // Must come before the comparison: a failing QCOMPARE leaves the function at once, and
        // German would stay set for the rows and tests that follow.
        translator().setLanguageLines({}, {});
        QCOMPARE(kept, text);
    }

    // The character set and the @ modifier are ignored. An unknown region falls back to the
    // language's main identifier, so de_XX gives 1031 like de_DE; C, POSIX and unknown languages
    // give 1033, English.
    void localeNames_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("id");
        QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << 1033;
        QTest::newRow("de_DE@euro") << "de_DE.UTF-8@euro" << 1031;
        QTest::newRow("de_AT") << "de_AT" << 3079;
        QTest::newRow("language alone") << "fr" << 1036;
        QTest::newRow("unknown region") << "de_XX" << 1031;
        QTest::newRow("pt_BR") << "pt_BR.utf8" << 1046;
        QTest::newRow("C") << "C" << 1033;
        QTest::newRow("POSIX") << "POSIX" << 1033;
        QTest::newRow("unknown") << "xx_YY" << 1033;
    }
    void localeNames() {
        QFETCH(QString, locale);
        QFETCH(int, id);
        QCOMPARE(languageIdForLocale(locale), id);
    }

    // LC_ALL goes before LC_MESSAGES, and that before LANG. Each step gives the variables
    // different languages, so the identifier shows which one was used. The environment is not
    // restored, so a test added after this one must set the variables it depends on.
    void environmentOrder() {
        qputenv("LANG", "fr_FR.UTF-8");
        qputenv("LC_MESSAGES", "de_DE.UTF-8");
        qunsetenv("LC_ALL");
        QCOMPARE(userDefaultUiLanguage(), 1031);
        qputenv("LC_ALL", "ja_JP.UTF-8");
        QCOMPARE(userDefaultUiLanguage(), 1041);
        // An empty LC_ALL counts as not set. With LC_MESSAGES gone as well, LANG decides and gives
        // French, 1036.
        qputenv("LC_ALL", "");
        qunsetenv("LC_MESSAGES");
        QCOMPARE(userDefaultUiLanguage(), 1036);
    }
};

QTEST_GUILESS_MAIN(TstTranslator)
#include "tst_translator.moc"
