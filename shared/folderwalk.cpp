#include "folderwalk.h"
#include "filewalk.h"

#include <QFile>

#include <fcntl.h>
#include <string>

namespace sweepfold {

void collectSubfolders(const QString& dirName, WalkDepth depth, QStringList& folders,
                       const std::atomic<bool>* cancel) {
    std::string path = QFile::encodeName(dirName).toStdString();
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    walk::FolderWalk walk(fd, &path);
    if (!walk.isOpen())
        return;
    auto collect = [&] {
        const bool slash = path.back() == '/';
        folders.append(QFile::decodeName(QByteArray::fromRawData(path.data(), qsizetype(path.size()))) +
                       (slash ? QString() : QStringLiteral("/")));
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
