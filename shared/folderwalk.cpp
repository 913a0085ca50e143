#include "folderwalk.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

void walk(int fd, std::string& path, WalkDepth depth, QStringList& folders, const std::atomic<bool>* cancel) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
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
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir)
            continue;
        const int child = ::openat(dfd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        const std::size_t size = path.size();
        path.append(n).push_back('/');
        walk(child, path, depth == WalkDepth::OneLevel ? WalkDepth::FolderItself : depth, folders, cancel);
        path.resize(size);
    }
}

} // namespace

void AddAllFoldersInDir(const QString& dirName, WalkDepth depth, QStringList& folders,
                        const std::atomic<bool>* cancel) {
    std::string path = QFile::encodeName(dirName).toStdString();
    if (path.empty())
        return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (path.back() != '/')
        path.push_back('/');
    walk(fd, path, depth, folders, cancel);
}

} // namespace sweepfold
