/*
 * Lists a folder and, as far as depth asks, the folders below it, as paths ending in "/" with a
 * parent ahead of its subfolders. The walk keeps up to date the path string that the collecting
 * lambda reads, so collect() must run right after a successful enter(). Paths that are not valid
 * UTF-8 are kept apart from the others.
 */
#include "folderwalk.h"
#include "filewalk.h"

#include <QFile>

#include <fcntl.h>
#include <string>

namespace sweepfold {

void collectSubfolders(const QString& dirName, WalkDepth depth, QStringList& folders,
                       const std::atomic<bool>* cancel, QStringList* undecodable) {
    std::string path = QFile::encodeName(dirName).toStdString();
    if (path.empty())
        return;
    // A link given as the top folder is followed, unlike links met below it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    walk::FolderWalk walk(fd, &path);
    if (!walk.isOpen())
        return;
    auto collect = [&] {
        const bool slash = path.back() == '/';
        const QByteArrayView bytes(path.data(), qsizetype(path.size()));
        const QString shown =
            QFile::decodeName(bytes.toByteArray()) + (slash ? QString() : QStringLiteral("/"));
        if (bytes.isValidUtf8())
            folders.append(shown);
        else if (undecodable)
            undecodable->append(shown);
    };
    collect();
    if (depth == WalkDepth::FolderItself)
        return;
    walk::FolderWalk::Entry e{};
    std::string left;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        if (walk.next(e)) {
            // A folder is collected only once it could be listed.
            if (e.type == DT_DIR && walk.enter(e.name)) {
                collect();
                // Going back up at once leaves the subfolder's own entries unread, so the walk
                // stays one level deep.
                if (depth == WalkDepth::OneLevel && !walk.leave(left))
                    return;
            }
            continue;
        }
        if (walk.depth() == 0 || !walk.leave(left))
            return;
    }
}

} // namespace sweepfold
