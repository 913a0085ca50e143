#include "removal.h"
#include "filewalk.h"
#include "uniquefd.h"

#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace sweepfold::removal {

namespace {

using walk::DirPtr;
using walk::entryType;
using walk::isDotOrDotDot;
constexpr int kDirFlags = walk::kFolderFlags;
constexpr mode_t kUnchanged = ~mode_t(0);

// Gives a folder that was opened up and stays its mode back, if `name` below dirFd is still the very
// folder (identity) that was changed.
void restoreMode(int dirFd, const std::string& name, const walk::FolderIdentity& identity, mode_t mode) {
    UniqueFd fd(::openat(dirFd, name.c_str(), kDirFlags));
    walk::FolderIdentity now;
    if (fd.isValid() && walk::identify(fd.get(), now) && now.device == identity.device &&
        now.inode == identity.inode)
        ::fchmod(fd.get(), mode);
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

} // namespace

void Tally::fail(int error) {
    ++left;
    int none = 0;
    firstError.compare_exchange_strong(none, error == 0 ? EIO : error);
}

void Tally::merge(const Tally& other) {
    removed += other.removed;
    left += other.left;
    int none = 0;
    firstError.compare_exchange_strong(none, other.firstError.load());
}

TargetOutcome Tally::outcome() const {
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

bool meansNothingThere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

bool couldRemove(int dirFd, const struct stat& entry, int& error) {
    struct statvfs fs {};
    if (::fstatvfs(dirFd, &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
        error = EROFS;
        return false;
    }
    const uid_t me = ::geteuid();
    if (me == 0)
        return true;
    struct stat folder {};
    if (::fstat(dirFd, &folder) != 0) {
        error = errno;
        return false;
    }
    if (folder.st_uid != me && ::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        error = EACCES;
        return false;
    }
    // In a sticky folder only the owner of the entry or of the folder removes it.
    if ((folder.st_mode & S_ISVTX) && entry.st_uid != me && folder.st_uid != me) {
        error = EPERM;
        return false;
    }
    return true;
}

// unlinkat, opening up a folder of ours that lacks write or search permission when that is what stood
// in the way; the folder's mode before that goes to savedMode (once) so it can be put back when the
// folder stays. An entry that is already gone (another program, another worker) counts as removed.
// A dry run asks couldRemove instead and tells the report, path (the folder's) naming the entry.
bool Remover::removeEntry(int dirFd, const char* name, int flags, mode_t& savedMode, Tally& tally,
                          std::string* path) {
    if (dryRun()) {
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        int error = 0;
        if (!couldRemove(dirFd, st, error)) {
            errno = error;
            return false;
        }
        walk::PathPush entry(*path, name);
        report(*path, st);
        ++tally.removed;
        return true;
    }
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

// Removes everything inside the open folder fd (which this takes over), deepest entries first, without
// recursion: a tree of any depth costs neither stack nor more than a few descriptors. Folders that
// were opened up and stay get their mode back (in a dry run every one does); topSavedMode receives the
// top folder's mode when it was opened up here. path, named after the top folder, is kept for a dry
// run's report.
void Remover::emptyFolder(int fd, Tally& tally, mode_t& topSavedMode, std::string* path) {
    walk::FolderWalk tree(fd, path);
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
                if (!removeEntry(tree.fd(), e.name, 0, levels.back().savedMode, tally, path))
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
        if ((stays || dryRun()) && level.savedMode != kUnchanged)
            ::fchmod(tree.fd(), level.savedMode);
        if (!tree.leave(name)) {
            // The folder above was moved away meanwhile: whatever is where it was is not ours to take.
            tally.fail(ESTALE);
            break;
        }
        if (stays)
            continue;
        if (!removeEntry(tree.fd(), name.c_str(), AT_REMOVEDIR, levels.back().savedMode, tally, path)) {
            tally.fail(errno);
            if (level.savedMode != kUnchanged && !dryRun())
                restoreMode(tree.fd(), name, level.identity, level.savedMode);
        }
    }
    topSavedMode = levels.front().savedMode;
}

// Removes the folder `name` below dirFd with everything in it, unless another file system than mount's
// is mounted on it.
void Remover::removeFolderAt(int dirFd, const char* name, std::uint64_t mount, Tally& shared) {
    // Counted apart from the other threads' folders: what stays in this one decides whether it goes.
    Tally tally;
    const auto merge = qScopeGuard([&] { shared.merge(tally); });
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
    mode_t inside = kUnchanged;
    emptyFolder(child, tally, inside, nullptr);
    const mode_t saved = previous != kUnchanged ? previous : inside;
    mode_t unused = kUnchanged;
    if (tally.left == 0 && !removeEntry(dirFd, name, AT_REMOVEDIR, unused, tally, nullptr))
        tally.fail(errno);
    if (tally.left > 0 && saved != kUnchanged && keep.isValid())
        ::fchmod(keep.get(), saved);
}

// Empties the open folder fd (taken over) with its subfolders spread over several threads: removals in
// different folders do not wait for each other in the kernel, so a wide tree goes faster than one
// removal at a time.
void Remover::emptyFolderInParallel(int fd, Tally& tally, mode_t& savedMode) {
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
        else if (!removeEntry(dfd, e->d_name, 0, savedMode, tally, nullptr))
            tally.fail(errno);
    }
    walk::forEachInParallel(
        folders.size(), [&](std::size_t i) { removeFolderAt(dfd, folders[i].c_str(), top.mount, tally); });
}

TargetOutcome Remover::removeFolder(int parentFd, const char* name, const std::string& path) {
    mode_t previous = kUnchanged;
    // The folder named may itself be a mount point: the user named it, so it is emptied.
    const int fd = walk::openFolderOpeningUp(parentFd, name, &previous, false);
    if (fd < 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    walk::FolderIdentity id;
    struct stat root {};
    if (!walk::identify(fd, id) ||
        (::stat("/", &root) == 0 && root.st_dev == id.device && root.st_ino == id.inode)) {
        ::close(fd);
        return refused(Reason::RootFolder);
    }
    UniqueFd keep(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    Tally tally;
    mode_t inside = kUnchanged;
    std::string walked = path;
    if (dryRun())
        emptyFolder(fd, tally, inside, &walked);
    else
        emptyFolderInParallel(fd, tally, inside);
    const mode_t saved = previous != kUnchanged ? previous : inside;
    const auto giveModeBack = [&] {
        if (saved != kUnchanged && keep.isValid())
            ::fchmod(keep.get(), saved);
    };
    if (tally.left == 0) {
        // The folder itself is no item left behind: the line names it already.
        struct stat st {};
        int error = 0;
        if (dryRun()) {
            giveModeBack();
            if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                couldRemove(parentFd, st, error)) {
                report(path, st);
                ++tally.removed;
                return tally.outcome();
            }
        } else if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) {
            ++tally.removed;
            return tally.outcome();
        } else {
            error = errno;
        }
        TargetOutcome out = failed(error);
        out.removed = tally.removed;
        giveModeBack();
        return out;
    }
    giveModeBack();
    TargetOutcome out = tally.outcome();
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        out.kind = OutcomeKind::DeletedWithError;
    return out;
}

void Remover::removeMatching(int fd, const std::string& path, const FileMask& mask, Tally& tally) {
    auto onFile = [&](int dirFd, const char* name, const std::string& p) {
        if (!mask.matches(p))
            return true;
        if (dryRun()) {
            struct stat st {};
            int error = 0;
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return true;
            if (couldRemove(dirFd, st, error)) {
                report(p, st);
                ++tally.removed;
            } else {
                tally.fail(error);
            }
        } else if (::unlinkat(dirFd, name, 0) == 0) {
            ++tally.removed;
        } else if (errno != ENOENT) {
            tally.fail(errno);
        }
        return true;
    };
    if (dryRun()) {
        std::string walked = path;
        walk::walkFiles(fd, walked, onFile, [&](const std::string&, int error) { tally.failSkipped(error); });
        return;
    }
    // The top-level subfolders on several threads.
    walk::walkFilesInParallel(
        fd, path, [](std::size_t) {},
        [&](std::size_t, int dirFd, const char* name, const std::string& p) {
            return onFile(dirFd, name, p);
        },
        [&](std::size_t, const std::string&, int error) { tally.failSkipped(error); });
}

TargetOutcome Remover::removeEntryTarget(int parentFd, const char* name, const std::string& path) {
    if (!dryRun()) {
        if (::unlinkat(parentFd, name, 0) == 0)
            return removedOne();
        return meansNothingThere(errno) ? notFound() : failed(errno);
    }
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    int error = 0;
    if (!couldRemove(parentFd, st, error))
        return failed(error);
    report(path, st);
    return removedOne();
}

void Remover::reportTree(int fd, const std::string& path) {
    std::string walked = path;
    walk::FolderWalk tree(fd, &walked);
    if (!tree.isOpen())
        return;
    // Folders of the user's own that cannot be read now are opened up to be listed, as the permanent
    // walk would, and get their mode back at once.
    std::vector<mode_t> savedModes{kUnchanged};
    walk::FolderWalk::Entry e{};
    std::string name;
    struct stat st {};
    for (;;) {
        if (tree.next(e)) {
            if (e.type == DT_DIR) {
                mode_t previous = kUnchanged;
                const int child = walk::openFolderOpeningUp(tree.fd(), e.name, &previous);
                if (child >= 0 && tree.enter(e.name, child)) {
                    savedModes.push_back(previous);
                    continue;
                }
            }
            if (::fstatat(tree.fd(), e.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                walk::PathPush entry(walked, e.name);
                report(walked, st);
            }
            continue;
        }
        if (tree.depth() == 0)
            break;
        if (savedModes.back() != kUnchanged)
            ::fchmod(tree.fd(), savedModes.back());
        savedModes.pop_back();
        if (!tree.leave(name))
            break;
        if (::fstatat(tree.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            walk::PathPush entry(walked, name.c_str());
            report(walked, st);
        }
    }
}

} // namespace sweepfold::removal
