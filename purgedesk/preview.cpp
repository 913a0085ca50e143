#include "preview.h"
#include "filemask.h"
#include "filewalk.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <vector>

namespace sweepfold {

namespace {
PreviewResult stopped(const QString& error) {
    PreviewResult result;
    result.kind = PreviewResult::Kind::Error;
    result.error = error;
    return result;
}
} // namespace

PreviewResult previewTarget(const QString& directoryname, const QString& filemask,
                            const std::atomic<bool>* cancel, std::atomic<qint64>* found) {
    PreviewResult result;
    if (filemask.isEmpty()) {
        result.lines.append(directoryname);
        return result;
    }
    const std::string folder = QFile::encodeName(directoryname).toStdString();
    if (folder.size() >= PATH_MAX)
        return stopped(QStringLiteral("The specified path is too long"));
    const QFileInfo info(directoryname);
    if (info.isDir()) {
        // The characters no file name can hold: the listing refuses such a pattern outright.
        if (filemask.trimmed().isEmpty() || filemask.contains(u'/') || filemask.contains(QChar(0)))
            return stopped(QStringLiteral("Invalid characters in search pattern"));
        const FileMask mask(filemask);
        if (!mask.isValid())
            return stopped(mask.error());
        const bool anyName = filemask == QLatin1String("*.*");
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return result; // a folder that cannot be listed shows nothing
        // Each entry of the folder keeps its own lines, so that the subfolders can be walked on
        // several threads and the lines still come out in the order of the walk.
        std::vector<LineStore> parts;
        walk::walkFilesInParallel(
            fd, folder, [&](std::size_t n) { parts.resize(n); },
            [&](std::size_t part, int, const char* name, const std::string& full) {
                if ((anyName || mask.matches(std::string_view(name))) && mask.matches(full)) {
                    parts[part].append(std::string_view(full));
                    if (found)
                        found->fetch_add(1, std::memory_order_relaxed);
                }
                return true;
            },
            // What cannot be read, and what lies on another file system mounted below, is not listed:
            // the worker would not touch it either.
            [](std::size_t, const std::string&, int) {}, cancel);
        for (LineStore& part : parts)
            result.lines.append(std::move(part));
        return result;
    }
    if (info.exists()) {
        result.lines.append(directoryname);
        return result;
    }
    result.kind = PreviewResult::Kind::NotFound;
    return result;
}

} // namespace sweepfold
