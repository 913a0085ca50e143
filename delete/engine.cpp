#include "engine.h"
#include "filemask.h"
#include "filewalk.h"
#include "translator.h"
#include "trash.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sweepfold {

namespace {

using walk::DirPtr;
using walk::entryType;
using walk::isDotOrDotDot;
constexpr int kDirFlags = walk::kFolderFlags;

[[noreturn]] void fail(const std::string& what, int err) {
    throw TargetError(what + ": " + std::strerror(err));
}

// Opens a folder below dirFd; a folder of ours without read or search permission is opened up first.
int openFolderAt(int dirFd, const char* name) {
    int fd = ::openat(dirFd, name, kDirFlags);
    if (fd < 0 && errno == EACCES && ::fchmodat(dirFd, name, S_IRWXU, 0) == 0)
        fd = ::openat(dirFd, name, kDirFlags);
    return fd;
}

// unlinkat, opening up a folder of ours that lacks write permission when that is what stood in the way.
bool removeAt(int dirFd, const char* name, int flags) {
    if (::unlinkat(dirFd, name, flags) == 0)
        return true;
    if (errno != EACCES && errno != EPERM)
        return false;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || (st.st_mode & S_IWUSR && st.st_mode & S_IXUSR) ||
        ::fchmod(dirFd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0)
        return false;
    return ::unlinkat(dirFd, name, flags) == 0;
}

std::size_t emptyFolder(int fd);

// Removes the folder `name` below dirFd with everything in it; returns how many entries stayed.
std::size_t removeFolderAt(int dirFd, const char* name) {
    const int child = openFolderAt(dirFd, name);
    if (child < 0)
        return 1;
    std::size_t left = emptyFolder(child);
    if (!removeAt(dirFd, name, AT_REMOVEDIR))
        ++left;
    return left;
}

// Removes everything inside the open folder fd (which this takes over); returns how many entries stayed.
std::size_t emptyFolder(int fd) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 1;
    }
    std::size_t left = 0;
    const int dfd = ::dirfd(dir.get());
    while (const dirent* e = ::readdir(dir.get())) {
        if (isDotOrDotDot(e->d_name))
            continue;
        if (entryType(dfd, e) == DT_DIR) {
            left += removeFolderAt(dfd, e->d_name);
        } else if (!removeAt(dfd, e->d_name, 0)) {
            ++left;
        }
    }
    return left;
}

// Runs work(i) for i in [0, count) on up to four threads (one per core), the calling one included.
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

// Empties the open folder fd (taken over) with its subfolders spread over several threads: removals in
// different folders do not wait for each other in the kernel, so a wide tree goes faster than one
// removal at a time. Returns how many entries stayed.
std::size_t emptyFolderInParallel(int fd) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 1;
    }
    const int dfd = ::dirfd(dir.get());
    std::vector<std::string> folders;
    std::atomic<std::size_t> left{0};
    while (const dirent* e = ::readdir(dir.get())) {
        if (isDotOrDotDot(e->d_name))
            continue;
        if (entryType(dfd, e) == DT_DIR)
            folders.emplace_back(e->d_name);
        else if (!removeAt(dfd, e->d_name, 0))
            ++left;
    }
    forEachInParallel(folders.size(),
                      [&](std::size_t i) { left += removeFolderAt(dfd, folders[i].c_str()); });
    return left;
}

// Deletes every file below the open folder fd (taken over) whose full path matches mask, the
// top-level subfolders walked on several threads. Returns how many matching files or unreadable
// folders were left.
std::size_t deleteMatchingInParallel(int fd, const std::string& folder, const FileMask& mask) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 1;
    }
    const int dfd = ::dirfd(dir.get());
    std::atomic<std::size_t> failures{0};
    auto onFile = [&](int dirFd, const char* name, const std::string& path) {
        if (mask.matches(path) && ::unlinkat(dirFd, name, 0) != 0)
            ++failures;
    };
    auto onUnreadable = [&](const std::string&) { ++failures; };
    std::vector<std::string> folders;
    std::string path = folder;
    while (const dirent* e = ::readdir(dir.get())) {
        if (isDotOrDotDot(e->d_name))
            continue;
        if (entryType(dfd, e) == DT_DIR) {
            folders.emplace_back(e->d_name);
            continue;
        }
        walk::PathPush entry(path, e->d_name);
        onFile(dfd, e->d_name, path);
    }
    forEachInParallel(folders.size(), [&](std::size_t i) {
        std::string sub = folder;
        walk::PathPush entry(sub, folders[i].c_str());
        const int child = ::openat(dfd, folders[i].c_str(), kDirFlags);
        if (child < 0)
            ++failures;
        else
            walk::walkFiles(child, sub, onFile, onUnreadable);
    });
    return failures;
}

std::string toBytes(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

} // namespace

bool DeletionEngine::folderExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Only these mean that nothing is there; anything else (EACCES...) may well hide a folder.
    return !(errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP);
}

bool DeletionEngine::fileExists(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return !S_ISDIR(st.st_mode);
    // A link to a folder is judged by what it leads to; a dangling link is still something there.
    return ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

void DeletionEngine::filesByMask(const std::string& folder, const QString& maskText, Mode mode) {
    if (folder.size() >= PATH_MAX)
        fail(folder, ENAMETOOLONG);
    // The target itself may be a link to a folder: followed here, at the top, and nowhere below.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(folder, errno);
    std::string resolved;
    if (mode == Mode::Trash) {
        char buf[PATH_MAX];
        if (!::realpath(folder.c_str(), buf)) {
            ::close(fd);
            fail(folder, errno);
        }
        resolved = buf;
    }
    const FileMask mask(maskText);
    std::size_t failures = 0;
    if (mode == Mode::Permanent && mask.isValid()) {
        failures = deleteMatchingInParallel(fd, folder, mask);
    } else {
        // The trash keeps per-device state and so goes one file at a time; an invalid mask must fail
        // at the first file met, before anything else happens.
        std::string given = folder; // what the mask is matched against: the path as the job names it
        const std::size_t givenRoot = given.size();
        std::string trashPath; // the same below the resolved folder: what the trash records
        walk::walkFiles(
            fd, given,
            [&](int dirFd, const char* name, const std::string& path) {
                if (!mask.isValid())
                    throw TargetError(mask.error().toStdString());
                if (!mask.matches(path))
                    return;
                std::string_view tail(path);
                tail.remove_prefix(givenRoot);
                if (!tail.empty() && tail.front() == '/')
                    tail.remove_prefix(1);
                trashPath.assign(resolved);
                if (trashPath.back() != '/')
                    trashPath.push_back('/');
                trashPath.append(tail);
                if (!m_trash.trashEntry(dirFd, name, trashPath))
                    ++failures;
            },
            // What an unreadable folder holds cannot be known, let alone deleted.
            [&](const std::string&) { ++failures; });
    }
    if (failures > 0)
        throw TargetError(std::to_string(failures) + " items could not be handled");
}

void DeletionEngine::trashFilesByMask(const std::string& folder, const QString& mask) {
    filesByMask(folder, mask, Mode::Trash);
}

void DeletionEngine::deleteFilesByMask(const std::string& folder, const QString& mask) {
    filesByMask(folder, mask, Mode::Permanent);
}

void DeletionEngine::deleteTree(const std::string& folder) {
    if (folder.size() >= PATH_MAX)
        fail(folder, ENAMETOOLONG);
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Like rm's --preserve-root: the root folder as a whole is never a target.
    if (path == "/")
        throw TargetError("refusing to remove the root folder");
    int fd = ::open(path.c_str(), kDirFlags);
    if (fd < 0 && errno == EACCES && ::chmod(path.c_str(), S_IRWXU) == 0)
        fd = ::open(path.c_str(), kDirFlags);
    if (fd < 0)
        fail(folder, errno);
    const std::size_t left = emptyFolderInParallel(fd);
    if (::rmdir(path.c_str()) != 0)
        fail(folder, errno);
    if (left > 0)
        throw TargetError(std::to_string(left) + " items could not be removed");
}

LogLine DeletionEngine::processTarget(const QString& jobLine, bool permanent) {
    const Target target = splitJobLine(jobLine);
    const std::string path = toBytes(target.path);
    bool succeeded = false;
    bool folderTarget = false;
    try {
        const bool web = target.path.startsWith(QLatin1String("http://")) ||
                         target.path.startsWith(QLatin1String("https://"));
        if (!web) {
            struct stat st {};
            const bool isLink = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            if (folderExists(path)) {
                folderTarget = true;
                if (target.mask.isEmpty() && isLink) {
                    // The link is what was named; what it leads to stays.
                    if (!(permanent ? ::unlink(path.c_str()) == 0 : m_trash.moveToTrash(path)))
                        fail(path, errno);
                } else if (target.mask.isEmpty()) {
                    if (permanent)
                        deleteTree(path);
                    else if (!m_trash.moveToTrash(path))
                        throw TargetError("could not be moved to the trash");
                } else {
                    filesByMask(path, target.mask, permanent ? Mode::Permanent : Mode::Trash);
                }
            } else if (permanent) {
                if (::unlink(path.c_str()) != 0)
                    fail(path, errno);
            } else if (!m_trash.moveToTrash(path)) {
                throw TargetError("could not be moved to the trash");
            }
            succeeded = true;
        }
    } catch (const TargetError&) {
        succeeded = false;
    }

    const QString tail = QStringLiteral(" - ") + target.path;
    if (succeeded) {
        if (target.mask.isEmpty())
            return {LogColor::Lime, translate("Deleted") + tail};
        return {LogColor::Lime, translate(QStringLiteral("Deleted files using mask ") + target.mask) + tail};
    }
    if (folderTarget) {
        if (folderExists(path))
            return {LogColor::Red, translate("Could not deleted") + tail};
        return {LogColor::Yellow, translate("Deleted with error") + tail};
    }
    if (fileExists(path))
        return {LogColor::Red, translate("Could not deleted") + tail};
    return {LogColor::Yellow, translate("File not found") + tail};
}

} // namespace sweepfold
