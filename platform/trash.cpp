#include "trash.h"
#include "atomicfile.h"
#include "safepath.h"
#include "testhooks.h"
#include "trashjournal.h"
#include "uniquefd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace sweepfold::platform {

namespace {

// Removes a claimed .trashinfo again unless the move it announces has happened.
class InfoClaim {
  public:
    InfoClaim(int infoFd, std::string name) : m_infoFd(infoFd), m_name(std::move(name)) {}
    ~InfoClaim() {
        if (!m_kept)
            ::unlinkat(m_infoFd, m_name.c_str(), 0);
    }
    void keep() { m_kept = true; }

  private:
    int m_infoFd;
    std::string m_name;
    bool m_kept = false;
};

// A folder we may keep trash in: a real folder, not a link, owned by us. False with errno (ENOTDIR for
// something else in its place, EPERM for a folder of another user).
bool isOwnFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    errno = !S_ISDIR(st.st_mode) ? ENOTDIR : st.st_uid != ::getuid() ? EPERM : 0;
    return errno == 0;
}

bool makeOwnFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return isOwnFolder(path);
}

bool makeOwnFolderPath(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
    return makeOwnFolder(path);
}

// Batches of moves put on disk: bounded both in items and in time, so that a power cut costs the undo
// of no item the job has reported, and the syncs cost the job little.
constexpr std::uint64_t kItemsPerBatch = 512;
constexpr std::int64_t kBatchMs = 100;
// A sync of a whole file system costs tens of milliseconds on a slow disk: the info files wait longer,
// and the lines that report their items wait with them (see makeDurable).
constexpr std::int64_t kFolderSyncMs = 3000;
constexpr std::int64_t kFirstFolderWaitMs = 500;

std::int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string trashName(std::string_view name, std::string_view suffix) {
    constexpr std::size_t kLimit = NAME_MAX - (sizeof ".trashinfo" - 1);
    if (name.size() + suffix.size() <= kLimit)
        return std::string(name) + std::string(suffix);
    std::string_view extension;
    if (const std::size_t dot = name.rfind('.');
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16)
        extension = name.substr(dot);
    std::size_t keep = kLimit - extension.size() - suffix.size();
    // Never cut a UTF-8 sequence in two.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return std::string(name.substr(0, keep)) + std::string(suffix) + std::string(extension);
}

std::string trashInfoText(std::string_view recordedPath, std::time_t deletedAt) {
    // The C library's strftime looks up the time zone in the environment on every call, which a job
    // of many small items felt; one second's date serves all the items of that second.
    thread_local std::time_t dateOf = -1;
    thread_local char date[32];
    if (deletedAt != dateOf) {
        std::tm local{};
        ::localtime_r(&deletedAt, &local);
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
        dateOf = deletedAt;
    }
    return "[Trash Info]\nPath=" + percentEncodePath(recordedPath) + "\nDeletionDate=" + date + "\n";
}

std::string percentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0; c < 256; ++c)
            plain[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        return plain;
    }();
    std::string out;
    out.reserve(path.size() + 16);
    // Runs of bytes that stay as they are go in at once: most paths are nearly all of them.
    std::size_t from = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (kPlain[c])
            continue;
        out.append(path.substr(from, i - from));
        const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
        out.append(escaped, 3);
        from = i + 1;
    }
    out.append(path.substr(from));
    return out;
}

std::string homeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome == '/')
        return std::string(dataHome) + "/Trash";
    if (home && *home == '/')
        return std::string(home) + "/.local/share/Trash";
    return {};
}

bool isNamedTrashFolder(const std::string& resolvedPath, fs::MountTable& mounts) {
    if (const std::string home = homeTrashFolder(); !home.empty()) {
        char* real = ::realpath(home.c_str(), nullptr);
        const bool isHome = resolvedPath == (real ? std::string(real) : home);
        std::free(real);
        if (isHome)
            return true;
    }
    const std::string uid = std::to_string(::getuid());
    const std::string above = parentOf(resolvedPath);
    const std::string own = resolvedPath.substr(resolvedPath.rfind('/') + 1);
    std::string top;
    if (own == ".Trash-" + uid)
        top = above;
    else if (own == uid && above.size() > 7 && above.ends_with("/.Trash"))
        top = parentOf(above);
    else
        return false;
    const std::optional<fs::Place> place = fs::placeOf(AT_FDCWD, top.c_str());
    return place && mounts.pointOf(place->mount) == top;
}

Trash::Trash(std::string homeTrash) : m_homeTrash(std::move(homeTrash)) {
    if (m_homeTrash.empty())
        m_homeTrash = homeTrashFolder();
}

Trash::~Trash() {
    for (auto& [dev, loc] : m_locations)
        if (loc) {
            ::close(loc->filesFd);
            ::close(loc->infoFd);
        }
}

std::optional<Trash::Location> Trash::openLocation(const std::string& folder, const std::string& topdir) {
    if (!makeOwnFolderPath(folder) || !makeOwnFolder(folder + "/files") || !makeOwnFolder(folder + "/info"))
        return std::nullopt;
    UniqueFd files(::open((folder + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd info(::open((folder + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (files.get() < 0 || info.get() < 0)
        return std::nullopt;
    return Location{folder, topdir, files.release(), info.release()};
}

std::uint64_t Trash::homeMount() {
    if (!m_homeMount) {
        // Until the home trash is made, it would be made on the mount of its nearest existing folder.
        std::string existing = m_homeTrash;
        UniqueFd fd;
        while (!existing.empty() &&
               !(fd = UniqueFd(::open(existing.c_str(), O_PATH | O_CLOEXEC))).isValid() && existing != "/")
            existing = parentOf(existing);
        const std::optional<fs::Place> place = fd.isValid() ? fs::placeOf(fd.get()) : std::nullopt;
        m_homeMount = place ? place->mount : ~std::uint64_t(0);
    }
    return *m_homeMount;
}

Trash::Candidates Trash::candidatesFor(const fs::Place& folder, std::string_view resolvedFolder) {
    // The home trash serves every item whose folder is on its mount.
    if (!m_homeTrash.empty() && folder.mount == homeMount())
        return {{m_homeTrash}, {}};
    std::string top = m_mounts.pointOf(folder.mount);
    if (top.empty())
        top = topDirectory(folder, std::string(resolvedFolder));
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    Candidates out{{}, top};
    // An administrator-made .Trash counts only as a real sticky folder, never through a link.
    struct stat shared {};
    if (::lstat((base + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX))
        out.folders.push_back(base + "/.Trash/" + uid);
    out.folders.push_back(base + "/.Trash-" + uid);
    return out;
}

const Trash::Location* Trash::locationFor(const fs::Place& folder, std::string_view resolvedFolder) {
    std::lock_guard lock(m_askMutex);
    if (auto it = m_locations.find(folder.mount); it != m_locations.end())
        return it->second ? &*it->second : nullptr;
    const Candidates candidates = candidatesFor(folder, resolvedFolder);
    std::optional<Location> loc;
    Refusal refusal;
    for (const std::string& candidate : candidates.folders) {
        loc = openLocation(candidate, candidates.topdir);
        if (loc)
            break;
        refusal = {candidate, errno};
    }
    if (!loc)
        m_refusals[folder.mount] = refusal;
    auto [it, inserted] = m_locations.emplace(folder.mount, std::move(loc));
    return it->second ? &*it->second : nullptr;
}

std::string Trash::folderFor(int folderFd, std::string_view resolvedFolder) {
    const std::optional<fs::Place> place = fs::placeOf(folderFd);
    const Location* loc = place ? locationFor(*place, resolvedFolder) : nullptr;
    return loc ? loc->folder : std::string();
}

bool Trash::couldTake(int folderFd, std::string_view resolvedFolder) {
    const std::optional<fs::Place> place = fs::placeOf(folderFd);
    if (!place)
        return false;
    std::lock_guard lock(m_askMutex);
    if (auto it = m_locations.find(place->mount); it != m_locations.end())
        return it->second.has_value();
    if (auto it = m_couldTake.find(place->mount); it != m_couldTake.end())
        return it->second;
    const Candidates candidates = candidatesFor(*place, resolvedFolder);
    // A folder of ours serves; a missing one, where its parent lets this user make it (the home
    // trash is made however deep it is missing).
    Refusal refusal;
    bool answer = false;
    for (const std::string& folder : candidates.folders) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) == 0) {
            answer = isOwnFolder(folder);
            refusal = {folder, errno};
        } else if (candidates.topdir.empty()) {
            answer = true;
        } else {
            answer = ::access(parentOf(folder).c_str(), W_OK | X_OK) == 0;
            refusal = {folder, answer ? 0 : errno};
        }
        if (answer)
            break;
    }
    if (!answer)
        m_refusals[place->mount] = refusal;
    m_couldTake.emplace(place->mount, answer);
    return answer;
}

Trash::Refusal Trash::refusalFor(int folderFd) {
    const std::optional<fs::Place> place = fs::placeOf(folderFd);
    return place ? refusalOf(place->mount) : Refusal();
}

Trash::Refusal Trash::refusalOf(std::uint64_t mount) {
    std::lock_guard lock(m_askMutex);
    auto it = m_refusals.find(mount);
    return it == m_refusals.end() ? Refusal() : it->second;
}

std::string Trash::topDirectory(const fs::Place& folder, const std::string& resolvedFolder) {
    if (auto it = m_topDirectories.find(folder.mount); it != m_topDirectories.end())
        return it->second;
    std::string top = resolvedFolder;
    struct stat st {};
    while (top != "/") {
        const std::string up = parentOf(top);
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != folder.device)
            break;
        top = up;
    }
    m_topDirectories.emplace(folder.mount, top);
    return top;
}

bool Trash::isTrashFolder(const std::string& resolvedPath, const struct stat& st) {
    std::lock_guard lock(m_askMutex);
    if (m_homeInode == 0 && !m_homeTrash.empty()) {
        struct stat home {};
        if (::stat(m_homeTrash.c_str(), &home) == 0) {
            m_homeDevice = home.st_dev;
            m_homeInode = home.st_ino;
        }
    }
    if (m_homeInode != 0 && st.st_dev == m_homeDevice && st.st_ino == m_homeInode)
        return true;
    const std::size_t slash = resolvedPath.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string_view name = std::string_view(resolvedPath).substr(slash + 1);
    if (name != ".Trash" && name != ".Trash-" + std::to_string(::getuid()))
        return false;
    // Only a trash folder where one belongs: at the top of its mount.
    const std::string parent = slash == 0 ? "/" : resolvedPath.substr(0, slash);
    const std::optional<fs::Place> place = fs::placeOf(AT_FDCWD, parent.c_str());
    if (!place || place->device != st.st_dev)
        return false;
    const std::string top = m_mounts.pointOf(place->mount);
    return (top.empty() ? topDirectory(*place, parent) : top) == parent;
}

bool Trash::isInTrash(const std::string& resolvedPath) {
    for (std::string p = resolvedPath; !p.empty() && p != "/"; p = parentOf(p)) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && isTrashFolder(p, st))
            return true;
    }
    return false;
}

std::string Trash::nextName(const std::string& base, unsigned attempt) {
    if (attempt == 0)
        return {};
    // Remembering where the last search for this name ended keeps thousands of items of one name
    // (debug.log in every folder) at constant cost each; after a run of taken names, as left by an
    // earlier process, a random start skips the rest of that run in one step.
    std::uint64_t& next = m_nextSuffix[base];
    if (next < 2)
        next = 2;
    if (attempt > 8) {
        static std::mt19937_64 random{std::random_device{}()};
        next = 1000000 + random() % 1000000000000ull;
    }
    return "." + std::to_string(next++);
}

void Trash::moved(const Location& loc) {
    if (std::find(m_unsyncedFolders.begin(), m_unsyncedFolders.end(), loc.infoFd) == m_unsyncedFolders.end())
        m_unsyncedFolders.push_back(loc.infoFd);
    if (m_unsyncedItems++ == 0)
        m_lastSyncMs = nowMs();
    if (m_unsyncedItems >= kItemsPerBatch || nowMs() - m_lastSyncMs >= kBatchMs)
        flushJournal();
}

void Trash::flushJournal() {
    if (m_unsyncedItems == 0)
        return;
    m_unsyncedItems = 0;
    m_lastSyncMs = nowMs();
    if (m_journal && !m_journal->flush())
        m_journalFailed = true;
}

bool Trash::makeDurable(bool everything) {
    flushJournal();
    const std::int64_t now = nowMs();
    // The job's first report puts the info files on disk at once, so that its first lines come at
    // once; after that, ever more rarely (each wait twice the last, up to kFolderSyncMs), for a sync
    // costs a long job little only when it is rare. A job reports its items only once this is done
    // (allOnDisk), so that trash tools list what was reported whenever the power is cut.
    if (!m_unsyncedFolders.empty() && (everything || now - m_lastFolderSyncMs >= m_folderSyncWaitMs)) {
        // One call puts every info file and every move of a file system on disk, however many.
        for (const int fd : m_unsyncedFolders)
            if (::syncfs(fd) != 0)
                m_journalFailed = true;
        m_unsyncedFolders.clear();
        m_lastFolderSyncMs = now;
        m_folderSyncWaitMs = std::min(kFolderSyncMs, std::max(kFirstFolderWaitMs, m_folderSyncWaitMs * 2));
    }
    return !m_journalFailed;
}

// Kept whole: the journal line, the info file claimed, the move and the undo of each step on failure
// are one write-ahead sequence, read in one look when checking what a crash at any point leaves.
TrashOutcome Trash::trashEntry(int dirFd, const char* name, std::string_view resolvedPath,
                               const struct stat* known, const fs::Place* knownFolder) {
    TrashOutcome out;
    struct stat st {};
    if (known) {
        st = *known;
    } else if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out.error = errno;
        return out;
    }
    // The trash of the mount the item's folder is on: the item's own device may be another (a file of
    // an overlay's lower layer).
    const std::optional<fs::Place> folder =
        knownFolder ? std::optional<fs::Place>(*knownFolder) : fs::placeOf(dirFd);
    if (!folder) {
        out.error = errno;
        return out;
    }
    // A mount point is the top of its own mount, whose trash lies inside it: no trash takes it, and
    // none is made around it.
    if (!knownFolder) {
        if (const std::optional<fs::Place> own = fs::placeOf(dirFd, name);
            own && own->mount != folder->mount) {
            out.noTrash = true;
            return out;
        }
    }
    const std::string_view resolvedFolder =
        resolvedPath.substr(0, std::max<std::size_t>(resolvedPath.rfind('/'), 1));
    const Location* loc = locationFor(*folder, resolvedFolder);
    if (!loc) {
        out.noTrash = true;
        Refusal why = refusalOf(folder->mount);
        out.error = why.error;
        out.failedAt = std::move(why.folder);
        return out;
    }

    // Relative to the top directory, as the freedesktop.org Trash specification asks; absolute where the
    // item's path does not lie below it as this process sees it (a mount seen through another root).
    std::string_view recorded = resolvedPath;
    if (!loc->topdir.empty()) {
        const std::size_t skip = loc->topdir == "/" ? 1 : loc->topdir.size() + 1;
        if (recorded.size() > skip && recorded.starts_with(loc->topdir) && recorded[skip - 1] == '/')
            recorded.remove_prefix(skip);
    }
    const std::string info = trashInfoText(recorded, std::time(nullptr));
    const std::string_view baseName = resolvedPath.substr(resolvedPath.rfind('/') + 1);

    // A name that collided before will collide again: go straight to its next free suffix.
    const std::string base(baseName);
    const unsigned first = m_nextSuffix.count(base) ? 1 : 0;
    for (unsigned attempt = first; attempt < first + 64; ++attempt) {
        const std::string filesName = trashName(base, nextName(base, attempt));
        const std::string infoName = filesName + ".trashinfo";
        // Claimed first, so that the journal never names an info file of another item: a name taken
        // already is passed over before any line is written for it.
        UniqueFd fd(::openat(loc->infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            out.error = errno;
            out.failedAt = loc->folder + "/info";
            return out;
        }
        InfoClaim claim(loc->infoFd, infoName);
        // Written ahead: the journal names the item before anything of it is in the trash, so that
        // whatever moment a job is stopped at, nothing it moved is missing from its journal.
        if (m_journal && !m_journal->record({loc->folder, filesName, std::string(resolvedPath)})) {
            m_journalFailed = true;
            out.journalFailed = true;
            out.error = m_journal->error();
            return out;
        }
        testhooks::reached("after-journal-line");
        const auto withdraw = [&] {
            if (m_journal)
                m_journal->withdrawLast();
        };
        testhooks::reached("after-info-claim");
        if (!writeAll(fd.get(), info.data(), info.size()) || ::close(fd.release()) != 0) {
            out.error = errno;
            out.failedAt = loc->folder + "/info";
            withdraw();
            return out;
        }
        testhooks::reached("after-info");
        // RENAME_NOREPLACE: a stray file of that name in files/ must not be overwritten.
        int moved = ::renameat2(dirFd, name, loc->filesFd, filesName.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: test, then move.
            if (::faccessat(loc->filesFd, filesName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
                withdraw();
                continue;
            }
            moved = ::renameat(dirFd, name, loc->filesFd, filesName.c_str());
        }
        if (moved == 0) {
            claim.keep();
            out.moved = true;
            out.trashedName = filesName;
            out.filesFd = loc->filesFd;
            testhooks::reached("after-move");
            this->moved(*loc);
            return out;
        }
        const int error = errno;
        withdraw();
        if (error == EXDEV) {
            // The item's folder is on the trash's mount, yet the file system would not rename it there:
            // an overlay's folder of the lower layer, which it cannot move without copying it.
            out.cannotMove = true;
            out.error = error;
            return out;
        }
        if (error != EEXIST) {
            out.error = error;
            // Where the trash's own folder refuses the item, the line names it: the user would look for
            // the fault at the item otherwise.
            if ((error == EACCES || error == EPERM || error == EROFS) &&
                ::faccessat(loc->filesFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
                out.failedAt = loc->folder + "/files";
            return out;
        }
    }
    out.error = EEXIST;
    return out;
}

} // namespace sweepfold::platform
