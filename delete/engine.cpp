#include "engine.h"
#include "filemask.h"
#include "filewalk.h"
#include "trash.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sweepfold {

namespace {

using walk::DirPtr;
using walk::entryType;
using walk::isDotOrDotDot;
constexpr int kDirFlags = walk::kFolderFlags;
constexpr mode_t kUnchanged = ~mode_t(0);

// Failures that are not an errno.
constexpr int kMountBelow = -1;
constexpr int kNoTrash = -2;

// What one target's walk removed and left, shared by the threads that work on it. The reason kept is
// the first failure met: a folder that stays because something inside it stayed is no reason of its
// own.
struct Tally {
    std::atomic<std::uint64_t> removed{0};
    std::atomic<std::uint64_t> left{0};
    std::atomic<int> firstError{0};

    void fail(int error) {
        ++left;
        int none = 0;
        firstError.compare_exchange_strong(none, error == 0 ? EIO : error);
    }
    void failSkipped(int error) { fail(error == EXDEV ? kMountBelow : error); }

    TargetOutcome outcome() const {
        TargetOutcome out;
        out.removed = removed;
        out.left = left;
        if (out.left == 0)
            return out;
        out.kind = OutcomeKind::Failed;
        const int error = firstError;
        if (error == kMountBelow) {
            out.reason = Reason::MountBelow;
        } else if (error == kNoTrash) {
            out.reason = Reason::NoTrash;
        } else {
            out.reason = Reason::SystemError;
            out.error = error;
        }
        return out;
    }
};

TargetOutcome refused(Reason reason) {
    TargetOutcome out;
    out.kind = OutcomeKind::Refused;
    out.reason = reason;
    return out;
}

TargetOutcome notFound() {
    TargetOutcome out;
    out.kind = OutcomeKind::NotFound;
    return out;
}

TargetOutcome failed(int error) {
    TargetOutcome out;
    out.kind = OutcomeKind::Failed;
    out.reason = Reason::SystemError;
    out.error = error;
    return out;
}

TargetOutcome removedOne() {
    TargetOutcome out;
    out.removed = 1;
    return out;
}

// Only these mean that nothing is there; anything else (EACCES...) may well hide what was named.
bool meansNothingThere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

// unlinkat, opening up a folder of ours that lacks write or search permission when that is what stood
// in the way; the folder's mode before that goes to savedMode (once) so it can be put back when the
// folder stays. An entry that is already gone (another program, another worker) counts as removed.
bool removeEntry(int dirFd, const char* name, int flags, mode_t& savedMode, Tally& tally) {
    if (::unlinkat(dirFd, name, flags) == 0) {
        ++tally.removed;
        return true;
    }
    if (errno == ENOENT)
        return true;
    if (errno != EACCES && errno != EPERM)
        return false;
    const int error = errno;
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & S_IWUSR && st.st_mode & S_IXUSR) ||
        ::fchmod(dirFd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0) {
        errno = error;
        return false;
    }
    if (savedMode == kUnchanged)
        savedMode = st.st_mode & 07777;
    if (::unlinkat(dirFd, name, flags) == 0) {
        ++tally.removed;
        return true;
    }
    return errno == ENOENT;
}

// Gives a folder that was opened up and stays its mode back, if `name` below dirFd is still the very
// folder (identity) that was changed.
void restoreMode(int dirFd, const std::string& name, const walk::FolderIdentity& identity, mode_t mode) {
    UniqueFd fd(::openat(dirFd, name.c_str(), kDirFlags));
    walk::FolderIdentity now;
    if (fd.isValid() && walk::identify(fd.get(), now) && now.device == identity.device &&
        now.inode == identity.inode)
        ::fchmod(fd.get(), mode);
}

// Removes everything inside the open folder fd (which this takes over), deepest entries first, without
// recursion: a tree of any depth costs neither stack nor more than a few descriptors. Folders that
// were opened up and stay get their mode back; topSavedMode receives the top folder's mode when it was
// opened up here.
void emptyFolder(int fd, Tally& tally, mode_t& topSavedMode) {
    walk::FolderWalk tree(fd);
    if (!tree.isOpen()) {
        tally.fail(errno);
        return;
    }
    struct Level {
        mode_t savedMode;
        std::uint64_t leftBefore;
        walk::FolderIdentity identity;
    };
    std::vector<Level> levels{{kUnchanged, tally.left, {}}};
    walk::FolderWalk::Entry e{};
    std::string name;
    for (;;) {
        if (tree.next(e)) {
            if (e.type != DT_DIR) {
                if (!removeEntry(tree.fd(), e.name, 0, levels.back().savedMode, tally))
                    tally.fail(errno);
                continue;
            }
            mode_t previous = kUnchanged;
            const int child = walk::openFolderOpeningUp(tree.fd(), e.name, &previous);
            if (child < 0 || !tree.enter(e.name, child)) {
                if (errno != ENOENT)
                    tally.failSkipped(errno);
                continue;
            }
            walk::FolderIdentity id;
            walk::identify(tree.fd(), id);
            levels.push_back({previous, tally.left, id});
            continue;
        }
        if (tree.depth() == 0)
            break;
        const Level level = levels.back();
        levels.pop_back();
        const bool stays = tally.left > level.leftBefore;
        if (stays && level.savedMode != kUnchanged)
            ::fchmod(tree.fd(), level.savedMode);
        if (!tree.leave(name)) {
            // The folder above was moved away meanwhile: whatever is where it was is not ours to take.
            tally.fail(ESTALE);
            break;
        }
        if (stays)
            continue;
        if (!removeEntry(tree.fd(), name.c_str(), AT_REMOVEDIR, levels.back().savedMode, tally)) {
            tally.fail(errno);
            if (level.savedMode != kUnchanged)
                restoreMode(tree.fd(), name, level.identity, level.savedMode);
        }
    }
    topSavedMode = levels.front().savedMode;
}

// Removes the folder `name` below dirFd with everything in it, unless another file system than mount's
// is mounted on it.
void removeFolderAt(int dirFd, const char* name, std::uint64_t mount, Tally& tally) {
    mode_t previous = kUnchanged;
    const int child = walk::openFolderOpeningUp(dirFd, name, &previous);
    if (child < 0) {
        if (errno != ENOENT)
            tally.failSkipped(errno);
        return;
    }
    walk::FolderIdentity id;
    if (!walk::identify(child, id) || id.mount != mount) {
        ::close(child);
        tally.fail(kMountBelow);
        return;
    }
    UniqueFd keep(::fcntl(child, F_DUPFD_CLOEXEC, 0));
    const std::uint64_t before = tally.left;
    mode_t inside = kUnchanged;
    emptyFolder(child, tally, inside);
    const mode_t saved = previous != kUnchanged ? previous : inside;
    mode_t unused = kUnchanged;
    if (tally.left == before && !removeEntry(dirFd, name, AT_REMOVEDIR, unused, tally))
        tally.fail(errno);
    if (tally.left > before && saved != kUnchanged && keep.isValid())
        ::fchmod(keep.get(), saved);
}

// Opens up the open folder dirFd before its entries go, here and not in the threads that remove its
// subfolders, which would otherwise race to do it.
void openUpTop(int dirFd, mode_t& savedMode) {
    struct stat st {};
    if (::fstat(dirFd, &st) == 0 && st.st_uid == ::geteuid() &&
        !(st.st_mode & S_IWUSR && st.st_mode & S_IXUSR) &&
        ::fchmod(dirFd, (st.st_mode & 07777) | S_IWUSR | S_IXUSR) == 0 && savedMode == kUnchanged)
        savedMode = st.st_mode & 07777;
}

// Empties the open folder fd (taken over) with its subfolders spread over several threads: removals in
// different folders do not wait for each other in the kernel, so a wide tree goes faster than one
// removal at a time.
void emptyFolderInParallel(int fd, Tally& tally, mode_t& savedMode) {
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        tally.fail(errno);
        ::close(fd);
        return;
    }
    const int dfd = ::dirfd(dir.get());
    walk::FolderIdentity top;
    walk::identify(dfd, top);
    openUpTop(dfd, savedMode);
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(dir.get())) {
        if (isDotOrDotDot(e->d_name))
            continue;
        if (entryType(dfd, e) == DT_DIR)
            folders.emplace_back(e->d_name);
        else if (!removeEntry(dfd, e->d_name, 0, savedMode, tally))
            tally.fail(errno);
    }
    walk::forEachInParallel(
        folders.size(), [&](std::size_t i) { removeFolderAt(dfd, folders[i].c_str(), top.mount, tally); });
}

// Deletes every file below the open folder fd (taken over) whose full path matches mask, the
// top-level subfolders walked on several threads.
void deleteMatchingInParallel(int fd, const std::string& folder, const FileMask& mask, Tally& tally) {
    walk::walkFilesInParallel(
        fd, folder, [](std::size_t) {},
        [&](std::size_t, int dirFd, const char* name, const std::string& path) {
            if (mask.matches(path)) {
                if (::unlinkat(dirFd, name, 0) == 0)
                    ++tally.removed;
                else if (errno != ENOENT)
                    tally.fail(errno);
            }
            return true;
        },
        [&](std::size_t, const std::string&, int error) { tally.failSkipped(error); });
}

bool isRootFolder(const walk::FolderIdentity& id) {
    struct stat root {};
    return ::stat("/", &root) == 0 && root.st_dev == id.device && root.st_ino == id.inode;
}

// Like rm's --preserve-root, by identity rather than by spelling: "/var/..", "//." and a link to "/"
// all lead to the root folder.
bool isRootFolder(int fd) {
    walk::FolderIdentity id;
    return !walk::identify(fd, id) || isRootFolder(id);
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

} // namespace

const fs::OpenedFolder& DeletionEngine::parentFolder(std::string_view path) {
    // Jobs list many targets of one folder in a row: its descriptor serves them all.
    if (!m_parent.ok() || path != m_parentPath) {
        m_parentPath = std::string(path);
        m_parent = fs::openFolder(path);
        m_parentInTrash = -1;
    }
    return m_parent;
}

bool DeletionEngine::parentIsInTrash() {
    if (m_parentInTrash < 0)
        m_parentInTrash = m_trash.isInTrash(m_parent.path) ? 1 : 0;
    return m_parentInTrash == 1;
}

TargetOutcome DeletionEngine::removeFolder(int parentFd, const char* name) {
    mode_t previous = kUnchanged;
    // The folder named may itself be a mount point: the user named it, so it is emptied.
    const int fd = walk::openFolderOpeningUp(parentFd, name, &previous, false);
    if (fd < 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    if (isRootFolder(fd)) {
        ::close(fd);
        return refused(Reason::RootFolder);
    }
    UniqueFd keep(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    Tally tally;
    mode_t inside = kUnchanged;
    emptyFolderInParallel(fd, tally, inside);
    const mode_t saved = previous != kUnchanged ? previous : inside;
    if (tally.left == 0) {
        // The folder itself is no item left behind: the line names it already.
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) {
            ++tally.removed;
            return tally.outcome();
        }
        TargetOutcome out = failed(errno);
        out.removed = tally.removed;
        if (saved != kUnchanged && keep.isValid())
            ::fchmod(keep.get(), saved);
        return out;
    }
    if (saved != kUnchanged && keep.isValid())
        ::fchmod(keep.get(), saved);
    TargetOutcome out = tally.outcome();
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        out.kind = OutcomeKind::DeletedWithError;
    return out;
}

TargetOutcome DeletionEngine::trashFolder(int parentFd, const char* name, const std::string& realPath,
                                          const struct stat& st) {
    if (isRootFolder(walk::FolderIdentity{st.st_dev, st.st_ino, 0}))
        return refused(Reason::RootFolder);
    // Moved into the Trash, a mounted file system would go with it, and emptying the Trash later
    // would erase it.
    if (m_mounts.hasMountBelow(realPath))
        return refused(Reason::MountBelow);
    if (parentIsInTrash() || m_trash.isTrashFolder(realPath, st))
        return refused(Reason::InTrash);
    const platform::TrashOutcome moved = m_trash.trashEntry(parentFd, name, realPath, &st);
    if (moved.moved) {
        TargetOutcome out = removedOne();
        if (m_trash.journalFailed()) {
            out.kind = OutcomeKind::DeletedWithError;
            out.reason = Reason::JournalFailed;
        }
        return out;
    }
    if (moved.noTrash)
        return refused(Reason::NoTrash);
    return meansNothingThere(moved.error) ? notFound() : failed(moved.error);
}

TargetOutcome DeletionEngine::filesByMask(int folderFd, const std::string& path, const std::string& realPath,
                                          const QString& maskText, DeletionMode mode) {
    if (isRootFolder(folderFd)) {
        ::close(folderFd);
        return refused(Reason::RootFolder);
    }
    const FileMask mask(maskText);
    Tally tally;
    if (mode == DeletionMode::Permanent && mask.isValid()) {
        deleteMatchingInParallel(folderFd, path, mask, tally);
        return tally.outcome();
    }
    if (mode == DeletionMode::Trash && m_trash.isInTrash(realPath)) {
        ::close(folderFd);
        return refused(Reason::InTrash);
    }
    // The trash keeps per-device state and so goes one file at a time; an invalid mask must fail at
    // the first file met, before anything else happens.
    std::string given = path; // what the mask is matched against: the path as the job names it
    const std::size_t givenRoot = given.size();
    std::string trashPath; // the same below the real folder: what the trash records
    auto realPathOf = [&](const std::string& p) -> const std::string& {
        std::string_view tail(p);
        tail.remove_prefix(givenRoot);
        if (!tail.empty() && tail.front() == '/')
            tail.remove_prefix(1);
        trashPath.assign(realPath);
        if (!tail.empty() && trashPath.back() != '/')
            trashPath.push_back('/');
        trashPath.append(tail);
        return trashPath;
    };
    bool invalid = false;
    bool journalFailed = false;
    walk::walkFiles(
        folderFd, given,
        [&](int dirFd, const char* name, const std::string& p) {
            if (!mask.isValid()) {
                invalid = true;
                return false;
            }
            if (!mask.matches(p))
                return true;
            const platform::TrashOutcome moved = m_trash.trashEntry(dirFd, name, realPathOf(p));
            if (moved.moved) {
                ++tally.removed;
            } else if (moved.noTrash) {
                tally.fail(kNoTrash);
            } else if (moved.error != ENOENT) {
                tally.fail(moved.error);
            }
            // Nothing more may move once the journal could not take what did.
            journalFailed = m_trash.journalFailed();
            return !journalFailed;
        },
        // What a folder that cannot be read holds cannot be known, let alone deleted.
        [&](const std::string&, int error) { tally.failSkipped(error); }, nullptr,
        // What is in a trash folder was trashed before; trashing it again would cut it off from its
        // .trashinfo, and it could never be restored.
        [&](const struct stat& st) { return m_trash.isTrashFolder(realPathOf(given), st); });
    if (invalid) {
        TargetOutcome out = refused(Reason::InvalidMask);
        out.kind = OutcomeKind::Failed;
        out.maskError = mask.error();
        return out;
    }
    TargetOutcome out = tally.outcome();
    if (journalFailed) {
        out.kind = out.kind == OutcomeKind::Deleted ? OutcomeKind::DeletedWithError : out.kind;
        out.reason = Reason::JournalFailed;
    }
    return out;
}

TargetOutcome DeletionEngine::process(const JobEntry& entry, DeletionMode mode) {
    const Target& target = entry.target;
    const bool web =
        target.path.startsWith(QLatin1String("http://")) || target.path.startsWith(QLatin1String("https://"));
    // A path that names no file never reaches the system: with a NUL it would be read as a shorter
    // path, and a relative one would depend on whatever folder the worker was started in.
    if (web || target.path.isEmpty() || target.path.contains(QChar(0)))
        return notFound();
    if (!entry.decoded || !QStringView(target.path).isValidUtf16() || target.path.contains(u'\n') ||
        target.path.contains(u'\r'))
        return refused(Reason::NotValidPath);
    if (!target.path.startsWith(u'/'))
        return refused(Reason::NotAbsolute);

    const std::string path = QFile::encodeName(target.path).toStdString();
    if (path.size() >= PATH_MAX)
        return failed(ENAMETOOLONG);
    const auto [folder, last] = fs::splitParent(path);
    if (last.empty())
        return refused(Reason::RootFolder);
    // As rm does: "t/." and "t/sub/.." name a folder by another name than its own, and the line would
    // not spell what is removed.
    if (last == "." || last == "..")
        return refused(Reason::NotValidPath);
    const std::string name(last);

    const fs::OpenedFolder& parent = parentFolder(folder);
    if (!parent.ok()) {
        if (parent.problem == fs::FolderProblem::UntrustedLink)
            return refused(Reason::UntrustedLink);
        return meansNothingThere(parent.error) ? notFound() : failed(parent.error);
    }
    const int parentFd = parent.fd.get();

    // The quick way for the most common target, a file deleted for good: one call.
    if (mode == DeletionMode::Permanent && target.mask.isEmpty()) {
        if (::unlinkat(parentFd, name.c_str(), 0) == 0)
            return removedOne();
        if (errno != EISDIR)
            return meansNothingThere(errno) ? notFound() : failed(errno);
    }

    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    const std::string realPath = joinPath(parent.path, name);

    bool folderTarget = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode) && !target.mask.isEmpty()) {
        // With a mask, a link to a folder is walked at its top, if nobody but this user or the system
        // could have put it there.
        struct stat to {};
        if (::fstatat(parentFd, name.c_str(), &to, 0) == 0 && S_ISDIR(to.st_mode)) {
            if (!fs::isOwnedByUsOrRoot(st))
                return refused(Reason::UntrustedLink);
            fs::OpenedFolder linked = fs::openFolder(realPath);
            if (!linked.ok())
                return linked.problem == fs::FolderProblem::UntrustedLink ? refused(Reason::UntrustedLink)
                                                                          : failed(linked.error);
            const int fd = ::openat(linked.fd.get(), ".", kDirFlags);
            if (fd < 0)
                return failed(errno);
            return filesByMask(fd, path, linked.path, target.mask, mode);
        }
    }

    if (folderTarget && !target.mask.isEmpty()) {
        const int fd = ::openat(parentFd, name.c_str(), kDirFlags);
        if (fd < 0)
            return meansNothingThere(errno) ? notFound() : failed(errno);
        return filesByMask(fd, path, realPath, target.mask, mode);
    }
    if (mode == DeletionMode::Permanent) {
        if (folderTarget)
            return removeFolder(parentFd, name.c_str());
        if (::unlinkat(parentFd, name.c_str(), 0) == 0)
            return removedOne();
        return meansNothingThere(errno) ? notFound() : failed(errno);
    }
    if (folderTarget)
        return trashFolder(parentFd, name.c_str(), realPath, st);
    // What is in the trash already stays there: trashed again it would lose its .trashinfo. A link
    // named by itself is only the link.
    if (!S_ISLNK(st.st_mode) && parentIsInTrash())
        return refused(Reason::InTrash);
    const platform::TrashOutcome moved = m_trash.trashEntry(parentFd, name.c_str(), realPath, &st);
    if (moved.moved) {
        TargetOutcome out = removedOne();
        if (m_trash.journalFailed()) {
            out.kind = OutcomeKind::DeletedWithError;
            out.reason = Reason::JournalFailed;
        }
        return out;
    }
    if (moved.noTrash)
        return refused(Reason::NoTrash);
    return meansNothingThere(moved.error) ? notFound() : failed(moved.error);
}

} // namespace sweepfold
