#include "folderwalk.h"
#include "filewalk.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

void collectFolders(int fd, std::string& path, WalkDepth depth, QStringList& folders,
                    const std::atomic<bool>* cancel) {
    walk::DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    folders.append(QFile::decodeName(QByteArray::fromRawData(path.data(), qsizetype(path.size()))));
    if (depth == WalkDepth::FolderItself)
        return;
    const int dfd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        const char* n = e->d_name;
        if (walk::isDotOrDotDot(n) || walk::entryType(dfd, e) != DT_DIR)
            continue;
        const int child = ::openat(dfd, n, walk::kFolderFlags);
        if (child < 0)
            continue;
        const std::size_t size = path.size();
        path.append(n).push_back('/');
        collectFolders(child, path, depth == WalkDepth::OneLevel ? WalkDepth::FolderItself : depth, folders,
                       cancel);
        path.resize(size);
    }
}

} // namespace

void collectSubfolders(const QString& dirName, WalkDepth depth, QStringList& folders,
                       const std::atomic<bool>* cancel) {
    std::string path = QFile::encodeName(dirName).toStdString();
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (path.back() != '/')
        path.push_back('/');
    collectFolders(fd, path, depth, folders, cancel);
}

} // namespace sweepfold
