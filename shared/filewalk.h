#pragma once
// Depth-first walks of a folder by open folder descriptors, never following links, for the worker's
// mask operations and the preview, which must agree on what a target covers.

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold::walk {

// Opening a folder below another: never through a link, never inherited by child processes.
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

inline bool isDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// The entry's type without following it; file systems that do not fill d_type are asked.
inline unsigned char entryType(int dirFd, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
}

// Appends "/name" to a path for the life of the object, without doubling the "/" of the root.
class PathPush {
  public:
    PathPush(std::string& path, const char* name) : m_path(path), m_size(path.size()) {
        if (path.empty() || path.back() != '/')
            path.push_back('/');
        path.append(name);
    }
    ~PathPush() { m_path.resize(m_size); }
    PathPush(const PathPush&) = delete;
    PathPush& operator=(const PathPush&) = delete;

  private:
    std::string& m_path;
    std::size_t m_size;
};

// Walks the open folder fd (taken over), entries in the order the file system lists them, each
// subfolder where it is met. Every entry that is not a folder (files, links of any kind) goes to
// onFile(dirFd, name, path), path being `path` with "/name" appended; a folder that cannot be opened
// or listed goes to onUnreadable(path). Stops early once cancel is set.
template <typename OnFile, typename OnUnreadable>
void walkFiles(int fd, std::string& path, OnFile&& onFile, OnUnreadable&& onUnreadable,
               const std::atomic<bool>* cancel = nullptr) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        onUnreadable(path);
        return;
    }
    const int dfd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        if (isDotOrDotDot(e->d_name))
            continue;
        PathPush entry(path, e->d_name);
        if (entryType(dfd, e) != DT_DIR) {
            onFile(dfd, e->d_name, path);
            continue;
        }
        const int child = ::openat(dfd, e->d_name, kFolderFlags);
        if (child < 0)
            onUnreadable(path);
        else
            walkFiles(child, path, onFile, onUnreadable, cancel);
    }
}

} // namespace sweepfold::walk
