#include "jobfile.h"
#include "textfile.h"

#include <QFile>
#include <QSaveFile>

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

std::optional<QStringList> readJobLines(const QString& path) {
    const auto text = readTextFileWithFallback(path);
    if (!text)
        return std::nullopt;
    return splitLines(*text);
}

namespace {

// Lines and pieces straight from valid UTF-8 bytes: "|", CR and LF are single bytes there, and no
// decoded copy of the whole file is made (for a long remembered list that copy is most of the cost).
QList<Target> targetsFromUtf8(QByteArrayView bytes) {
    QList<Target> targets;
    targets.reserve(std::count(bytes.begin(), bytes.end(), '\n') + 1);
    QString lastMask;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    auto piece = [](const char* from, const char* to) {
        for (const char* c = from; c < to; ++c)
            if (*c == '|')
                return c;
        return to;
    };
    while (p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\n' && *eol != '\r')
            ++eol;
        const char* pathEnd = piece(p, eol);
        Target t{QString::fromUtf8(p, pathEnd - p), QString()};
        if (pathEnd < eol) {
            const char* maskEnd = piece(pathEnd + 1, eol);
            const QByteArrayView mask(pathEnd + 1, maskEnd - pathEnd - 1);
            // Most lines share their mask: one shared copy instead of one string per line.
            if (lastMask.size() != mask.size() || lastMask != QString::fromUtf8(mask))
                lastMask = QString::fromUtf8(mask);
            t.mask = lastMask;
        }
        targets.append(std::move(t));
        p = (eol < end && *eol == '\r' && eol + 1 < end && eol[1] == '\n') ? eol + 2 : eol + 1;
    }
    return targets;
}

} // namespace

std::optional<QList<Target>> readJobTargets(const QString& path) {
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
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, size) : QByteArrayView(copy);
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    if (body.isValidUtf8())
        return targetsFromUtf8(body);
    // Not UTF-8: the detecting read, then the same split on the decoded text.
    const auto text = decodeText(bytes, TextDecoding::Detect);
    QList<Target> targets;
    forEachLine(*text, [&](QStringView line) { targets.append(splitJobLine(line)); });
    return targets;
}

QString jobLineProblem(const Target& target) {
    auto hasBreak = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };
    if (target.path.contains(u'|') || target.mask.contains(u'|'))
        return QStringLiteral("contains the character \"|\"");
    if (hasBreak(target.path) || hasBreak(target.mask))
        return QStringLiteral("contains a line break");
    return {};
}

QString writeJobFile(const QString& path, const QList<Target>& targets) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const Target& t : targets) {
        if (const QString problem = jobLineProblem(t); !problem.isEmpty())
            return t.path + QStringLiteral(": ") + problem;
        bytes += t.path.toUtf8();
        bytes += '|';
        bytes += t.mask.toUtf8();
        bytes += "\r\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("Unable to write to %1").arg(path);
    return {};
}

WorkerOptions parseWorkerArguments(const QStringList& arguments) {
    WorkerOptions options;
    for (const QString& a : arguments) {
        if (a == QLatin1String(kWordAutoClose))
            options.autoClose = true;
        else if (a == QLatin1String(kWordPermanent))
            options.permanent = true;
    }
    return options;
}

QStringList workerArguments(const WorkerOptions& options) {
    QStringList words;
    if (options.autoClose)
        words << QLatin1String(kWordAutoClose);
    if (options.permanent)
        words << QLatin1String(kWordPermanent);
    return words;
}

} // namespace sweepfold
