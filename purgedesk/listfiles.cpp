#include "listfiles.h"
#include "atomicfile.h"
#include "targetlist.h"
#include "textfile.h"
#include "translator.h"

#include <QFile>
#include <QFileInfo>

namespace sweepfold {

namespace {

QString quoted(QString value) {
    return u'"' + value.replace(QLatin1String("\""), QLatin1String("\"\"")) + u'"';
}

const QString kSettingsSection = QStringLiteral("[SETTINGS]");
const QString kTargetSection = QStringLiteral("[TARGET]");
const QString kSourceSection = QStringLiteral("[SOURCE]");
const QString kNoWarning = QStringLiteral("No Warning");
const QString kPermanent = QStringLiteral("Permanently Delete");

} // namespace

QStringList listFileLines(const TargetStore& targets, bool csv, QChar separator, QString* unwritable) {
    QStringList lines;
    lines.reserve(targets.size());
    for (const Target& t : targets) {
        if (!csv) {
            lines.append(t.path);
            continue;
        }
        // Both fields quoted: read back under either list separator, whatever the reader's locale.
        const QString line = quoted(t.path) + separator + quoted(t.mask);
        if (readDelimitedTarget(line, separator) != t) {
            if (unwritable)
                *unwritable = t.path;
            return {};
        }
        lines.append(line);
    }
    return lines;
}

bool textListLosesMasks(const TargetStore& targets) {
    for (const Target& t : targets)
        if (t.mask != QLatin1String("*.*"))
            return true;
    return false;
}

QStringList operationFileLines(const TargetStore& targets, bool noWarning, QChar separator,
                               QString* unwritable, DeletionMode mode) {
    QStringList lines{kSettingsSection};
    if (noWarning)
        lines.append(kNoWarning);
    if (mode == DeletionMode::Permanent)
        lines.append(kPermanent);
    lines.append(kTargetSection);
    for (const Target& t : targets) {
        // A bare path is read back whole only while it holds no quote; otherwise both fields are
        // quoted, with inner quotes doubled so that they survive the reading.
        // A bare path that reads as a section line would end the target section there: quoted, it
        // reads back as the target it is.
        const bool looksLikeSection =
            t.path == kSettingsSection || t.path == kTargetSection || t.path == kSourceSection;
        QString line;
        if (t.mask.isEmpty() && !t.path.contains(u'"') && !looksLikeSection) {
            line = t.path;
        } else {
            line = quoted(t.path) + separator + quoted(t.mask);
            if (readDelimitedTarget(line, separator) != t) {
                if (unwritable)
                    *unwritable = t.path;
                return {};
            }
        }
        lines.append(line);
    }
    return lines;
}

bool OperationFileReader::read(const QString& line) {
    ++m_lineNumber;
    if (line == kSettingsSection)
        m_section = Section::Settings;
    else if (line == kTargetSection)
        m_section = Section::Target;
    else if (line == kSourceSection)
        m_section = Section::Source;
    else if (m_section == Section::Settings && line == kNoWarning)
        m_noWarning = true;
    else if (m_section == Section::Settings && line == kPermanent)
        m_mode = DeletionMode::Permanent;
    else if (m_section == Section::Settings && !line.trimmed().isEmpty())
        // Taken for nothing, it would change nothing without a word: "[settings]" or "permanently
        // delete" would send a job meant to be permanent to the Trash.
        m_unknownSettings << translate("line %1:").arg(m_lineNumber) + u' ' + escapedText(line);
    else
        return m_section == Section::Target;
    return false;
}

QString fileReadError(const QString& path, const QString& why) {
    return QStringLiteral("Cannot open file \"%1\". %2").arg(path, why);
}

QByteArray linesFileBytes(const QStringList& lines, bool bom) {
    // A first line that starts with U+FEFF would be read back as a byte-order mark and lose it: a mark
    // of its own in front keeps it a character.
    const bool firstIsFeff = !lines.isEmpty() && lines.first().startsWith(QChar(0xFEFF));
    QByteArray bytes = bom || firstIsFeff ? QByteArray(kUtf8Bom) : QByteArray();
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

QString writeLinesFile(const QString& path, const QStringList& lines, bool bom) {
    if (const QString error = replaceFile(path, linesFileBytes(lines, bom)); !error.isEmpty())
        return QStringLiteral("Cannot create file \"%1\". %2").arg(path, error);
    return {};
}

namespace {

// Adds the targets of a file line by line, straight into the list: a long list never exists twice in
// memory. addLine answers nothing for a line that is no target line.
template <typename AddLine>
LoadedTargets readTargetsInto(const QString& path, const TargetListModel& model, AddLine&& addLine) {
    LoadedTargets loaded;
    qsizetype number = 0;
    loaded.read = forEachFileLine(
        path,
        [&](QString&& line, bool decoded) {
            ++number;
            // A line in another encoding names no file: taken as UTF-8 it would name another one.
            if (!decoded) {
                loaded.refused << translate("line %1 is not UTF-8:").arg(number) + u' ' + escapedText(line);
                return;
            }
            const std::optional<AddResult> added = addLine(line);
            if (added == AddResult::Refused)
                loaded.refused << translate("line %1:").arg(number) + u' ' + escapedText(line) +
                                      QStringLiteral(" (") + model.lastRefusal() + u')';
            else if (added == AddResult::AlreadyListed)
                loaded.alreadyListed << translate("line %1:").arg(number) + u' ' + escapedText(line);
        },
        &loaded.why);
    if (!loaded.read)
        loaded.error = fileReadError(path, loaded.why);
    return loaded;
}

} // namespace

LoadedTargets readOperationFileInto(TargetListModel& model, const QString& path, QChar separator) {
    OperationFileReader reader;
    LoadedTargets loaded = readTargetsInto(path, model, [&](const QString& line) -> std::optional<AddResult> {
        if (!reader.read(line))
            return std::nullopt;
        return line.contains(u'"') ? model.addCsvLine(line, separator) : model.addTarget(line, QString());
    });
    loaded.noWarning = loaded.read && reader.noWarning();
    if (loaded.read) {
        loaded.mode = reader.mode();
        loaded.unknownSettings = reader.unknownSettings();
    }
    return loaded;
}

LoadedTargets readListFileInto(TargetListModel& model, const QString& path, QChar separator, bool csv) {
    const QString anyFile = QStringLiteral("*.*");
    return readTargetsInto(path, model, [&](const QString& line) -> std::optional<AddResult> {
        return csv ? model.addCsvLine(line, separator) : model.addTarget(line, anyFile);
    });
}

bool isOperationFileName(const QString& path) {
    return QFileInfo(path).fileName().toLower().endsWith(QLatin1String(".swpf"));
}

QString operationFileFilter() {
    return translate("Operation File") + QStringLiteral(" (*.swpf);;") + translate("Any File") +
           QStringLiteral(" (*)");
}

QString listFileFilter() {
    return translate("CSV File") + QStringLiteral(" (*.csv);;") + translate("Text File") +
           QStringLiteral(" (*.txt);;") + translate("Any File") + QStringLiteral(" (*)");
}

bool isCsvFileName(const QString& path) {
    return QFileInfo(path).fileName().toLower().endsWith(QLatin1String(".csv"));
}

} // namespace sweepfold
