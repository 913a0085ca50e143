/*
 * Walks a folder tree on a stack of levels held by descriptor, so depth is bounded by memory
 * rather than by the call stack. push() adds a folder and first spills the oldest open level when
 * the budget is used up; next() reads the live listing or the spilled one; leave() pops and, where
 * needed, opens the parent again. The levels from m_firstOpen up are the open ones, and the path
 * string passed in grows and shrinks with the stack. Errors travel in errno, which is why it is
 * saved around close().
 */
#include "filewalk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/sysmacros.h>

namespace sweepfold::walk {

bool identify(int fd, FolderIdentity& identity) {
    struct statx sx {};
    // Looks at the descriptor itself, not at a name. stx_mask has to be checked below, since a
    // kernel that does not know the mount id still reports success.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &sx) == 0) {
        identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        identity.inode = sx.stx_ino;
        identity.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : identity.device;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.mount = st.st_dev;
    return true;
}

int openFolderOpeningUp(int dirFd, const char* name, mode_t* previousMode, bool sameMountOnly) {
    const int fd = ::openat(dirFd, name, kFolderFlags);
    // Only a refusal for lack of permission is worth a change of mode; a missing name or a link
    // goes back with its own errno.
    if (fd >= 0 || errno != EACCES)
        return fd;
    // O_PATH needs no permission on the folder itself, and O_NOFOLLOW pins what is changed to the
    // folder met in the walk, whatever is put at its name afterwards.
    const int pinned = ::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (pinned < 0) {
        errno = EACCES;
        return -1;
    }
    FolderIdentity here, there;
    if (sameMountOnly && identify(pinned, there) && identify(dirFd, here) && here.mount != there.mount) {
        ::close(pinned);
        errno = EXDEV;
        return -1;
    }
    struct stat st {};
    int opened = -1;
    // A folder of another owner is left as it is, even when the process would be allowed to change
    // it.
    if (::fstat(pinned, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        // A descriptor opened with O_PATH cannot be given to fchmod; its /proc entry names exactly the
        // folder it holds, never a link.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", pinned);
        // The owner's rights are added to the bits already there: 0050 becomes 0750.
        if (::chmod(self, (st.st_mode & 07777) | S_IRWXU) == 0) {
            // Opens "." of the pinned folder, not the name again, so the folder opened is the one
            // just changed.
            opened = ::openat(pinned, ".", kFolderFlags);
            if (previousMode)
                *previousMode = st.st_mode & 07777;
        }
    }
    // close() may change errno, so it is set afterwards.
    const int saved = opened < 0 ? EACCES : 0;
    ::close(pinned);
    errno = saved;
    return opened;
}

FolderWalk::FolderWalk(int fd, std::string* path) : m_path(path) {
    m_levels.reserve(16);
    FolderIdentity id;
    // On failure no level is pushed, so isOpen() is false and the reason is in errno.
    if (!identify(fd, id)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return;
    }
    push(fd, "", id);
}

FolderWalk::~FolderWalk() {
    for (Level& l : m_levels) {
        if (l.dir)
            ::closedir(l.dir);
        else if (l.fd >= 0)
            ::close(l.fd);
    }
}

bool FolderWalk::push(int fd, const char* name, const FolderIdentity& id) {
    // After success closedir() will close fd as well; after a failure it is still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    // Makes room before the new level is added: with 64 open, one is closed, and the push brings
    // the number back to 64.
    if (m_levels.size() - m_firstOpen >= kMaxOpenFolders)
        spillOldest();
    Level& level = m_levels.emplace_back();
    level.dir = dir;
    level.fd = ::dirfd(dir);
    level.device = id.device;
    level.inode = id.inode;
    level.mount = id.mount;
    level.name = name;
    if (m_path) {
        // Taken before the name is appended, so that leave() can cut the path back: entering "b"
        // below "/a" stores 2.
        level.pathSize = m_path->size();
        if (*name) {
            if (m_path->empty() || m_path->back() != '/')
                m_path->push_back('/');
            m_path->append(name);
        }
    }
    return true;
}

void FolderWalk::spillOldest() {
    Level& level = m_levels[m_firstOpen++];
    if (!level.dir) { // found again through "..": its listing is in memory already
        ::close(level.fd);
        level.fd = -1;
        return;
    }
    while (const dirent* e = ::readdir(level.dir)) {
        if (isDotOrDotDot(e->d_name))
            continue;
        // The type is settled now, since asking for it may need the descriptor that closedir() is
        // about to close. A folder "b" becomes three bytes: DT_DIR, "b", NUL.
        level.rest.push_back(char(entryType(level.fd, e)));
        level.rest.append(e->d_name).push_back('\0');
    }
    ::closedir(level.dir);
    level.dir = nullptr;
    level.fd = -1;
}

bool FolderWalk::next(Entry& entry) {
    Level& level = m_levels.back();
    if (level.dir) {
        while (const dirent* e = ::readdir(level.dir)) {
            if (isDotOrDotDot(e->d_name))
                continue;
            entry = {e->d_name, entryType(level.fd, e)};
            return true;
        }
        return false;
    }
    if (level.restAt >= level.rest.size())
        return false;
    const char* at = level.rest.data() + level.restAt;
    entry = {at + 1, static_cast<unsigned char>(*at)};
    // Steps over the type byte and the NUL as well as the name.
    level.restAt += std::strlen(at + 1) + 2;
    return true;
}

bool FolderWalk::enter(const char* name, int childFd) {
    const std::string copy(name); // name may live in the listing that push() is about to close
    if (childFd < 0)
        childFd = ::openat(fd(), copy.c_str(), kFolderFlags);
    if (childFd < 0)
        return false;
    FolderIdentity id;
    const bool known = identify(childFd, id);
    // Levels pass this test before they are pushed, so comparing with the top folder keeps the
    // whole stack on one mount.
    if (!known || id.mount != m_levels.front().mount) {
        const int saved = known ? EXDEV : errno;
        ::close(childFd);
        errno = saved;
        return false;
    }
    return push(childFd, copy.c_str(), id);
}

int FolderWalk::fd() {
    return m_levels.back().fd;
}

struct stat FolderWalk::identity() const {
    struct stat st {};
    st.st_dev = m_levels.back().device;
    st.st_ino = m_levels.back().inode;
    return st;
}

// The parent is secured before anything of the child is given up, because ".." needs the child's
// descriptor. On false, the stack and the path are as they were.
bool FolderWalk::leave(std::string& leftName) {
    if (m_levels.size() < 2)
        return false;
    Level& child = m_levels.back();
    Level& parent = m_levels[m_levels.size() - 2];
    if (parent.fd < 0) {
        // Closed to stay within the budget: found again through "..", and only if it is still the
        // folder this walk came down from.
        const int up = ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (up < 0 || ::fstat(up, &st) != 0 || st.st_dev != parent.device || st.st_ino != parent.inode) {
            if (up >= 0)
                ::close(up);
            return false;
        }
        parent.fd = up;
        // The parent is now the lowest open level. It has no live listing, so next() carries on
        // with its spilled entries.
        m_firstOpen = m_levels.size() - 2;
    }
    leftName = std::move(child.name);
    if (m_path)
        m_path->resize(child.pathSize);
    if (child.dir)
        ::closedir(child.dir);
    else
        ::close(child.fd);
    m_levels.pop_back();
    if (m_firstOpen >= m_levels.size())
        m_firstOpen = m_levels.size() - 1;
    return true;
}

} // namespace sweepfold::walk
