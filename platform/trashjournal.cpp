#include "trashjournal.h"
#include "atomicfile.h"
#include "trash.h"
#include "uniquefd.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold::platform {

namespace {

constexpr std::string_view kHeader = "Sweepfold trash journal 1\n";

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool percentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += char(high * 16 + low);
        i += 2;
    }
    return true;
}

// A folder of trash of this user, by its name: a home trash ".../Trash", "$topdir/.Trash-$uid" or
// "$topdir/.Trash/$uid". A journal naming anything else was not written by a Trash job.
bool isTrashFolderName(std::string_view folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view last = folder.substr(slash + 1);
    const std::string uid = std::to_string(::getuid());
    if (last == "Trash" || last == ".Trash-" + uid)
        return true;
    return last == uid && folder.substr(0, slash).ends_with("/.Trash");
}

// The Path key of a .trashinfo file, as written (still encoded).
std::string infoPath(int infoFd, const std::string& infoName) {
    UniqueFd fd(::openat(infoFd, infoName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return {};
    char buffer[16384];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
        return {};
    std::istringstream lines(std::string(buffer, std::size_t(n)));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Path=", 0) == 0)
            return line.substr(5);
    return {};
}

// Creates the missing folders above path; false when one cannot be made.
bool makeParents(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos)
        return true;
    const std::string parent = path.substr(0, slash);
    struct stat st {};
    if (::lstat(parent.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (!makeParents(parent))
        return false;
    return ::mkdir(parent.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

TrashJournal::~TrashJournal() {
    flush();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TrashJournal::start(const std::string& path) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_pending.clear();
    m_recorded = 0;
    // A file of its own, put in place of the last one: a job still running beside this one keeps
    // writing to its own journal, and neither can mix items into the other's.
    const std::string fresh = path + "." + std::to_string(::getpid());
    m_fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    m_pending = kHeader;
    if (!flush() || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

std::vector<TrashedItem> TrashJournal::items() {
    flush();
    std::string bytes;
    if (m_fd < 0)
        return {};
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        bytes.append(buffer, std::size_t(n));
        at += n;
    }
    return parseTrashJournal(bytes);
}

void TrashJournal::record(const TrashedItem& item) {
    if (m_fd < 0)
        return;
    m_pending += encodeJournalLine(item);
    ++m_recorded;
    // A target of many files is written as it goes (and synced at its end), not held in memory.
    if (m_pending.size() >= 1024 * 1024 && writeAll(m_fd, m_pending.data(), m_pending.size()))
        m_pending.clear();
}

bool TrashJournal::flush() {
    if (m_fd < 0 || m_pending.empty())
        return m_fd >= 0;
    const bool ok = writeAll(m_fd, m_pending.data(), m_pending.size()) && ::fdatasync(m_fd) == 0;
    m_pending.clear();
    return ok;
}

std::string encodeJournalLine(const TrashedItem& item) {
    return percentEncodePath(item.trashFolder) + '\t' + percentEncodePath(item.filesName) + '\t' +
           percentEncodePath(item.originalPath) + '\n';
}

std::vector<TrashedItem> parseTrashJournal(std::string_view bytes) {
    std::vector<TrashedItem> items;
    if (bytes.substr(0, kHeader.size()) != kHeader)
        return items;
    bytes.remove_prefix(kHeader.size());
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos)
            break; // a line cut off by a crash: its move may not have happened
        const std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        const std::size_t a = line.find('\t');
        const std::size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
        if (b == std::string_view::npos)
            continue;
        TrashedItem item;
        if (!percentDecode(line.substr(0, a), item.trashFolder) ||
            !percentDecode(line.substr(a + 1, b - a - 1), item.filesName) ||
            !percentDecode(line.substr(b + 1), item.originalPath))
            continue;
        // Only what a trash of ours can hold: absolute paths and a plain name in files/.
        if (item.trashFolder.empty() || item.trashFolder[0] != '/' || item.originalPath.size() < 2 ||
            item.originalPath[0] != '/' || item.filesName.empty() || item.filesName == "." ||
            item.filesName == ".." || item.filesName.find('/') != std::string::npos ||
            item.originalPath.find('\0') != std::string::npos ||
            item.trashFolder.find('\0') != std::string::npos ||
            item.filesName.find('\0') != std::string::npos || !isTrashFolderName(item.trashFolder))
            continue;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<TrashedItem> readTrashJournal(const std::string& path, bool* readable) {
    std::ifstream in(path, std::ios::binary);
    if (readable)
        *readable = bool(in);
    if (!in)
        return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return parseTrashJournal(bytes.str());
}

TrashRestorer::~TrashRestorer() {
    for (const auto& [folder, fds] : m_folders) {
        if (fds.files >= 0)
            ::close(fds.files);
        if (fds.info >= 0)
            ::close(fds.info);
    }
}

const TrashRestorer::Folders& TrashRestorer::foldersOf(const std::string& trashFolder) {
    const auto known = m_folders.find(trashFolder);
    if (known != m_folders.end())
        return known->second;
    Folders fds;
    fds.files = ::open((trashFolder + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    fds.info = ::open((trashFolder + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    return m_folders.emplace(trashFolder, fds).first->second;
}

RestoreOutcome restoreTrashedItem(const TrashedItem& item) {
    return TrashRestorer().restore(item);
}

RestoreOutcome TrashRestorer::restore(const TrashedItem& item) {
    const Folders& folders = foldersOf(item.trashFolder);
    if (folders.files < 0 || folders.info < 0)
        return RestoreOutcome::NotInTrash;
    const int filesFd = folders.files;
    const int infoFd = folders.info;
    const std::string infoName = item.filesName + ".trashinfo";
    // The .trashinfo must still name this item's path: files/<name> may since belong to another item.
    const std::string recorded = infoPath(infoFd, infoName);
    const bool relative = !recorded.empty() && recorded[0] != '/';
    const std::string expected = percentEncodePath(item.originalPath);
    if (recorded.empty() || (relative ? !expected.ends_with("/" + recorded) : recorded != expected))
        return RestoreOutcome::NotInTrash;
    // The rename itself answers most questions: RENAME_NOREPLACE never overwrites what stands at the
    // path, ENOTDIR means a file stands where a parent folder was, ENOENT that the item or a parent
    // folder is missing.
    const char* from = item.filesName.c_str();
    const char* to = item.originalPath.c_str();
    struct stat st {};
    for (int attempt = 0;; ++attempt) {
        if (::renameat2(filesFd, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            break;
        if (errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR)
            return RestoreOutcome::PathTaken;
        if (errno == ENOENT && attempt == 0) {
            if (::fstatat(filesFd, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return RestoreOutcome::NotInTrash;
            if (!makeParents(item.originalPath))
                return RestoreOutcome::Failed;
            continue;
        }
        if (errno != EINVAL)
            return RestoreOutcome::Failed;
        // File systems without RENAME_NOREPLACE: test, then move.
        if (::lstat(to, &st) == 0 || errno == ENOTDIR)
            return RestoreOutcome::PathTaken;
        if (errno != ENOENT)
            return RestoreOutcome::Failed;
        if (::renameat(filesFd, from, AT_FDCWD, to) != 0)
            return RestoreOutcome::Failed;
        break;
    }
    ::unlinkat(infoFd, infoName.c_str(), 0);
    return RestoreOutcome::Restored;
}

} // namespace sweepfold::platform
