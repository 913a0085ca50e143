#include "safepath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace sweepfold::fs {

namespace {

constexpr int kPathFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kMaxLinks = 40;

OpenedFolder failure(FolderProblem problem, int error = 0) {
    OpenedFolder f;
    f.problem = problem;
    f.error = error;
    return f;
}

OpenedFolder systemError(int error) {
    return failure(FolderProblem::SystemError, error);
}

// The components still to be walked, the next one last.
void pushComponents(std::vector<std::string>& pending, std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        pending.emplace_back(*it);
}

void appendName(std::string& path, std::string_view name) {
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
}

void dropLastName(std::string& path) {
    const std::size_t slash = path.rfind('/');
    path.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
}

// "/a//b/./c/../d" as "/a/b/d": what the path means on disk when none of its folders is a link.
std::string lexicalPath(std::string_view path) {
    std::vector<std::string> pending;
    pushComponents(pending, path);
    std::string out = "/";
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..")
            dropLastName(out);
        else
            appendName(out, name);
    }
    return out;
}

// Opens the folder without following any link; ELOOP when a link stands on the way, ENOSYS where the
// kernel cannot say.
int openWithoutLinks(std::string_view path) {
    const std::string copy(path);
    open_how how{};
    how.flags = kPathFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, copy.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == E2BIG || errno == EINVAL || errno == EPERM))
        errno = ENOSYS; // kernels older than 5.6, or a filter that forbids the call
    return int(fd);
}

} // namespace

std::pair<std::string_view, std::string_view> splitParent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {std::string_view(), path};
    if (path == "/")
        return {path, std::string_view()};
    std::string_view folder = path.substr(0, slash);
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    return {folder.empty() ? std::string_view("/") : folder, path.substr(slash + 1)};
}

bool othersMayChange(const struct stat& folder) {
    if (folder.st_mode & S_ISVTX)
        return false;
    return (folder.st_mode & S_IWOTH) || ((folder.st_mode & S_IWGRP) && folder.st_gid != ::getegid());
}

// One walk from "/" down, component by component, kept whole so that every step's checks (links,
// owners, who may change the folder) are seen beside the descriptor they guard.
OpenedFolder openFolder(std::string_view absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/')
        return systemError(EINVAL);
    if (absolutePath.size() >= PATH_MAX)
        return systemError(ENAMETOOLONG);
    // Most paths hold no link at all: one call settles them.
    if (const int fd = openWithoutLinks(absolutePath); fd >= 0) {
        OpenedFolder f;
        f.fd.reset(fd);
        f.path = lexicalPath(absolutePath);
        return f;
    } else if (errno != ELOOP && errno != ENOSYS) {
        return systemError(errno);
    }

    OpenedFolder f;
    f.fd.reset(::open("/", kPathFlags));
    if (!f.ok())
        return systemError(errno);
    f.path = "/";
    std::vector<std::string> pending;
    pushComponents(pending, absolutePath);
    int links = 0;
    int retries = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            UniqueFd up(::openat(f.fd.get(), "..", kPathFlags));
            if (!up.isValid())
                return systemError(errno);
            f.fd = std::move(up);
            dropLastName(f.path);
            continue;
        }
        struct stat st {};
        if (::fstatat(f.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return systemError(errno);
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks)
                return systemError(ELOOP);
            if (!isOwnedByUsOrRoot(st))
                return failure(FolderProblem::UntrustedLink);
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(f.fd.get(), name.c_str(), target, sizeof target);
            if (n < 0 || n == ssize_t(sizeof target))
                return systemError(n < 0 ? errno : ENAMETOOLONG);
            const std::string_view to(target, std::size_t(n));
            if (to.empty())
                return systemError(ENOENT);
            if (to.front() == '/') {
                f.fd.reset(::open("/", kPathFlags));
                if (!f.ok())
                    return systemError(errno);
                f.path = "/";
            }
            pushComponents(pending, to);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            return systemError(ENOTDIR);
        UniqueFd next(::openat(f.fd.get(), name.c_str(), kPathFlags | O_NOFOLLOW));
        if (!next.isValid()) {
            // Made a link since it was looked at: look again, a few times.
            if ((errno == ENOTDIR || errno == ELOOP) && ++retries <= 3) {
                pending.push_back(name);
                continue;
            }
            return systemError(errno);
        }
        f.fd = std::move(next);
        appendName(f.path, name);
    }
    return f;
}

int withOwnFolderOpenedUp(int folderFd, mode_t rights, const std::function<int()>& step) {
    const int first = step();
    if (first >= 0 || errno != EACCES)
        return first;
    struct stat st {};
    if (::fstat(folderFd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    // The folder may be open by O_PATH, which fchmod does not take; its /proc name is the folder
    // itself, not its path.
    const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
    const mode_t mode = st.st_mode & 07777;
    if (::chmod(self.c_str(), mode | rights) != 0) {
        errno = EACCES;
        return -1;
    }
    const int result = step();
    const int error = errno;
    ::chmod(self.c_str(), mode);
    errno = error;
    return result;
}

OpenedFolder openFolderForRestore(std::string_view absolutePath, bool create) {
    // Opened a name at a time, so a path longer than PATH_MAX, which a job reaches the same way, comes
    // back too.
    if (absolutePath.empty() || absolutePath.front() != '/')
        return systemError(EINVAL);
    OpenedFolder f;
    f.fd.reset(::open("/", kPathFlags));
    if (!f.ok())
        return systemError(errno);
    f.path = "/";
    auto checked = [](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return FolderProblem::SystemError;
        return isOwnedByUsOrRoot(st) && !othersMayChange(st) ? FolderProblem::None
                                                             : FolderProblem::UnsafeFolder;
    };
    if (const FolderProblem p = checked(f.fd.get()); p != FolderProblem::None)
        return failure(p, errno);
    std::vector<std::string> pending;
    pushComponents(pending, absolutePath);
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == "." || name == "..")
            return systemError(EINVAL);
        // The user's own folders closed to them (0555, 0000) are opened up for the step, as the job
        // opened them up to take the items out.
        const auto open = [&] { return ::openat(f.fd.get(), name.c_str(), kPathFlags | O_NOFOLLOW); };
        UniqueFd next(withOwnFolderOpenedUp(f.fd.get(), S_IXUSR, open));
        if (!next.isValid() && errno == ENOENT && create) {
            const auto make = [&] { return ::mkdirat(f.fd.get(), name.c_str(), 0700); };
            if (withOwnFolderOpenedUp(f.fd.get(), S_IWUSR | S_IXUSR, make) != 0 && errno != EEXIST)
                return systemError(errno);
            next.reset(withOwnFolderOpenedUp(f.fd.get(), S_IXUSR, open));
        }
        if (!next.isValid()) {
            // O_NOFOLLOW with O_PATH opens a link itself, which O_DIRECTORY then refuses.
            struct stat st {};
            const int saved = errno;
            if (::fstatat(f.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return failure(FolderProblem::UntrustedLink);
            return systemError(saved);
        }
        // The folder opened is the one judged: whatever its name leads to afterwards does not matter.
        if (const FolderProblem p = checked(next.get()); p != FolderProblem::None)
            return failure(p, errno);
        f.fd = std::move(next);
        appendName(f.path, name);
    }
    return f;
}

} // namespace sweepfold::fs
