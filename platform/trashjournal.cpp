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
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    m_pending = kHeader;
    return flush();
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
            item.filesName.find('\0') != std::string::npos)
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

RestoreOutcome restoreTrashedItem(const TrashedItem& item) {
    UniqueFd filesFd(
        ::open((item.trashFolder + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    UniqueFd infoFd(
        ::open((item.trashFolder + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (filesFd.get() < 0 || infoFd.get() < 0)
        return RestoreOutcome::NotInTrash;
    const std::string infoName = item.filesName + ".trashinfo";
    // The .trashinfo must still name this item's path: files/<name> may since belong to another item.
    const std::string recorded = infoPath(infoFd.get(), infoName);
    const bool relative = !recorded.empty() && recorded[0] != '/';
    const std::string expected = percentEncodePath(item.originalPath);
    if (recorded.empty() || (relative ? !expected.ends_with("/" + recorded) : recorded != expected))
        return RestoreOutcome::NotInTrash;
    struct stat st {};
    if (::fstatat(filesFd.get(), item.filesName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return RestoreOutcome::NotInTrash;
    if (::lstat(item.originalPath.c_str(), &st) == 0 || errno == ENOTDIR)
        return RestoreOutcome::PathTaken; // ENOTDIR: a file stands where a parent folder was
    if (errno != ENOENT)
        return RestoreOutcome::Failed;
    if (!makeParents(item.originalPath))
        return RestoreOutcome::Failed;
    // RENAME_NOREPLACE: whatever appeared at the path since the test above is never overwritten.
    if (::renameat2(filesFd.get(), item.filesName.c_str(), AT_FDCWD, item.originalPath.c_str(),
                    RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return RestoreOutcome::PathTaken;
        if (errno != EINVAL)
            return RestoreOutcome::Failed;
        if (::lstat(item.originalPath.c_str(), &st) == 0)
            return RestoreOutcome::PathTaken;
        if (::renameat(filesFd.get(), item.filesName.c_str(), AT_FDCWD, item.originalPath.c_str()) != 0)
            return RestoreOutcome::Failed;
    }
    ::unlinkat(infoFd.get(), infoName.c_str(), 0);
    return RestoreOutcome::Restored;
}

} // namespace sweepfold::platform
