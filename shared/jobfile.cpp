#include "jobfile.h"
#include "atomicfile.h"
#include "textfile.h"

#include <QFile>

#include <algorithm>

namespace sweepfold {

namespace {
qsizetype pieceEnd(QStringView s, qsizetype from) {
    qsizetype end = s.size();
    for (const char16_t c : {u'|', u'\n', u'\r'}) {
        const qsizetype at = s.sliced(from, end - from).indexOf(QChar(c));
        if (at >= 0)
            end = from + at;
    }
    return end;
}
} // namespace

Target splitJobLine(QStringView line) {
    // As if every "|" were a line break: the first piece is the path, the second (if any) the mask.
    const qsizetype pathEnd = pieceEnd(line, 0);
    if (pathEnd >= line.size())
        return {line.toString(), QString()};
    qsizetype maskStart = pathEnd + 1;
    if (line[pathEnd] == u'\r' && maskStart < line.size() && line[maskStart] == u'\n')
        ++maskStart;
    return {line.left(pathEnd).toString(),
            line.sliced(maskStart, pieceEnd(line, maskStart) - maskStart).toString()};
}

namespace {

// Lines and pieces straight from UTF-8 bytes: "|", CR and LF are single bytes there, and no decoded
// copy of the whole file is made (for a long remembered list that copy is most of the cost). When the
// whole file is not valid UTF-8, each line is checked on its own.
QList<JobEntry> entriesFromUtf8(QByteArrayView bytes, bool checkLines) {
    QList<JobEntry> entries;
    entries.reserve(std::count(bytes.begin(), bytes.end(), '\n') + 1);
    QString lastMask;
    auto piece = [](const char* from, const char* to) {
        for (const char* c = from; c < to; ++c)
            if (*c == '|')
                return c;
        return to;
    };
    forEachByteLine(bytes, [&](QByteArrayView line) {
        const char* p = line.data();
        const char* const eol = line.end();
        JobEntry entry;
        if (checkLines)
            entry.decoded = line.isValidUtf8();
        const char* pathEnd = piece(p, eol);
        entry.target.path = decodeUtf8(QByteArrayView(p, pathEnd - p));
        if (pathEnd < eol) {
            const char* maskEnd = piece(pathEnd + 1, eol);
            const QByteArrayView mask(pathEnd + 1, maskEnd - pathEnd - 1);
            // Most lines share their mask: one shared copy instead of one string per line.
            if (lastMask.size() != mask.size() || lastMask != decodeUtf8(mask))
                lastMask = decodeUtf8(mask);
            entry.target.mask = lastMask;
        }
        entries.append(std::move(entry));
    });
    return entries;
}

} // namespace

std::optional<QList<JobEntry>> readJobFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Mapped rather than copied: a long list is read once, straight from the page cache.
    QByteArray copy;
    const qint64 size = file.size();
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped) {
        copy = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
    }
    return parseJobFile(mapped ? QByteArrayView(mapped, size) : QByteArrayView(copy));
}

QList<JobEntry> parseJobFile(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArrayView body = bytes.sliced(3);
        return entriesFromUtf8(body, !body.isValidUtf8());
    }
    const TextEncoding encoding = detectEncoding(bytes);
    if (encoding == TextEncoding::Utf8)
        return entriesFromUtf8(bytes, false);
    QList<JobEntry> entries;
    forEachLine(*decodeText(bytes, TextDecoding::Detect), [&](QStringView line) {
        entries.append({splitJobLine(line), QStringView(line).isValidUtf16()});
    });
    return entries;
}

std::optional<QList<Target>> readJobTargets(const QString& path) {
    auto entries = readJobFile(path);
    if (!entries)
        return std::nullopt;
    QList<Target> targets;
    targets.reserve(entries->size());
    for (JobEntry& e : *entries)
        if (e.decoded)
            targets.append(std::move(e.target));
    return targets;
}

QString targetPathProblem(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("is empty");
    if (path.contains(QChar(0)))
        return QStringLiteral("contains the character NUL");
    if (path.contains(u'\n') || path.contains(u'\r'))
        return QStringLiteral("contains a line break");
    if (!QStringView(path).isValidUtf16())
        return QStringLiteral("is not valid text");
    return {};
}

QString pathProblem(const QString& path) {
    if (QString problem = targetPathProblem(path); !problem.isEmpty())
        return problem;
    if (!path.startsWith(u'/'))
        return QStringLiteral("is not an absolute path");
    return {};
}

QString jobLineProblem(const Target& target) {
    auto hasBreak = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };
    if (target.path.contains(u'|') || target.mask.contains(u'|'))
        return QStringLiteral("contains the character \"|\"");
    if (hasBreak(target.path) || hasBreak(target.mask))
        return QStringLiteral("contains a line break");
    return {};
}

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

void appendJobLine(QByteArray& bytes, QByteArrayView path, const QString& mask) {
    bytes += path;
    bytes += '|';
    bytes += mask.toUtf8();
    bytes += "\r\n";
}

} // namespace

std::optional<QByteArray> jobFileBytes(const QList<Target>& targets, QString* error) {
    // Sized once: growing a long job line by line would copy it over and over.
    qsizetype size = 3;
    for (const Target& t : targets)
        size += t.path.size() + t.mask.size() + 3; // exact for ASCII; longer text grows as usual
    QByteArray bytes;
    bytes.reserve(size);
    bytes += kUtf8Bom;
    for (const Target& t : targets) {
        if (const QString problem = jobLineProblem(t); !problem.isEmpty()) {
            if (error)
                *error = t.path + QStringLiteral(": ") + problem;
            return std::nullopt;
        }
        appendJobLine(bytes, t.path.toUtf8(), t.mask);
    }
    return bytes;
}

JobFileWriter::JobFileWriter(const QString& path) : m_path(path), m_file(path) {
    m_file.write(kUtf8Bom);
}

bool JobFileWriter::add(const Target& target) {
    return add(target.path.toUtf8(), target.mask);
}

bool JobFileWriter::add(QByteArrayView path, const QString& mask) {
    // The bytes of "|", CR and LF never occur inside another UTF-8 character.
    for (const char c : path)
        if (c == '|' || c == '\n' || c == '\r')
            return false;
    if (!jobLineProblem({QString(), mask}).isEmpty())
        return false;
    m_line.clear();
    appendJobLine(m_line, path, mask);
    m_file.write(m_line);
    return true;
}

QString JobFileWriter::commit() {
    if (const QString error = m_file.commit(); !error.isEmpty())
        return QStringLiteral("Unable to write to %1: %2").arg(m_path, error);
    return {};
}

QString writeJobFile(const QString& path, const QList<Target>& targets) {
    JobFileWriter writer(path);
    for (const Target& t : targets)
        if (!writer.add(t))
            return t.path + QStringLiteral(": ") + jobLineProblem(t);
    return writer.commit();
}

WorkerOptions parseWorkerArguments(const QStringList& arguments) {
    WorkerOptions options;
    for (const QString& a : arguments) {
        if (a == QLatin1String(kWordAutoClose))
            options.autoClose = true;
        else if (a == QLatin1String(kWordPermanent))
            options.permanent = true;
        else if (a == QLatin1String(kWordRestore))
            options.restore = true;
    }
    return options;
}

QStringList workerArguments(const WorkerOptions& options) {
    QStringList words;
    if (options.autoClose)
        words << QLatin1String(kWordAutoClose);
    if (options.permanent)
        words << QLatin1String(kWordPermanent);
    if (options.restore)
        words << QLatin1String(kWordRestore);
    return words;
}

} // namespace sweepfold
