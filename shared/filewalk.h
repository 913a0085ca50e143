#pragma once
// Depth-first walks of a folder by open folder descriptors, never following links, for the worker's
// deletions and mask operations and the preview, which must agree on what a target covers.
//
// A tree may be far deeper than the stack or the descriptor limit allow, so the walk keeps its own
// stack of levels and at most kMaxOpenFolders descriptors: when it must close a level to open another,
// it reads the rest of that level's listing into memory first, and on the way back up it reopens the
// level through ".." of its child, checked to be the very folder it left.
//
// A walk stays on the file system of its top folder, as rm --one-file-system and find -xdev do: a
// folder below it on which another file system is mounted (a disk, a bind mount of a folder from
// elsewhere, a container's /home) is never entered. Its contents were not named by whoever named the
// top folder.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sweepfold::walk {

// Opening a folder below another: never through a link, never inherited by child processes.
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Descriptors one walk keeps open at most. The worker runs up to four walks at once, well inside the
// usual limit of 1,024 open files.
inline constexpr std::size_t kMaxOpenFolders = 64;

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

// Opens the folder `name` below dirFd for a walk. A folder of ours that we may not read or search is
// opened up first (read, write and search for its owner), but only through a descriptor of the folder
// itself, opened without following links: a name swapped for a link meanwhile changes nothing. When it
// was opened up, *previousMode (if given) receives the permission bits it had. With sameMountOnly, a
// folder on which another file system is mounted is never changed (errno EXDEV).
int openFolderOpeningUp(int dirFd, const char* name, mode_t* previousMode = nullptr,
                        bool sameMountOnly = true);

// A folder's identity and the mount it belongs to (the mount id where the kernel tells it, which also
// tells a bind mount of a folder of the same file system apart; else the device).
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;
};
// False, with errno set, when fd cannot be looked at.
bool identify(int fd, FolderIdentity& identity);

// The stack of folders from a walk's top folder down to the current one.
class FolderWalk {
  public:
    struct Entry {
        const char* name;   // valid until the next call on the walk
        unsigned char type; // DT_DIR, DT_REG, DT_LNK... (DT_UNKNOWN when it could not be told)
    };

    // Takes over fd, the open top folder. When path is given, the walk keeps it as the path of the
    // current folder ("/name" appended on the way down, removed on the way up).
    FolderWalk(int fd, std::string* path = nullptr);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // False when the top folder could not be listed.
    bool isOpen() const { return !m_levels.empty(); }
    // The next entry of the current folder, "." and ".." left out; false when there are no more.
    bool next(Entry& entry);
    // Makes the folder `name` of the current folder current (opened with kFolderFlags, or childFd when
    // the caller opened it already, which this takes over). False, with errno set, when it cannot be
    // opened or listed, and with errno EXDEV when another file system is mounted on it; the current
    // folder then stays as it was.
    bool enter(const char* name, int childFd = -1);
    // Makes the parent of the current folder current again and returns the name of the folder left.
    // False at the top, and when the parent cannot be found again as the very folder it was (the tree
    // was moved meanwhile): the walk must then stop.
    bool leave(std::string& leftName);
    // The current folder's descriptor.
    int fd();
    struct stat identity() const; // device and inode of the current folder
    std::size_t depth() const { return m_levels.size() - 1; }

  private:
    struct Level {
        DIR* dir = nullptr; // the listing while it is read from the folder
        int fd = -1;        // the folder (the listing's own descriptor while dir is open); -1 while closed
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t mount = 0;
        std::string name;         // the folder's name in its parent (empty at the top)
        std::size_t pathSize = 0; // the length of the walk's path above this folder
        std::string rest;         // the listing's unread entries once closed: type byte, name, NUL
        std::size_t restAt = 0;
    };
    bool push(int fd, const char* name, const FolderIdentity& id);
    void spillOldest();
    std::vector<Level> m_levels;
    std::size_t m_firstOpen = 0; // levels below this index are closed, their listings in memory
    std::string* m_path;
};

// Walks the open folder fd (taken over), entries in the order the file system lists them, each
// subfolder where it is met. Every entry that is not a folder (files, links of any kind) goes to
// onFile(dirFd, name, path), path being `path` with "/name" appended; a folder that is not walked goes
// to onSkipped(path, error): error is EXDEV for a folder on which another file system is mounted, else
// why it could not be opened or listed. A folder for which skip(stat) is true is not entered. Entries
// that vanish while the walk runs are passed over. Stops early once cancel is set, or when onFile
// returns false.
template <typename OnFile, typename OnSkipped, typename Skip>
void walkFiles(int fd, std::string& path, OnFile&& onFile, OnSkipped&& onSkipped,
               const std::atomic<bool>* cancel, Skip&& skip) {
    FolderWalk walk(fd, &path);
    if (!walk.isOpen()) {
        onSkipped(path, errno);
        return;
    }
    FolderWalk::Entry e{};
    std::string left;
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        if (walk.next(e)) {
            if (e.type != DT_DIR) {
                PathPush entry(path, e.name);
                if (!onFile(walk.fd(), e.name, path))
                    return;
            } else if (!walk.enter(e.name)) {
                if (errno != ENOENT) {
                    const int error = errno;
                    PathPush entry(path, e.name);
                    onSkipped(path, error);
                }
            } else if (skip(walk.identity()) && !walk.leave(left)) {
                onSkipped(path, ESTALE);
                return;
            }
            continue;
        }
        if (walk.depth() == 0)
            return;
        if (!walk.leave(left)) {
            onSkipped(path, ESTALE);
            return;
        }
    }
}

template <typename OnFile, typename OnSkipped>
void walkFiles(int fd, std::string& path, OnFile&& onFile, OnSkipped&& onSkipped,
               const std::atomic<bool>* cancel = nullptr) {
    walkFiles(fd, path, onFile, onSkipped, cancel, [](const struct stat&) { return false; });
}

// Runs work(i) for i in [0, count) on up to four threads (one per core), the calling one included:
// walks of different folders do not wait for each other in the kernel.
template <typename Work> void forEachInParallel(std::size_t count, Work&& work) {
    std::atomic<std::size_t> next{0};
    auto loop = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            work(i);
    };
    const unsigned helpers =
        count < 2 ? 0 : std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 4) - 1;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back(loop);
    loop();
    for (std::thread& t : threads)
        t.join();
}

// walkFiles on the open folder fd (taken over) with its subfolders walked on several threads. Each
// entry of the top folder is a part, numbered in listing order: onFile(part, dirFd, name, path) and
// onSkipped(part, path, error) say which part a file or a skipped folder belongs to, so that a caller
// that keeps what it finds by part can put it in the order of a walk on one thread. parts(n) is
// called once the top folder is listed, before any thread starts. A subfolder of the top folder on
// which another file system is mounted goes to onSkipped with EXDEV, as walkFiles does below it.
template <typename Parts, typename OnFile, typename OnSkipped>
void walkFilesInParallel(int fd, const std::string& folder, Parts&& parts, OnFile&& onFile,
                         OnSkipped&& onSkipped, const std::atomic<bool>* cancel = nullptr) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        parts(std::size_t(1));
        onSkipped(std::size_t(0), folder, error);
        return;
    }
    const int dfd = ::dirfd(dir.get());
    FolderIdentity top;
    identify(dfd, top);
    struct Entry {
        std::size_t part;
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(dir.get()))
        if (!isDotOrDotDot(e->d_name))
            entries.push_back({entries.size(), e->d_name, entryType(dfd, e) == DT_DIR});
    parts(entries.size());
    std::vector<const Entry*> folders;
    std::string path = folder;
    for (const Entry& e : entries) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        if (e.folder) {
            folders.push_back(&e);
            continue;
        }
        PathPush entry(path, e.name.c_str());
        onFile(e.part, dfd, e.name.c_str(), static_cast<const std::string&>(path));
    }
    forEachInParallel(folders.size(), [&](std::size_t i) {
        const Entry& e = *folders[i];
        std::string sub = folder;
        PathPush entry(sub, e.name.c_str());
        const int child = ::openat(dfd, e.name.c_str(), kFolderFlags);
        FolderIdentity id;
        if (child < 0) {
            if (errno != ENOENT)
                onSkipped(e.part, static_cast<const std::string&>(sub), errno);
        } else if (!identify(child, id) || id.mount != top.mount) {
            ::close(child);
            onSkipped(e.part, static_cast<const std::string&>(sub), EXDEV);
        } else {
            walkFiles(
                child, sub,
                [&](int dirFd, const char* name, const std::string& p) {
                    return onFile(e.part, dirFd, name, p);
                },
                [&](const std::string& p, int error) { onSkipped(e.part, p, error); }, cancel);
        }
    });
}

} // namespace sweepfold::walk
