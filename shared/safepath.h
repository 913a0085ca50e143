#pragma once
// Reaching a folder by its path without being led elsewhere on the way. A link in a path is followed
// only when nobody but this user or the system could have put it there: a link that another user owns
// may have been planted to lead a deletion, or a restore, into a folder that nobody named.

#include "uniquefd.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace sweepfold::fs {

enum class FolderProblem {
    None,
    SystemError,   // `error` holds errno (ENOENT, ENOTDIR, EACCES, ELOOP...)
    UntrustedLink, // a link that may not be followed stands on the way (another user's; for a restore, any)
    UnsafeFolder,  // a folder on the way belongs to another user or others may write to it
};

struct OpenedFolder {
    UniqueFd fd;      // an O_PATH descriptor of the folder, for the *at() calls
    std::string path; // where the folder really is: its absolute path without links, "/" for the root
    FolderProblem problem = FolderProblem::None;
    int error = 0;
    bool ok() const { return fd.isValid(); }
};

// The folder that an absolute path names. A link on the way is followed only when it belongs to this
// user or to root (at most 40 of them); "." and ".." mean what they mean on disk.
OpenedFolder openFolder(std::string_view absolutePath);

// The folder that an absolute path without "." or ".." names, for putting items back into it: no link
// is followed at all, and every folder on the way must belong to this user or to root and must not be
// writable by other users unless it is sticky. With create, missing folders are made, mode 0700.
OpenedFolder openFolderForRestore(std::string_view absolutePath, bool create);

// step() (a call that answers -1 and errno on failure), and where the folder refused it (EACCES) and
// is this user's own, step() again with the folder given rights (S_IWUSR, S_IXUSR) for that moment,
// its mode given back after.
int withOwnFolderOpenedUp(int folderFd, mode_t rights, const std::function<int()>& step);

// The folder part and the last name of a path, trailing "/" dropped: "/a/b/" gives "/a" and "b", "/b"
// gives "/" and "b", "/" gives "/" and "".
std::pair<std::string_view, std::string_view> splitParent(std::string_view path);

// A link or folder that only this user or the system could have made.
inline bool isOwnedByUsOrRoot(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// Whether users other than its owner may add, remove or rename entries in the folder: it is writable
// by others, or by a group that is not this user's own, and it is not sticky.
bool othersMayChange(const struct stat& folder);

} // namespace sweepfold::fs
