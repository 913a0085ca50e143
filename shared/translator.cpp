#include "translator.h"
#include "languageid.h"
#include "textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include <cstring>

namespace sweepfold {

Translator& translator() {
    static Translator instance;
    return instance;
}

QString translate(const QString& text) {
    return translator().translate(text);
}

void Translator::listLanguageFiles(const QString& folder) {
    // Any name ending in lang.txt, in any letter case, in the order the file system lists them.
    const QDir dir(folder, QStringLiteral("*lang.txt"), QDir::Unsorted,
                   QDir::Files | QDir::Hidden | QDir::System);
    m_languageFileNames.append(dir.entryList());
}

namespace {

// The rows of LanguageCodes.csv that have a comma: the identifier before it and the file name after
// it, both without surrounding blanks.
struct LanguageCodeRow {
    QString id;
    QString file;
};
QList<LanguageCodeRow> languageCodeRows(const QString& table) {
    QList<LanguageCodeRow> rows;
    for (const QString& line : splitLines(table))
        if (const qsizetype comma = line.indexOf(u','); comma >= 0)
            rows.append({line.left(comma).trimmed(), line.mid(comma + 1).trimmed()});
    return rows;
}

} // namespace

QString languageFileFor(const QString& table, int uiLanguageId, const QStringList& files) {
    const QString wanted = QString::number(uiLanguageId);
    QString fileName;
    for (const LanguageCodeRow& row : languageCodeRows(table)) {
        if (row.id == wanted) {
            fileName = row.file;
            break;
        }
    }
    if (fileName.isEmpty())
        return {};
    for (const QString& listed : files)
        if (listed.toLower() == fileName.toLower())
            return listed;
    return {};
}

QString lookupKeyedValue(const QString& key, const QStringList& lines) {
    const QString braced = u'{' + key + u'}';
    for (const QString& line : lines)
        if (line.startsWith(braced))
            return line.mid(line.indexOf(u'}') + 1);
    return key;
}

QString localeForLanguageFile(const QString& table, const QString& file) {
    for (const LanguageCodeRow& row : languageCodeRows(table)) {
        if (row.file.compare(file, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const int id = row.id.toInt(&ok);
        if (ok)
            return localeNameForLanguageId(id);
    }
    return {};
}

void installQtTranslations(const Translator& engine) {
    if (engine.languageName().isEmpty())
        return;
    const QString table = engine.languageFolder() + QStringLiteral("/LanguageCodes.csv");
    QString locale = localeForLanguageFile(readTextFile(table, TextDecoding::Detect).value_or(QString()),
                                           engine.languageName() + QStringLiteral(".lang.txt"));
    // A file the table does not name is known by its name, in English or in its own language.
    for (int l = QLocale::AnyLanguage + 1; locale.isEmpty() && l <= QLocale::LastLanguage; ++l) {
        const auto language = QLocale::Language(l);
        if (QLocale::languageToString(language) == engine.languageName() ||
            QLocale(language).nativeLanguageName() == engine.languageName())
            locale = QLocale(language).name();
    }
    if (locale.isEmpty() || locale.startsWith(QLatin1String("en")))
        return;
    // Sizes and numbers in the interface's language ("6 Byte", not "6 bytes", beside German texts),
    // unless the system's own locale speaks it already (de_AT keeps its own ways).
    if (QLocale(locale).language() != QLocale::system().language())
        QLocale::setDefault(QLocale(locale));
    static QTranslator qtTexts;
    if (qtTexts.load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
}

QString Translator::automaticChoice(int uiLanguageId) const {
    const QString table = m_languageFolder + QStringLiteral("/LanguageCodes.csv");
    if (!QFileInfo::exists(table))
        return {};
    return languageFileFor(readTextFile(table, TextDecoding::Detect).value_or(QString()), uiLanguageId,
                           m_languageFileNames);
}

void Translator::setLanguageLines(const QString& name, QStringList lines) {
    m_languagePath = name;
    m_languageLines = std::move(lines);
    m_index.clear();
    buildIndex();
}

bool Translator::loadLanguage(const QString& programFolder, const QString& requestedName, int uiLanguageId) {
    QSet<QString>* const lookups = m_lookups;
    *this = Translator();
    m_lookups = lookups;
    m_languageFolder = programFolder + QStringLiteral("/Languages");
    if (!QFileInfo(m_languageFolder).isDir())
        return true;
    listLanguageFiles(m_languageFolder);

    QString name = requestedName;
    if (name.trimmed().isEmpty())
        name = automaticChoice(uiLanguageId);
    if (name.isEmpty() || !QFileInfo(m_languageFolder + u'/' + name).isFile())
        return true;

    const qsizetype suffix = name.indexOf(QLatin1String(".lang.txt"));
    m_languageName = suffix >= 0 ? name.left(suffix) : QString();
    m_languagePath = m_languageFolder + u'/' + name;
    const auto text = readTextFile(m_languagePath, TextDecoding::StrictUtf8);
    if (!text)
        return false;
    setLanguageLines(m_languagePath, splitLines(*text));
    return true;
}

void Translator::buildIndex() {
    // A lookup for T takes the first line beginning with "{T}" and returns what follows that line's
    // first "}". For a T without "}" that line's first "}" closes T, so one key per line, up to its
    // first "}", first come first kept, answers every such lookup: linear in the file, however many
    // "}" a line holds. Texts that hold "}" walk the lines instead (see walk).
    for (const QString& line : m_languageLines) {
        if (!line.startsWith(u'{'))
            continue;
        const qsizetype firstClose = line.indexOf(u'}');
        if (firstClose < 0)
            continue;
        const QString key = line.left(firstClose + 1);
        if (!m_index.contains(key))
            m_index.insert(key, line.mid(firstClose + 1));
    }
}

QString Translator::walk(const QString& text) const {
    const QString key = u'{' + text + u'}';
    for (const QString& line : m_languageLines)
        if (line.startsWith(key))
            return line.mid(line.indexOf(u'}') + 1);
    return {};
}

namespace {
// Keys that keep the program's first wording, so that language files go on finding them, shown in
// English in this desktop's own words.
QString englishText(const QString& key) {
    if (key == QLatin1String("Send to Recycle Bin"))
        return QStringLiteral("Move to Trash");
    if (key == QLatin1String("Could not deleted"))
        return QStringLiteral("Could not delete");
    return key;
}
} // namespace

QString errorText(int error) {
    const char* text = ::strerrordesc_np(error);
    return translate(text ? QString::fromUtf8(text) : QStringLiteral("Error %1").arg(error));
}

QString withCounts(const QString& text) {
    if (!translator().speaksEnglish())
        return text;
    static const QRegularExpression one(QStringLiteral("(?<![\\d,.])1 (target|file|folder|item)s\\b"));
    QString out = text;
    return out.replace(one, QStringLiteral("1 \\1"));
}

QString Translator::translate(const QString& text) const {
    if (m_lookups)
        m_lookups->insert(text);
    if (m_languagePath.isEmpty())
        return englishText(text);
    QString found;
    if (text.contains(u'}')) {
        found = walk(text);
    } else if (const auto it = m_index.constFind(u'{' + text + u'}'); it != m_index.constEnd()) {
        found = *it;
    }
    return found.isEmpty() ? englishText(text) : found;
}

} // namespace sweepfold
