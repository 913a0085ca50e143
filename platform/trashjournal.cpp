#include "trashjournal.h"
#include "atomicfile.h"
#include "testhooks.h"
#include "trash.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold::platform {

namespace {

// Version 1 journals (one file for the last job, before the history) read the same way.
constexpr std::string_view kHeader = "Sweepfold trash journal 2\n";
constexpr std::string_view kHeaderVersion1 = "Sweepfold trash journal 1\n";
constexpr std::string_view kTargetMark = "#target\t";
constexpr std::string_view kEndMark = "#end";
constexpr std::string_view kAsideMark = "#aside";
// How many targets the job had, where it had more than it names (readers that know no such line
// pass over it, as they pass over every line that names no item).
constexpr std::string_view kTargetCountMark = "#targets\t";
constexpr std::string_view kJournalSuffix = ".journal";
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
    out.reserve(text.size());
    // Runs between escapes go in at once: a journal of a million items decodes three paths a line.
    std::size_t from = 0;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', from)) {
        if (at + 2 >= text.size())
            return false;
        const int high = hexValue(text[at + 1]);
        const int low = hexValue(text[at + 2]);
        if (high < 0 || low < 0)
            return false;
        out.append(text.substr(from, at - from));
        out += char(high * 16 + low);
        from = at + 3;
    }
    out.append(text.substr(from));
    return true;
}

// A folder of trash of this user, by its name: a home trash ".../Trash", "$topdir/.Trash-$uid" or
// "$topdir/.Trash/$uid". A journal naming anything else was not written by a Trash job.
bool isTrashFolderName(std::string_view folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view last = folder.substr(slash + 1);
    static const std::string uid = std::to_string(::getuid());
    if (last == "Trash" || (last.starts_with(".Trash-") && last.substr(7) == uid))
        return true;
    return last == uid && folder.substr(0, slash).ends_with("/.Trash");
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

bool syncFolderOf(const std::string& path) {
    const auto [folder, name] = fs::splitParent(path);
    UniqueFd fd(::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.isValid() && ::fsync(fd.get()) == 0;
}

std::time_t startedFromName(std::string_view name) {
    // "<nanoseconds since 1970, 20 digits>-<pid>-<random>.journal". Twenty digits can say more than
    // any 64-bit count: such a name is no journal of ours (it could reach here through --journal=).
    if (name.size() < 20 || (name.size() > 20 && name[20] != '-'))
        return 0;
    std::int64_t ns = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + 20, ns);
    if (error != std::errc() || end != name.data() + 20 || ns <= 0)
        return 0;
    return std::time_t(ns / 1000000000);
}

} // namespace

TrashJournal::~TrashJournal() {
    finish();
}

bool TrashJournal::start(const std::string& path) {
    finish();
    m_file.reset();
    m_path = path;
    m_size = 0;
    m_lastStart = -1;
    m_recorded = 0;
    m_error = 0;
    m_finished = false;
    m_targets = 0;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.isValid()) {
        m_error = errno;
        return false;
    }
    // Locked before anything else can see it: no restore or repair takes a running job's journal.
    ::flock(fd.get(), LOCK_EX);
    const std::string_view head = kHeader;
    if (!writeAll(fd.get(), head.data(), head.size()) || ::fdatasync(fd.get()) != 0 || !syncFolderOf(path)) {
        m_error = errno ? errno : EIO;
        ::unlink(path.c_str());
        return false;
    }
    m_size = off_t(head.size());
    m_file = std::move(fd);
    return true;
}

void TrashJournal::noteTarget(std::string_view path) {
    if (!m_file.isValid() || m_error != 0 || m_finished)
        return;
    if (++m_targets > kNamedTargets)
        return;
    const std::string line = std::string(kTargetMark) + percentEncodePath(path) + '\n';
    if (writeAll(m_file.get(), line.data(), line.size()))
        m_size += off_t(line.size());
    else
        ::ftruncate(m_file.get(), m_size);
}

bool TrashJournal::record(const TrashedItem& item) {
    if (!m_file.isValid() || m_error != 0 || m_finished)
        return false;
    const std::string line = encodeJournalLine(item);
    if (!writeAll(m_file.get(), line.data(), line.size())) {
        m_error = errno ? errno : EIO;
        // Whatever part of the line went in is no item: a line without its line feed is never read.
        ::ftruncate(m_file.get(), m_size);
        return false;
    }
    m_lastStart = m_size;
    m_size += off_t(line.size());
    ++m_recorded;
    return true;
}

void TrashJournal::withdrawLast() {
    if (!m_file.isValid() || m_lastStart < 0)
        return;
    // Should the file not shrink, the line stays: its item is found at its place when restoring.
    if (::ftruncate(m_file.get(), m_lastStart) == 0)
        m_size = m_lastStart;
    m_lastStart = -1;
    --m_recorded;
}

bool TrashJournal::flush() {
    if (!m_file.isValid())
        return false;
    if (::fdatasync(m_file.get()) != 0 && m_error == 0)
        m_error = errno;
    return m_error == 0;
}

void TrashJournal::finish() {
    if (!m_file.isValid() || m_finished)
        return;
    m_finished = true;
    if (m_recorded == 0) {
        // Nothing moved: the history keeps only jobs that can be given back.
        ::unlink(m_path.c_str());
        m_file.reset();
        return;
    }
    std::string end = std::string(kEndMark) + '\n';
    if (m_targets > kNamedTargets)
        end.insert(0, std::string(kTargetCountMark) + std::to_string(m_targets) + '\n');
    if (m_error == 0 && writeAll(m_file.get(), end.data(), end.size()))
        ::fdatasync(m_file.get());
    ::flock(m_file.get(), LOCK_UN);
}

int TrashJournal::reopen() const {
    return m_file.isValid() ? ::fcntl(m_file.get(), F_DUPFD_CLOEXEC, 0) : -1;
}

std::string encodeJournalLine(const TrashedItem& item) {
    return percentEncodePath(item.trashFolder) + '\t' + percentEncodePath(item.filesName) + '\t' +
           percentEncodePath(item.originalPath) + '\n';
}

bool decodeJournalLine(std::string_view line, TrashedItem& item) {
    if (line.starts_with('#'))
        return false;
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
    static_assert(kHeader.size() == kHeaderVersion1.size());
    if (::pread(m_file.get(), header, sizeof header, 0) != ssize_t(sizeof header))
        return;
    const std::string_view read(header, sizeof header);
    if (read != kHeader && read != kHeaderVersion1)
        return;
    struct stat st {};
    if (::fstat(m_file.get(), &st) != 0)
        return;
    m_start = off_t(kHeader.size());
    m_read = st.st_size;
    m_valid = true;
    m_isJournal = true;
    // A last line without its line feed was cut off by a crash: its move has not happened.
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

void TrashJournalReader::scan() {
    if (m_scanned)
        return;
    m_scanned = true;
    m_count = 0;
    if (!m_valid)
        return;
    TrashedItem item;
    forEachLine([&](std::string_view line) {
        if (decodeJournalLine(line, item))
            ++m_count;
        else if (line.starts_with(kTargetMark) && m_targets.size() < TrashJournal::kNamedTargets)
            percentDecode(line.substr(kTargetMark.size()), m_targets.emplace_back());
        else if (line.starts_with(kTargetCountMark))
            std::from_chars(line.data() + kTargetCountMark.size(), line.data() + line.size(), m_targetCount);
        else if (line == kEndMark)
            m_complete = true;
    });
}

bool markSteppedAside(int journalFd) {
    const std::string mark = std::string(kAsideMark) + '\n';
    return writeAll(journalFd, mark.data(), mark.size()) && ::fdatasync(journalFd) == 0;
}

std::uint64_t TrashJournalReader::count() {
    scan();
    return std::uint64_t(m_count);
}

const std::vector<std::string>& TrashJournalReader::targets() {
    scan();
    return m_targets;
}

std::uint64_t TrashJournalReader::targetCount() {
    scan();
    return std::max<std::uint64_t>(m_targetCount, m_targets.size());
}

bool TrashJournalReader::isComplete() {
    scan();
    return m_complete;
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
        // Only a trash folder the freedesktop.org rules name for this user: a journal may have been
        // edited to name any private folder of this user's.
        if (self.isValid() && isPrivateFolder(self.get()) && isNamedTrashFolder(path, m_mounts)) {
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
            f.self = std::move(self);
        }
        known = m_folders.emplace(trashFolder, std::move(f)).first;
    }
    return known->second.files.isValid() ? &known->second : nullptr;
}

TrashRestorer::Info TrashRestorer::infoOf(const Folders& folders, const TrashedItem& item) {
    const std::string name = item.filesName + ".trashinfo";
    UniqueFd fd(::openat(folders.info.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return errno == ENOENT ? Info::Missing : Info::Unreadable;
    char buffer[16384];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
        return Info::Unreadable;
    std::string_view text(buffer, std::size_t(n));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A line without its line feed may have been cut short by a power cut.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
        std::string recorded;
        if (!line.starts_with("Path=") || !percentDecode(line.substr(5), recorded) || recorded.empty())
            continue;
        if (recorded.front() == '/')
            return recorded == item.originalPath ? Info::NamesItem : Info::NamesOther;
        return !folders.topdir.empty() && joinPath(folders.topdir, recorded) == item.originalPath
                   ? Info::NamesItem
                   : Info::NamesOther;
    }
    return Info::Unreadable;
}

bool TrashRestorer::writeInfo(const Folders& folders, const TrashedItem& item, std::time_t deletedAt) {
    std::string_view recorded = item.originalPath;
    if (!folders.topdir.empty()) {
        const std::string prefix = folders.topdir == "/" ? "/" : folders.topdir + "/";
        if (recorded.starts_with(prefix))
            recorded.remove_prefix(prefix.size());
    }
    const std::string text = trashInfoText(recorded, deletedAt);
    const std::string name = item.filesName + ".trashinfo";
    UniqueFd fd(::openat(folders.info.get(), name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    return fd.isValid() && writeAll(fd.get(), text.data(), text.size()) && ::fdatasync(fd.get()) == 0;
}

bool TrashRestorer::isInTrash(const TrashedItem& item) {
    const Folders* folders = foldersOf(item.trashFolder);
    if (!folders)
        return false;
    struct stat st {};
    if (::fstatat(folders->files.get(), item.filesName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // files/<name> may since belong to another item: its .trashinfo must name this item's path, or
    // say nothing readable (the journal's word then counts).
    const Info info = infoOf(*folders, item);
    return info == Info::NamesItem || info == Info::Unreadable;
}

void TrashRestorer::repair(const TrashedItem& item, std::time_t deletedAt) {
    const Folders* folders = foldersOf(item.trashFolder);
    if (!folders)
        return;
    struct stat st {};
    const bool inFiles =
        ::fstatat(folders->files.get(), item.filesName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const Info info = infoOf(*folders, item);
    if (inFiles && info == Info::Unreadable)
        writeInfo(*folders, item, deletedAt);
    else if (!inFiles && (info == Info::NamesItem || info == Info::Unreadable))
        ::unlinkat(folders->info.get(), (item.filesName + ".trashinfo").c_str(), 0);
}

std::uint64_t countRestorableItems(const std::string& path) {
    TrashJournalReader reader(path);
    TrashRestorer restorer;
    std::uint64_t count = 0;
    reader.forEachItem([&](const TrashedItem& item) { count += restorer.isInTrash(item); });
    return count;
}

bool hasRestorableItems(const std::string& path) {
    TrashJournalReader reader(path);
    TrashRestorer restorer;
    for (TrashedItem item; reader.previous(item);)
        if (restorer.isInTrash(item))
            return true;
    return false;
}

// Kept whole: each early return is one way an item stays where it is, and they are read together.
RestoreResult TrashRestorer::restore(const TrashedItem& item) {
    RestoreResult result;
    result.outcome = RestoreOutcome::NotInTrash;
    const Folders* found = foldersOf(item.trashFolder);
    if (!found)
        return result;
    const Folders& folders = *found;
    const std::string infoName = item.filesName + ".trashinfo";
    const Info info = infoOf(folders, item);
    struct stat st {};
    if (::fstatat(folders.files.get(), item.filesName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing of it in files/: an info file of its own is a leftover of a move that never
        // happened, which trash tools would list as an item.
        if (info == Info::NamesItem || info == Info::Unreadable)
            ::unlinkat(folders.info.get(), infoName.c_str(), 0);
        if (::lstat(item.originalPath.c_str(), &st) == 0)
            result.outcome = RestoreOutcome::AtItsPlace;
        return result;
    }
    if (info != Info::NamesItem && info != Info::Unreadable)
        return result;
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
    // An item that stays gives trash tools a readable info file again.
    const auto stays = [&](RestoreOutcome outcome) {
        if (info == Info::Unreadable)
            writeInfo(folders, item, std::time(nullptr));
        result.outcome = outcome;
        return result;
    };
    if (!m_parent.ok()) {
        const fs::FolderProblem problem = m_parent.problem;
        const int error = m_parent.error;
        m_parentPath.clear();
        // A file where a folder of the path was: the path is taken.
        if (problem == fs::FolderProblem::SystemError && error == ENOTDIR)
            return stays(RestoreOutcome::PathTaken);
        result.problem = problem;
        result.error = error;
        return stays(problem == fs::FolderProblem::SystemError ? RestoreOutcome::Failed
                                                               : RestoreOutcome::Refused);
    }
    const std::string last(name);
    const char* from = item.filesName.c_str();
    // RENAME_NOREPLACE never overwrites what stands at the path again.
    int moved = ::renameat2(folders.files.get(), from, m_parent.fd.get(), last.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {
        // File systems without RENAME_NOREPLACE: test, then move.
        if (::fstatat(m_parent.fd.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            errno = EEXIST;
        else if (errno == ENOENT)
            moved = ::renameat(folders.files.get(), from, m_parent.fd.get(), last.c_str());
    }
    if (moved != 0 && errno == EACCES) // the user's own folder, closed to them, as the job found it
        moved = fs::withOwnFolderOpenedUp(m_parent.fd.get(), S_IWUSR | S_IXUSR, [&] {
            return ::renameat2(folders.files.get(), from, m_parent.fd.get(), last.c_str(), RENAME_NOREPLACE);
        });
    if (moved != 0 && m_beside && (errno == EEXIST || errno == ENOTEMPTY)) {
        for (int n = 1; n < 100; ++n) {
            const std::string beside =
                last + (n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")");
            moved =
                ::renameat2(folders.files.get(), from, m_parent.fd.get(), beside.c_str(), RENAME_NOREPLACE);
            if (moved == 0) {
                result.besideName = beside;
                break;
            }
            if (errno != EEXIST && errno != ENOTEMPTY)
                break;
        }
    }
    if (moved != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY || errno == ENOTDIR)
            return stays(RestoreOutcome::PathTaken);
        if (errno == ENOENT) {
            result.outcome = RestoreOutcome::NotInTrash;
            return result;
        }
        result.problem = fs::FolderProblem::SystemError;
        result.error = errno;
        return stays(RestoreOutcome::Failed);
    }
    testhooks::reached("after-restore-move");
    ::unlinkat(folders.info.get(), infoName.c_str(), 0);
    result.outcome = RestoreOutcome::Restored;
    return result;
}

std::string newTrashJobPath(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        errno = EPERM;
        return {};
    }
    static std::mt19937_64 random{std::random_device{}()};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char name[96];
    std::snprintf(name, sizeof name, "%020lld-%d-%08x%.*s",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                  int(::getpid()), unsigned(random()), int(kJournalSuffix.size()), kJournalSuffix.data());
    return joinPath(folder, name);
}

bool isTrashJobPath(const std::string& folder, const std::string& path) {
    const auto [parent, name] = fs::splitParent(path);
    const std::string inFolder = joinPath(folder, "x");
    const auto [expected, unused] = fs::splitParent(inFolder);
    if (parent != expected || !name.ends_with(kJournalSuffix) || startedFromName(name) == 0)
        return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

int takeJournalForRestore(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return -1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EPERM;
        return -1;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return -1;
    return fd.release();
}

namespace {

// Whether the journal's last line is mark, by its last bytes alone.
bool endsWithLine(int fd, std::string_view mark) {
    const std::string line = std::string(mark) + '\n';
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < off_t(line.size()))
        return false;
    std::string tail(line.size(), '\0');
    return ::pread(fd, tail.data(), tail.size(), st.st_size - off_t(line.size())) == ssize_t(tail.size()) &&
           tail == line;
}

// Whether the job ended by itself. A job that stepped aside had ended before: its mark follows the
// end mark, and it is the last line of all.
bool endsWithEndMark(int fd) {
    return endsWithLine(fd, kEndMark) || endsWithLine(fd, kAsideMark);
}

// The journal of a job that never wrote its end mark, under its lock: each item's trash entry is set
// right, then the mark says it is done.
void repairIfStopped(int fd) {
    if (endsWithEndMark(fd))
        return;
    TrashJournalReader reader(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!reader.isValid() || reader.isComplete())
        return;
    struct stat st {};
    const std::time_t when = ::fstat(fd, &st) == 0 ? st.st_mtime : std::time(nullptr);
    TrashRestorer restorer;
    reader.forEachItem([&](const TrashedItem& item) { restorer.repair(item, when); });
    const std::string end = std::string(kEndMark) + '\n';
    if (writeAll(fd, end.data(), end.size()))
        ::fdatasync(fd);
}

// The names of the journals in the history folder dirFd, newest first.
std::vector<std::string> journalNames(int dirFd) {
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            if (name.ends_with(kJournalSuffix) && startedFromName(name) != 0)
                names.emplace_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.rbegin(), names.rend());
    return names;
}

// A journal of the history, opened for reading and writing, when it is a file of this user's.
UniqueFd openJournal(int dirFd, const std::string& name) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (fd.isValid() && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()))
        fd.reset();
    return fd;
}

// The history folder, when it is there (no link in its place).
UniqueFd openHistory(const std::string& folder) {
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

// A job of the history as its journal's name and lock tell it: path, started, running.
TrashJob namedJob(const std::string& folder, const std::string& name, int fd) {
    TrashJob job;
    job.path = joinPath(folder, name);
    job.started = startedFromName(name);
    job.running = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    return job;
}

// One job of the history, its journal read through: nothing when it is no journal of this user's,
// or, with countLeft, when none of its items is left (its journal goes then, unless it runs).
std::optional<TrashJob> readJob(int dirFd, const std::string& folder, const std::string& name,
                                bool countLeft) {
    const UniqueFd fd = openJournal(dirFd, name);
    if (!fd.isValid())
        return std::nullopt;
    TrashJob job = namedJob(folder, name, fd.get());
    if (!job.running)
        repairIfStopped(fd.get());
    TrashJournalReader reader(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!reader.isValid())
        return std::nullopt;
    job.targets = reader.targets();
    job.targetCount = reader.targetCount();
    if (!job.targets.empty())
        job.firstTarget = job.targets.front();
    job.complete = reader.isComplete();
    job.steppedAside = endsWithLine(fd.get(), kAsideMark);
    if (countLeft) {
        TrashRestorer restorer;
        reader.forEachItem([&](const TrashedItem& item) { job.left += restorer.isInTrash(item); });
        if (job.left == 0 && !job.running) {
            ::unlinkat(dirFd, name.c_str(), 0);
            return std::nullopt;
        }
    }
    return job;
}

} // namespace

bool hasSteppedAside(const std::string& journalPath) {
    const UniqueFd fd(::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.isValid() && endsWithLine(fd.get(), kAsideMark);
}

std::vector<TrashJob> trashJobsByName(const std::string& folder) {
    std::vector<TrashJob> jobs;
    const UniqueFd dirFd = openHistory(folder);
    if (!dirFd.isValid())
        return jobs;
    for (const std::string& name : journalNames(dirFd.get())) {
        const UniqueFd fd = openJournal(dirFd.get(), name);
        if (fd.isValid() && TrashJournalReader(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)).isValid())
            jobs.push_back(namedJob(folder, name, fd.get()));
    }
    return jobs;
}

std::vector<TrashJob> listTrashJobs(const std::string& folder, bool countLeft) {
    std::vector<TrashJob> jobs;
    const UniqueFd dirFd = openHistory(folder);
    if (!dirFd.isValid())
        return jobs;
    for (const std::string& name : journalNames(dirFd.get())) {
        if (std::optional<TrashJob> job = readJob(dirFd.get(), folder, name, countLeft))
            jobs.push_back(std::move(*job));
    }
    return jobs;
}

std::optional<TrashJob> newestJobWithItemsLeft(const std::string& folder) {
    const UniqueFd dirFd = openHistory(folder);
    if (!dirFd.isValid())
        return std::nullopt;
    for (const std::string& name : journalNames(dirFd.get())) {
        std::optional<TrashJob> job = readJob(dirFd.get(), folder, name, true);
        if (job && (job->running || (job->left > 0 && !job->steppedAside)))
            return job;
    }
    return std::nullopt;
}

void repairStoppedTrashJobs(const std::string& folder) {
    const UniqueFd dirFd = openHistory(folder);
    if (!dirFd.isValid())
        return;
    for (const std::string& name : journalNames(dirFd.get())) {
        const UniqueFd fd = openJournal(dirFd.get(), name);
        if (fd.isValid() && !endsWithEndMark(fd.get()) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            repairIfStopped(fd.get());
    }
}

void pruneTrashJobs(const std::string& folder, int maxAgeDays, std::size_t maxJobs) {
    // By names and locks alone: this runs before every Trash job, and the history may hold journals of
    // millions of items each.
    const UniqueFd dirFd = openHistory(folder);
    if (!dirFd.isValid())
        return;
    const std::vector<std::string> names = journalNames(dirFd.get());
    const std::time_t oldest = std::time(nullptr) - std::time_t(maxAgeDays) * 24 * 3600;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i < maxJobs && startedFromName(names[i]) >= oldest)
            continue;
        const UniqueFd fd = openJournal(dirFd.get(), names[i]);
        if (fd.isValid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd.get(), names[i].c_str(), 0);
    }
}

} // namespace sweepfold::platform
