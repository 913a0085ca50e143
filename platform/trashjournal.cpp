#include "trashjournal.h"
#include "atomicfile.h"
#include "trash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold::platform {

namespace {

constexpr std::string_view kHeader = "Sweepfold trash journal 1\n";
constexpr std::size_t kPiece = 64 * 1024;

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

// The Path key of a .trashinfo file, decoded; empty when there is none.
std::string infoPath(int infoFd, const std::string& infoName) {
    UniqueFd fd(::openat(infoFd, infoName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return {};
    char buffer[16384];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
        return {};
    std::string_view text(buffer, std::size_t(n));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string decoded;
        if (line.starts_with("Path=") && percentDecode(line.substr(5), decoded))
            return decoded;
    }
    return {};
}

// A folder that only this user can change: a real folder of ours, closed to writing by others.
bool isPrivateFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           !(st.st_mode & (S_IWGRP | S_IWOTH));
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

} // namespace

TrashJournal::~TrashJournal() {
    flush();
    dropIfUnused();
}

void TrashJournal::dropIfUnused() {
    // Nothing moved: the last job's journal keeps its place.
    if (m_file.isValid() && !m_placed) {
        ::unlink(m_fresh.c_str());
        m_file.reset();
    }
}

bool TrashJournal::start(const std::string& path) {
    dropIfUnused();
    m_file.reset();
    m_placed = false;
    m_failed = false;
    m_recorded = 0;
    m_path = path;
    // Something that is no journal stands where the journal goes: it could not be put in its place.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    // A file of its own: a job still running beside this one keeps writing to its own journal, and
    // neither can mix items into the other's.
    m_fresh = path + "." + std::to_string(::getpid());
    m_file.reset(
        ::open(m_fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_file.isValid())
        return false;
    if (!writeAll(m_file.get(), kHeader.data(), kHeader.size()) || ::fdatasync(m_file.get()) != 0) {
        ::unlink(m_fresh.c_str());
        m_file.reset();
        return false;
    }
    return true;
}

bool TrashJournal::record(const TrashedItem& item) {
    if (!m_file.isValid() || m_failed)
        return false;
    const std::string line = encodeJournalLine(item);
    if (!writeAll(m_file.get(), line.data(), line.size())) {
        m_failed = true;
        return false;
    }
    if (!m_placed) {
        if (::fdatasync(m_file.get()) != 0 || ::rename(m_fresh.c_str(), m_path.c_str()) != 0) {
            m_failed = true;
            return false;
        }
        m_placed = true;
    }
    ++m_recorded;
    return true;
}

bool TrashJournal::flush() {
    if (!m_file.isValid())
        return false;
    if (::fdatasync(m_file.get()) != 0)
        m_failed = true;
    return !m_failed;
}

int TrashJournal::reopen() const {
    return m_file.isValid() ? ::fcntl(m_file.get(), F_DUPFD_CLOEXEC, 0) : -1;
}

std::string encodeJournalLine(const TrashedItem& item) {
    return percentEncodePath(item.trashFolder) + '\t' + percentEncodePath(item.filesName) + '\t' +
           percentEncodePath(item.originalPath) + '\n';
}

bool decodeJournalLine(std::string_view line, TrashedItem& item) {
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
    if (b == std::string_view::npos)
        return false;
    if (!percentDecode(line.substr(0, a), item.trashFolder) ||
        !percentDecode(line.substr(a + 1, b - a - 1), item.filesName) ||
        !percentDecode(line.substr(b + 1), item.originalPath))
        return false;
    // Only what a trash of ours can hold: absolute paths and a plain name in files/.
    return !item.trashFolder.empty() && item.trashFolder[0] == '/' && item.originalPath.size() >= 2 &&
           item.originalPath[0] == '/' && !item.filesName.empty() && item.filesName != "." &&
           item.filesName != ".." && item.filesName.find('/') == std::string::npos &&
           item.originalPath.find('\0') == std::string::npos &&
           item.trashFolder.find('\0') == std::string::npos &&
           item.filesName.find('\0') == std::string::npos && isTrashFolderName(item.trashFolder);
}

std::vector<TrashedItem> parseTrashJournal(std::string_view bytes) {
    std::vector<TrashedItem> items;
    if (bytes.substr(0, kHeader.size()) != kHeader)
        return items;
    bytes.remove_prefix(kHeader.size());
    TrashedItem item;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos)
            break; // a line cut off by a crash: its move may not have happened
        if (decodeJournalLine(bytes.substr(0, end), item))
            items.push_back(item);
        bytes.remove_prefix(end + 1);
    }
    return items;
}

TrashJournalReader::TrashJournalReader(int fd) : m_file(fd) {
    open();
}

TrashJournalReader::TrashJournalReader(const std::string& path)
    : m_file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    open();
}

void TrashJournalReader::open() {
    if (!m_file.isValid())
        return;
    char header[kHeader.size()];
    if (::pread(m_file.get(), header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::string_view(header, sizeof header) != kHeader)
        return;
    struct stat st {};
    if (::fstat(m_file.get(), &st) != 0)
        return;
    m_start = off_t(kHeader.size());
    m_read = st.st_size;
    m_valid = true;
    // A last line without its line feed was cut off by a crash: its move may not have happened.
    while (fill() && m_buffer.find('\n') == std::string::npos) {
    }
    const std::size_t last = m_buffer.rfind('\n');
    m_end = last == std::string::npos ? 0 : last;
    m_buffer.resize(m_end);
}

bool TrashJournalReader::fill() {
    if (m_read <= m_start)
        return false;
    const std::size_t size = std::size_t(std::min<off_t>(off_t(kPiece), m_read - m_start));
    std::string piece(size, '\0');
    if (::pread(m_file.get(), piece.data(), size, m_read - off_t(size)) != ssize_t(size)) {
        m_read = m_start;
        return false;
    }
    m_read -= off_t(size);
    m_end += size;
    m_buffer.insert(0, piece);
    return true;
}

bool TrashJournalReader::previous(TrashedItem& item) {
    while (m_valid) {
        std::size_t begin;
        for (;;) {
            const std::size_t nl = m_end == 0 ? std::string::npos : m_buffer.rfind('\n', m_end - 1);
            if (nl != std::string::npos) {
                begin = nl + 1;
                break;
            }
            if (!fill()) {
                begin = 0;
                break;
            }
        }
        if (begin == 0 && m_end == 0 && m_read <= m_start) {
            m_valid = false;
            return false;
        }
        const std::string_view line(m_buffer.data() + begin, m_end - begin);
        const bool ok = decodeJournalLine(line, item);
        // What is read is given up, so that only a piece stays in memory.
        m_buffer.resize(begin == 0 ? 0 : begin - 1);
        m_end = m_buffer.size();
        if (begin == 0 && m_read <= m_start)
            m_valid = false;
        if (ok)
            return true;
    }
    return false;
}

std::uint64_t TrashJournalReader::count() {
    if (m_count >= 0)
        return std::uint64_t(m_count);
    m_count = 0;
    if (!m_file.isValid())
        return 0;
    std::string carry;
    char piece[kPiece];
    TrashedItem item;
    for (off_t at = m_start;;) {
        const ssize_t n = ::pread(m_file.get(), piece, sizeof piece, at);
        if (n <= 0)
            break;
        at += n;
        carry.append(piece, std::size_t(n));
        std::size_t from = 0;
        for (std::size_t nl; (nl = carry.find('\n', from)) != std::string::npos; from = nl + 1)
            m_count += decodeJournalLine(std::string_view(carry).substr(from, nl - from), item);
        carry.erase(0, from);
    }
    return std::uint64_t(m_count);
}

const TrashRestorer::Folders* TrashRestorer::foldersOf(const std::string& trashFolder) {
    auto known = m_folders.find(trashFolder);
    if (known == m_folders.end()) {
        Folders f;
        // Another user's folder named like a trash, one others may write to, or a link in the trash
        // folder's place holds nothing of ours.
        const auto [up, last] = fs::splitParent(trashFolder);
        const fs::OpenedFolder parent = fs::openFolder(up);
        const std::string name(last);
        UniqueFd self(parent.ok() && !name.empty() ? ::openat(parent.fd.get(), name.c_str(),
                                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                                                   : -1);
        std::string path = parent.path;
        if (path.empty() || path.back() != '/')
            path.push_back('/');
        path.append(name);
        if (self.isValid() && isPrivateFolder(self.get())) {
            f.files.reset(::openat(self.get(), "files", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            f.info.reset(::openat(self.get(), "info", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
            if (!f.files.isValid() || !f.info.isValid() || !isPrivateFolder(f.files.get()) ||
                !isPrivateFolder(f.info.get())) {
                f.files.reset();
                f.info.reset();
            }
            // Relative paths in $topdir/.Trash-$uid and $topdir/.Trash/$uid are relative to $topdir.
            const auto [above, own] = fs::splitParent(path);
            if (own.starts_with(".Trash-"))
                f.topdir = std::string(above);
            else if (above.ends_with("/.Trash"))
                f.topdir = std::string(fs::splitParent(above).first);
        }
        known = m_folders.emplace(trashFolder, std::move(f)).first;
    }
    return known->second.files.isValid() ? &known->second : nullptr;
}

bool TrashRestorer::isInTrash(const TrashedItem& item) {
    const Folders* folders = foldersOf(item.trashFolder);
    if (!folders)
        return false;
    struct stat st {};
    if (::fstatat(folders->files.get(), item.filesName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // The .trashinfo must still name exactly this item's path: files/<name> may since belong to
    // another item.
    const std::string recorded = infoPath(folders->info.get(), item.filesName + ".trashinfo");
    if (recorded.empty())
        return false;
    if (recorded.front() == '/')
        return recorded == item.originalPath;
    return !folders->topdir.empty() && joinPath(folders->topdir, recorded) == item.originalPath;
}

std::uint64_t countRestorableItems(const std::string& path) {
    TrashJournalReader reader(path);
    TrashRestorer restorer;
    std::uint64_t count = 0;
    for (TrashedItem item; reader.previous(item);)
        count += restorer.isInTrash(item);
    return count;
}

RestoreResult restoreTrashedItem(const TrashedItem& item) {
    return TrashRestorer().restore(item);
}

RestoreResult TrashRestorer::restore(const TrashedItem& item) {
    RestoreResult result;
    if (!foldersOf(item.trashFolder)) {
        result.outcome = RestoreOutcome::NotInTrash;
        return result;
    }
    if (!isInTrash(item)) {
        result.outcome = RestoreOutcome::NotInTrash;
        return result;
    }
    const Folders& folders = *foldersOf(item.trashFolder);
    const auto [folder, name] = fs::splitParent(item.originalPath);
    if (name.empty() || name == "." || name == "..") {
        result.outcome = RestoreOutcome::Refused;
        result.problem = fs::FolderProblem::SystemError;
        result.error = EINVAL;
        return result;
    }
    if (!m_parent.ok() || m_parentPath != folder) {
        m_parentPath = std::string(folder);
        m_parent = fs::openFolderForRestore(folder, true);
    }
    if (!m_parent.ok()) {
        const fs::FolderProblem problem = m_parent.problem;
        const int error = m_parent.error;
        m_parentPath.clear();
        // A file where a folder of the path was: the path is taken.
        if (problem == fs::FolderProblem::SystemError && error == ENOTDIR) {
            result.outcome = RestoreOutcome::PathTaken;
            return result;
        }
        result.outcome =
            problem == fs::FolderProblem::SystemError ? RestoreOutcome::Failed : RestoreOutcome::Refused;
        result.problem = problem;
        result.error = error;
        return result;
    }
    const std::string last(name);
    const char* from = item.filesName.c_str();
    // RENAME_NOREPLACE never overwrites what stands at the path again.
    int moved = ::renameat2(folders.files.get(), from, m_parent.fd.get(), last.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
        // File systems without RENAME_NOREPLACE: test, then move.
        struct stat st {};
        if (::fstatat(m_parent.fd.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            errno = EEXIST;
        else if (errno == ENOENT)
            moved = ::renameat(folders.files.get(), from, m_parent.fd.get(), last.c_str());
    }
    if (moved != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR) {
            result.outcome = RestoreOutcome::PathTaken;
        } else if (errno == ENOENT) {
            result.outcome = RestoreOutcome::NotInTrash;
        } else {
            result.outcome = RestoreOutcome::Failed;
            result.problem = fs::FolderProblem::SystemError;
            result.error = errno;
        }
        return result;
    }
    ::unlinkat(folders.info.get(), (item.filesName + ".trashinfo").c_str(), 0);
    result.outcome = RestoreOutcome::Restored;
    return result;
}

} // namespace sweepfold::platform
