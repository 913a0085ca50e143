#include "jobfile.h"
#include "textfile.h"

#include <QSaveFile>

namespace sweepfold {

Target splitJobLine(const QString& line) {
    QString pieces = line;
    pieces.replace(u'|', u'\n');
    const QStringList parts = splitLines(pieces);
    return {parts.value(0), parts.value(1)};
}

std::optional<QStringList> readJobLines(const QString& path) {
    const auto text = readTextFileWithFallback(path);
    if (!text)
        return std::nullopt;
    return splitLines(*text);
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
