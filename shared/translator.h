#pragma once
// The translation engine: language files "<Name>.lang.txt" in the Languages folder beside the programs,
// each entry a line "{English text}translation".

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sweepfold {

class Translator {
  public:
    // Loads the language named in LanguageFile (empty: the automatic choice through LanguageCodes.csv
    // and the user's interface language). Never fails: whatever cannot be loaded leaves English.
    // Returns false only when a chosen file exists but is not valid UTF-8.
    bool loadLanguage(const QString& programFolder, const QString& name, int uiLanguageId);
    void listLanguageFiles(const QString& folder);
    QString translate(const QString& text) const;
    // Every text asked for from now on is added to keys (null: stop): how the tests learn which texts
    // the windows show, so that none ships untranslated.
    void recordLookups(QSet<QString>* keys) { m_lookups = keys; }
    // Takes the lines of a language file read elsewhere (name: where they came from).
    void setLanguageLines(const QString& name, QStringList lines);

    const QString& languageFolder() const { return m_languageFolder; }
    const QStringList& languageFileNames() const { return m_languageFileNames; }
    const QString& languageName() const { return m_languageName; }
    const QString& languagePath() const { return m_languagePath; }
    const QStringList& languageLines() const { return m_languageLines; }
    // Whether the texts are shown in English (no language file, or the English one).
    bool speaksEnglish() const {
        return m_languagePath.isEmpty() || m_languagePath.endsWith(QLatin1String("English.lang.txt")) ||
               m_languagePath == QLatin1String("English");
    }

  private:
    QString automaticChoice(int uiLanguageId) const;
    void buildIndex();
    QString walk(const QString& text) const; // the lookup line by line, for texts that hold "}"

    QString m_languageFolder;
    QStringList m_languageFileNames;
    QString m_languageName;
    QString m_languagePath;
    QStringList m_languageLines;
    // "{text}" -> translation for texts without "}", built once so that a lookup need not walk every
    // line. It holds, for each key, exactly what a walk from the top would find first.
    QHash<QString, QString> m_index;
    QSet<QString>* m_lookups = nullptr;
};

// The language file that LanguageCodes.csv (its text) gives for the interface language, as it is
// spelled among files; empty when there is none.
QString languageFileFor(const QString& table, int uiLanguageId, const QStringList& files);

// The value of "{key}" in lines: the rest of the first line that begins with it (empty when nothing
// follows), or key itself when no line does. Unlike translate(), an empty value stays empty.
QString lookupKeyedValue(const QString& key, const QStringList& lines);

// The locale ("de_DE") of the first line of LanguageCodes.csv (its text) that names file; empty when
// none does.
QString localeForLanguageFile(const QString& table, const QString& file);

// Qt's own texts (standard buttons, file dialogs) in the language the engine has loaded, from the
// translations Qt ships; nothing when that language is English or Qt has none for it.
void installQtTranslations(const Translator& engine);

// What errno says, in words: the English text of the C library is the key the language files
// translate. The one way the programs turn an errno into words.
QString errorText(int error);

// A text with counts in it, as the interface shows it: in English "1 targets", "1 files", "1 folders"
// and "1 items" read in the singular (the language files keep one form for every count).
QString withCounts(const QString& text);

// The process-wide engine that both programs load once at start.
Translator& translator();
QString translate(const QString& text);
inline QString translate(const char* text) {
    return translate(QString::fromUtf8(text));
}

} // namespace sweepfold
