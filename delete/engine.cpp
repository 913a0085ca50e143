#include "engine.h"
#include "filemask.h"
#include "filewalk.h"
#include "translator.h"
#include "trash.h"
#include "trashjournal.h"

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

// unlinkat, opening up a folder of ours that lacks write permission when that is what stood in the way.
// An entry that is already gone (another program, another worker) counts as removed.
bool removeAt(int dirFd, const char* name, int flags) {
    if (::unlinkat(dirFd, name, flags) == 0 || errno == ENOENT)
        return true;
    if (errno != EACCES && errno != EPERM)
        return false;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || (st.st_mode & S_IWUSR && st.st_mode & S_IXUSR) ||
        ::fchmod(dirFd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0)
        return false;
    return ::unlinkat(dirFd, name, flags) == 0 || errno == ENOENT;
}

// Whether the entry is still there after an operation on it failed: one that vanished meanwhile was
// removed by somebody else, which is what the job asked for.
bool stillThere(int dirFd, const char* name) {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Removes everything inside the open folder fd (which this takes over), deepest entries first, without
// recursion: a tree of any depth costs neither stack nor more than a few descriptors. Returns how many
// entries stayed.
std::size_t emptyFolder(int fd) {
    walk::FolderWalk tree(fd);
    if (!tree.isOpen())
        return 1;
    std::size_t left = 0;
    walk::FolderWalk::Entry e{};
    std::string name;
    for (;;) {
        if (tree.next(e)) {
            if (e.type != DT_DIR) {
                left += !removeAt(tree.fd(), e.name, 0);
                continue;
            }
            const int child = walk::openFolderOpeningUp(tree.fd(), e.name);
            if (child < 0 && errno == ENOENT)
                continue;
            if (child < 0 || !tree.enter(e.name, child))
                ++left;
            continue;
        }
        if (tree.depth() == 0)
            break;
        if (!tree.leave(name)) {
            // The folder above was moved away meanwhile: whatever is where it was is not ours to take.
            ++left;
            break;
        }
        left += !removeAt(tree.fd(), name.c_str(), AT_REMOVEDIR);
    }
    return left;
}

// Removes the folder `name` below dirFd with everything in it; returns how many entries stayed.
std::size_t removeFolderAt(int dirFd, const char* name) {
    const int child = walk::openFolderOpeningUp(dirFd, name);
    if (child < 0)
        return errno == ENOENT ? 0 : 1;
    std::size_t left = emptyFolder(child);
    if (!removeAt(dirFd, name, AT_REMOVEDIR))
        ++left;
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
        if (mask.matches(path) && ::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT)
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
            failures += errno != ENOENT;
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

namespace {

struct stat rootIdentity() {
    struct stat st {};
    ::stat("/", &st);
    return st;
}

// Like rm's --preserve-root, by identity rather than by spelling: "/var/..", "//." and a link to "/"
// all open the root folder.
void refuseRoot(int fd, const std::string& path) {
    struct stat st {};
    const struct stat root = rootIdentity();
    if (::fstat(fd, &st) != 0 || (st.st_dev == root.st_dev && st.st_ino == root.st_ino)) {
        ::close(fd);
        throw TargetError(path + ": refusing to remove the root folder");
    }
}

// Opens the folder a target names, links followed at the top only, refusing the root folder.
int openTargetFolder(const std::string& path) {
    if (path.size() >= PATH_MAX)
        fail(path, ENAMETOOLONG);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(path, errno);
    refuseRoot(fd, path);
    return fd;
}

} // namespace

void DeletionEngine::filesByMask(const std::string& folder, const QString& maskText, Mode mode) {
    // The target itself may be a link to a folder: followed here, at the top, and nowhere below.
    const int fd = openTargetFolder(folder);
    std::string resolved;
    if (mode == Mode::Trash) {
        char buf[PATH_MAX];
        if (!::realpath(folder.c_str(), buf)) {
            ::close(fd);
            fail(folder, errno);
        }
        resolved = buf;
        if (m_trash.isInTrash(resolved)) {
            ::close(fd);
            throw TargetError(folder + ": lies in the trash already");
        }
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
        auto resolvedPathOf = [&](const std::string& path) -> const std::string& {
            std::string_view tail(path);
            tail.remove_prefix(givenRoot);
            if (!tail.empty() && tail.front() == '/')
                tail.remove_prefix(1);
            trashPath.assign(resolved);
            if (!tail.empty() && trashPath.back() != '/')
                trashPath.push_back('/');
            trashPath.append(tail);
            return trashPath;
        };
        walk::walkFiles(
            fd, given,
            [&](int dirFd, const char* name, const std::string& path) {
                if (!mask.isValid())
                    throw TargetError(mask.error().toStdString());
                if (mask.matches(path) && !m_trash.trashEntry(dirFd, name, resolvedPathOf(path)) &&
                    stillThere(dirFd, name))
                    ++failures;
            },
            // What an unreadable folder holds cannot be known, let alone deleted.
            [&](const std::string&) { ++failures; }, nullptr,
            // What is in a trash folder was trashed before; trashing it again would cut it off from
            // its .trashinfo, and it could never be restored.
            [&](const struct stat& st) { return m_trash.isTrashFolder(resolvedPathOf(given), st); });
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
    // The last component is no link here (a linked target removes the link), so O_NOFOLLOW holds, and
    // a folder of ours that we may not read is opened up through its own descriptor.
    const int fd = walk::openFolderOpeningUp(AT_FDCWD, path.c_str());
    if (fd < 0)
        fail(folder, errno);
    refuseRoot(fd, folder);
    const std::size_t left = emptyFolderInParallel(fd);
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        fail(folder, errno);
    if (left > 0)
        throw TargetError(std::to_string(left) + " items could not be removed");
}

LogLine DeletionEngine::processTarget(const QString& jobLine, bool permanent) {
    return processTarget(JobEntry{splitJobLine(jobLine), QStringView(jobLine).isValidUtf16()}, permanent);
}

LogLine DeletionEngine::processTarget(const JobEntry& entry, bool permanent) {
    const Target& target = entry.target;
    const QString tail = QStringLiteral(" - ") + target.path;
    const bool web =
        target.path.startsWith(QLatin1String("http://")) || target.path.startsWith(QLatin1String("https://"));
    // A path that names no file never reaches the system: with a NUL it would be read as a shorter
    // path, and a relative one would depend on whatever folder the worker was started in.
    if (web || target.path.isEmpty() || target.path.contains(QChar(0)))
        return {LogColor::Yellow, translate("File not found") + tail};
    if (!entry.decoded || !QStringView(target.path).isValidUtf16())
        return {LogColor::Red, translate("Not a valid path") + tail};
    if (!target.path.startsWith(u'/'))
        return {LogColor::Red, translate("Not an absolute path") + tail};

    const std::string path = toBytes(target.path);
    bool succeeded = false;
    bool folderTarget = false;
    try {
        struct stat st {};
        const bool isLink = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (!permanent && !(target.mask.isEmpty() && isLink)) {
            // What is in the trash already stays there: trashed again it would lose its .trashinfo.
            if (const auto resolved = platform::resolveParent(path); resolved && m_trash.isInTrash(*resolved))
                throw TargetError(path + ": lies in the trash already");
        }
        if (folderExists(path)) {
            folderTarget = true;
            if (target.mask.isEmpty() && isLink) {
                // The link is what was named; what it leads to stays.
                if (!(permanent ? ::unlink(path.c_str()) == 0 : m_trash.moveToTrash(path)))
                    fail(path, errno);
            } else if (target.mask.isEmpty()) {
                if (permanent) {
                    deleteTree(path);
                } else {
                    ::close(openTargetFolder(path));
                    if (!m_trash.moveToTrash(path))
                        throw TargetError("could not be moved to the trash");
                }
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
    } catch (const TargetError&) {
        succeeded = false;
    }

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

LogLine DeletionEngine::restoreResultLine(platform::RestoreOutcome outcome, const std::string& originalPath) {
    const QString tail = QStringLiteral(" - ") + QString::fromStdString(originalPath);
    switch (outcome) {
    case platform::RestoreOutcome::Restored:
        return {LogColor::Lime, translate("Restored") + tail};
    case platform::RestoreOutcome::PathTaken:
        return {LogColor::Yellow, translate("Path is taken again; left in the Trash") + tail};
    case platform::RestoreOutcome::NotInTrash:
        return {LogColor::Yellow, translate("No longer in the Trash") + tail};
    case platform::RestoreOutcome::Failed:
        break;
    }
    return {LogColor::Red, translate("Could not be restored") + tail};
}

} // namespace sweepfold
