#include "removal.h"
#include "trash.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sweepfold::removal {

bool meansNothingThere(int error) {
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

namespace {

bool isMountPoint(int dirFd, const char* name) {
    const int fd = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    walk::FolderIdentity folder, inside;
    const bool mounted = fd >= 0 && walk::identify(dirFd, folder) && walk::identify(fd, inside) &&
                         folder.mount != inside.mount;
    if (fd >= 0)
        ::close(fd);
    return mounted;
}

// The effective user of a worker never changes: asked of the kernel once, not at every entry.
uid_t effectiveUser() {
    static const uid_t me = ::geteuid();
    return me;
}

bool couldRemoveWith(const walk::FolderRights& rights, int dirFd, const char* name, const struct stat& entry,
                     int& error) {
    // A file system mounted read-only, or a folder that is immutable or append-only, refuses root too.
    if (rights.refusal == EROFS || rights.refusal == EPERM || (rights.refusal != 0 && effectiveUser() != 0)) {
        error = rights.refusal;
        return false;
    }
    // A mount point cannot be removed, whoever asks.
    if (S_ISDIR(entry.st_mode) && isMountPoint(dirFd, name)) {
        error = EBUSY;
        return false;
    }
    const uid_t me = effectiveUser();
    if (rights.sticky && entry.st_uid != me && rights.owner != me) {
        error = EPERM;
        return false;
    }
    return true;
}

} // namespace

bool lookUp(int dirFd, const char* name, struct stat& st, bool& frozen) {
    struct statx sx {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_BASIC_STATS, &sx) != 0) {
        // A kernel without statx tells no attributes.
        frozen = false;
        return errno == ENOSYS &&
               ::fstatat(dirFd, name, &st, flags & (AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) == 0;
    }
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = off_t(sx.stx_size);
    st.st_blksize = blksize_t(sx.stx_blksize);
    st.st_blocks = blkcnt_t(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    frozen = (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
    return true;
}

bool couldRemove(int dirFd, const char* name, const struct stat& entry, int& error) {
    walk::Folder probe = walk::Folder::forDescriptor(dirFd);
    return couldRemoveWith(probe.rights(), dirFd, name, entry, error);
}

bool couldRemove(const walk::Folder& folder, const char* name, const struct stat& entry, int& error) {
    return couldRemoveWith(folder.rights(), folder.fd(), name, entry, error);
}

bool removeEntry(walk::Folder& folder, const char* name, int flags) {
    if (::unlinkat(folder.fd(), name, flags) == 0 || errno == ENOENT)
        return true;
    const int error = errno;
    // A folder of ours that lacks write or search permission stood in the way.
    if ((error == EACCES || error == EPERM) && folder.openUp()) {
        if (::unlinkat(folder.fd(), name, flags) == 0 || errno == ENOENT)
            return true;
        return false;
    }
    errno = error;
    return false;
}

void EntryVisitor::entered(walk::Folder& folder) {
    if (m_progress && m_progress->folderAsked())
        m_progress->noteFolder(folder.path());
}

bool EntryVisitor::statusOf(walk::Folder& folder, const char* name, unsigned char type, struct stat& st,
                            bool& frozen) const {
    frozen = false;
    // Whether the user may remove it in a sticky folder depends on its owner: looked up there.
    if (m_kindsOnly && type != DT_UNKNOWN && !folder.rights().sticky) {
        st = {};
        st.st_mode = type == DT_LNK ? S_IFLNK : type == DT_DIR ? S_IFDIR : S_IFREG;
        st.st_dev = folder.rights().device;
        return true;
    }
    return lookUp(folder.fd(), name, st, frozen);
}

void EntryVisitor::entry(walk::Folder& folder, const char* name, unsigned char type) {
    if (m_kind == Kind::Report) {
        struct stat st {};
        bool frozen = false;
        if (statusOf(folder, name, type, st, frozen))
            folder.report(name, st);
        return;
    }
    if (m_kind != Kind::WholeTree) {
        // An invalid mask fails at the first file met, before anything else happens.
        if (!m_mask->isValid()) {
            m_invalidMask = true;
            m_abort = true;
            return;
        }
        if (!m_mask->matches(folder.entryPath(name)))
            return;
    }
    if (m_kind == Kind::Trash || m_dryRun) {
        struct stat st {};
        bool frozen = false;
        if (!(m_dryRun ? statusOf(folder, name, type, st, frozen)
                       : ::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0)) {
            if (errno != ENOENT)
                folder.fail(name, errno);
            return;
        }
        if (m_kind == Kind::Trash) {
            trashEntry(folder, name, st, frozen);
            return;
        }
        int error = EPERM;
        if (!frozen && couldRemove(folder, name, st, error)) {
            folder.report(name, st);
            ++m_removed;
        } else {
            folder.fail(name, error);
        }
        return;
    }
    struct stat st {};
    const bool measured = m_space && ::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (removeEntry(folder, name, 0)) {
        countRemoved(false);
        if (measured)
            m_space->add(st);
    } else {
        folder.fail(name, errno);
    }
}

void EntryVisitor::trashEntry(walk::Folder& folder, const char* name, const struct stat& st, bool frozen) {
    if (m_dryRun) {
        // The Trash of the walk's mount, asked once: a walk stays on one mount, and the Trash is the
        // same for every item of it, whatever device a file of an overlay reports.
        int answer = m_trashAnswer.load();
        if (answer < 0) {
            answer = m_trash->couldTake(folder.fd(), folder.realPath()) ? 1 : 0;
            m_trashAnswer = answer;
        }
        int error = EPERM;
        if (answer == 0) {
            folder.fail(name, walk::kNoTrash);
            const std::lock_guard lock(m_trashMutex);
            noteNoTrash(m_trash->refusalFor(folder.fd()));
        } else if (!frozen && couldRemove(folder, name, st, error)) {
            folder.report(name, st);
            ++m_removed;
        } else {
            folder.fail(name, error);
        }
        return;
    }
    const std::string realPath = folder.realPathOf(name);
    std::lock_guard lock(m_trashMutex);
    // Every folder of a walk is on its top's mount and device: asked once.
    if (!m_walkPlace)
        m_walkPlace = fs::placeOf(folder.fd());
    const fs::Place* walked = m_walkPlace ? &*m_walkPlace : nullptr;
    platform::TrashOutcome moved = m_trash->trashEntry(folder.fd(), name, realPath, &st, walked);
    // The item's own folder stood in the way (not the Trash's): opened up like any folder of ours.
    if (!moved.moved && moved.failedAt.empty() && (moved.error == EACCES || moved.error == EPERM) &&
        folder.openUp())
        moved = m_trash->trashEntry(folder.fd(), name, realPath, &st, walked);
    if (moved.moved) {
        countRemoved(false);
        if (m_space)
            m_space->add(st);
    } else if (moved.noTrash) {
        folder.fail(name, walk::kNoTrash);
        noteNoTrash({moved.failedAt, moved.error});
    } else if (!meansNothingThere(moved.error) || !moved.failedAt.empty() || moved.journalFailed) {
        folder.fail(name, moved.error);
        if (m_trashFolder.empty())
            m_trashFolder = moved.failedAt;
    }
    // Nothing more may move once the journal could not take what would.
    if (moved.journalFailed || m_trash->journalFailed()) {
        m_journalFailed = true;
        m_abort = true;
    }
}

void EntryVisitor::noteNoTrash(platform::Trash::Refusal why) {
    if (!m_trashFolder.empty() || why.folder.empty())
        return;
    m_trashFolder = std::move(why.folder);
    m_noTrashError = why.error;
}

std::string EntryVisitor::trashFolder() const {
    std::lock_guard lock(m_trashMutex);
    return m_trashFolder;
}

void EntryVisitor::notWalked(walk::Folder& parent, const char* name, int error) {
    if (error == 0)
        return; // a trash folder: what it holds was trashed before, and stays where it is
    if (m_kind == Kind::Report) {
        // What cannot be read is not known, but moves with the folder all the same.
        struct stat st {};
        if (::fstatat(parent.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            parent.report(name, st, error == EXDEV ? walk::Note::None : walk::Note::Unreadable);
        return;
    }
    // What a folder that cannot be read holds cannot be known, let alone deleted.
    parent.fail(name, error == EXDEV ? walk::kMountBelow : error);
}

bool EntryVisitor::finished(walk::Folder& folder, walk::Folder* parent) {
    if (m_kind == Kind::Report) {
        struct stat st {};
        if (::fstat(folder.fd(), &st) == 0)
            folder.reportSelf(st);
        return false;
    }
    // Only a whole tree takes its folders; one that stays because something in it stayed is no
    // failure of its own.
    if (m_kind != Kind::WholeTree || folder.left() > 0 || !parent)
        return false;
    const std::string& path = folder.path();
    const std::string& real = folder.realPath();
    const std::string name = real.substr(real.rfind('/') + 1);
    if (m_dryRun) {
        struct stat st {};
        int error = 0;
        bool frozen = false;
        if (!lookUp(folder.fd(), "", st, frozen))
            error = errno;
        else if (frozen)
            error = EPERM;
        else if (couldRemove(*parent, name.c_str(), st, error))
            folder.reportSelf(st);
        if (error != 0) {
            if (folder.depth() == 0)
                m_topError = error;
            else
                folder.fail(path, error);
            return false;
        }
        ++m_removed;
        ++m_removedFolders;
        return false; // still there: a dry run changes nothing
    }
    struct stat st {};
    const bool measured = m_space && ::fstat(folder.fd(), &st) == 0;
    if (removeEntry(*parent, name.c_str(), AT_REMOVEDIR)) {
        countRemoved(true);
        if (measured)
            m_space->add(st);
        return true;
    }
    if (folder.depth() == 0)
        m_topError = errno;
    else
        folder.fail(path, errno);
    return false;
}

} // namespace sweepfold::removal
