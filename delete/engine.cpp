#include "engine.h"
#include "filemask.h"
#include "translator.h"
#include "trash.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

[[noreturn]] void fail(const std::string& what, int err) {
    throw TargetError(what + ": " + std::strerror(err));
}

// Appends "/name" to a path buffer for the life of the object, without doubling the "/" of the root.
class PathPush {
public:
    PathPush(std::string& path, const char* name) : m_path(path), m_size(path.size()) {
        if (path.empty() || path.back() != '/')
            path.push_back('/');
        path.append(name);
    }
    ~PathPush() { m_path.resize(m_size); }

private:
    std::string& m_path;
    std::size_t m_size;
};

unsigned char entryType(int dirFd, const dirent* e) {
    if (e->d_type != DT_UNKNOWN)
        return e->d_type;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
}

bool isDotOrDotDot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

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
            const int child = openFolderAt(dfd, e->d_name);
            if (child < 0) {
                ++left;
                continue;
            }
            left += emptyFolder(child);
            if (!removeAt(dfd, e->d_name, AT_REMOVEDIR))
                ++left;
        } else if (!removeAt(dfd, e->d_name, 0)) {
            ++left;
        }
    }
    return left;
}

struct MaskWalk {
    const FileMask& mask;
    bool permanent;
    platform::Trash& trash;
    std::string given;    // the path as the job names it: what the mask is matched against
    std::string resolved; // the same with links in its folders resolved: what the trash records
    std::size_t failures = 0;

    void walk(int fd) {
        DirPtr dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            ++failures;
            return;
        }
        const int dfd = ::dirfd(dir.get());
        errno = 0;
        while (const dirent* e = ::readdir(dir.get())) {
            if (isDotOrDotDot(e->d_name))
                continue;
            PathPush g(given, e->d_name);
            PathPush r(resolved, e->d_name);
            if (entryType(dfd, e) == DT_DIR) {
                const int child = ::openat(dfd, e->d_name, kDirFlags);
                if (child < 0)
                    ++failures; // what it holds cannot be known, let alone deleted
                else
                    walk(child);
                continue;
            }
            if (!mask.isValid())
                throw TargetError(mask.error().toStdString());
            if (!mask.matches(given))
                continue;
            const bool done = permanent ? ::unlinkat(dfd, e->d_name, 0) == 0
                                        : trash.trashEntry(dfd, e->d_name, resolved);
            if (!done)
                ++failures;
        }
    }
};

std::string toBytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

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
    MaskWalk walk{mask, mode == Mode::Permanent, m_trash, folder, resolved};
    walk.walk(fd);
    if (walk.failures > 0)
        throw TargetError(std::to_string(walk.failures) + " items could not be handled");
}

void DeletionEngine::RecycleFilesByMask(const std::string& folder, const QString& mask) {
    filesByMask(folder, mask, Mode::Trash);
}

void DeletionEngine::DeleteFilesByMask(const std::string& folder, const QString& mask) {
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
    const std::size_t left = emptyFolder(fd);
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
                    if (!(permanent ? ::unlink(path.c_str()) == 0 : m_trash.SendToRecycleBin(path)))
                        fail(path, errno);
                } else if (target.mask.isEmpty()) {
                    if (permanent)
                        deleteTree(path);
                    else if (!m_trash.SendToRecycleBin(path))
                        throw TargetError("could not be moved to the trash");
                } else {
                    filesByMask(path, target.mask, permanent ? Mode::Permanent : Mode::Trash);
                }
            } else if (permanent) {
                if (::unlink(path.c_str()) != 0)
                    fail(path, errno);
            } else if (!m_trash.SendToRecycleBin(path)) {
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
            return {LogColor::Lime, Translate("Deleted") + tail};
        return {LogColor::Lime, Translate(QStringLiteral("Deleted files using mask ") + target.mask) + tail};
    }
    if (folderTarget) {
        if (folderExists(path))
            return {LogColor::Red, Translate("Could not deleted") + tail};
        return {LogColor::Yellow, Translate("Deleted with error") + tail};
    }
    if (fileExists(path))
        return {LogColor::Red, Translate("Could not deleted") + tail};
    return {LogColor::Yellow, Translate("File not found") + tail};
}

} // namespace sweepfold
