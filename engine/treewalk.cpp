#include "treewalk.h"
#include "mounttable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <linux/openat2.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace sweepfold::walk {

namespace {

constexpr mode_t kUnchanged = ~mode_t(0);
// A subfolder the policy's skipFolder passes over: told to the visitor as 0, and apart from every
// reason a visitor sees (errno values and the negative reasons of treewalk.h).
constexpr int kSkipped = INT_MIN;
// Folders this near the top are shared out among the threads; each deeper one goes with everything
// below it to the thread that reached it.
constexpr int kSharedDepth = 6;
// Descriptors kept for the system and the rest of the program (Qt, the trash, the journal).
constexpr long kReserve = 24;
// What one thread may keep open while it walks a deep folder, at most.
constexpr std::size_t kMaxOpenPerThread = 64;
// The files of a folder near the top are handed to idle threads this many at a time.
constexpr unsigned kFilesPerShare = 32;
// Threads cost more to start than a small folder's files take to remove (on tmpfs a thousand files
// take about this long): a top folder without subfolders gets them only once it has taken this long.
constexpr std::chrono::milliseconds kHelpersAfter{2};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

void appendName(std::string& path, std::string_view name) {
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    path.append(name);
}

std::string joined(const std::string& base, std::string_view relative) {
    if (relative.empty())
        return base;
    std::string out = base;
    appendName(out, relative);
    return out;
}

long openDescriptors() {
    long n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            n += !isDotOrDotDot(e->d_name);
        ::closedir(d);
        return n - 1; // the listing's own
    }
    return 16;
}

long descriptorsLeft() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 16;
    return long(limit.rlim_cur) - openDescriptors() - kReserve;
}

bool isStopped(const Policy& p) {
    for (const std::atomic<bool>* stop : p.stops)
        if (stop && stop->load(std::memory_order_relaxed))
            return true;
    return false;
}

// Changes the mode of the folder behind a descriptor (O_PATH descriptors included: fchmod refuses
// those, and their /proc entry names exactly the folder they hold, never a link).
bool changeMode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0)
        return true;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::chmod(self, mode) == 0;
}

// A folder of ours lacking read, write or search permission for its owner: opened up, and its mode
// before that in *previous.
bool openUpFolder(int fd, mode_t* previous) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & S_IRWXU) == S_IRWXU)
        return false;
    if (!changeMode(fd, (st.st_mode & 07777) | S_IRWXU))
        return false;
    *previous = st.st_mode & 07777;
    return true;
}

// The folder behind pinned (an O_PATH descriptor of a folder of ours that is closed to us), opened
// after giving its owner every right on it, with its mode before in *previous. -1 with EACCES when it
// cannot be opened so; its mode is then as it was.
int openPinnedOpeningUp(int pinned, mode_t* previous) {
    mode_t before = kUnchanged;
    const int fd = openUpFolder(pinned, &before) ? ::openat(pinned, ".", kFolderFlags) : -1;
    if (fd < 0) {
        if (before != kUnchanged)
            changeMode(pinned, before);
        errno = EACCES;
        return -1;
    }
    *previous = before;
    return fd;
}

// Opens relative (components below topFd, no "." or "..") as a folder: no link is followed and no
// other file system entered on the way. O_PATH in extraFlags opens it for looking only.
int openBeneath(int topFd, const std::string& relative, std::uint64_t topMount, int flags) {
    open_how how{};
    how.flags = std::uint64_t(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    const long fd = ::syscall(SYS_openat2, topFd, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != E2BIG && errno != EPERM))
        return int(fd);
    // Kernels before 5.6 (or a filter that forbids the call): one name at a time, by the same rules.
    int at = ::fcntl(topFd, F_DUPFD_CLOEXEC, 0);
    for (std::size_t from = 0; at >= 0 && from < relative.size();) {
        const std::size_t slash = relative.find('/', from);
        const std::string name = relative.substr(from, slash == std::string::npos ? slash : slash - from);
        from = slash == std::string::npos ? relative.size() : slash + 1;
        const bool last = from >= relative.size();
        const int next =
            ::openat(at, name.c_str(), last ? flags : (O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ::close(at);
        at = next;
        FolderIdentity id;
        if (at >= 0 && identify(at, id) && id.mount != topMount) {
            ::close(at);
            errno = EXDEV;
            return -1;
        }
    }
    return at;
}

} // namespace

bool identify(int fd, FolderIdentity& identity) {
    const std::optional<fs::Place> place = fs::placeOf(fd);
    if (!place)
        return false;
    identity.device = place->device;
    identity.inode = place->inode;
    identity.mount = place->mount;
    return true;
}

unsigned char entryType(int dirFd, const char* name, unsigned char dType) {
    if (dType != DT_UNKNOWN)
        return dType;
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
}

int openFolderOpeningUp(int dirFd, const char* name, mode_t* previousMode, bool sameMountOnly) {
    const int fd = ::openat(dirFd, name, kFolderFlags);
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
    mode_t previous = kUnchanged;
    const int opened = openPinnedOpeningUp(pinned, &previous);
    const int saved = errno;
    ::close(pinned);
    if (opened >= 0 && previousMode)
        *previousMode = previous;
    errno = saved;
    return opened;
}

unsigned threadsWithin(unsigned wanted) {
    // Each thread keeps the folders it is in near the top, and a budget for a deep one.
    const long perThread = long(kSharedDepth) + 16;
    return unsigned(std::clamp<long>(descriptorsLeft() / perThread, 1, std::max(1u, wanted)));
}

// A folder near the top, walked by whichever thread takes it; the deeper levels below it are walked
// by that thread alone and report into it.
struct Node {
    Node* parent = nullptr;
    std::string name;     // in its parent
    std::string relative; // from the top
    int depth = 0;
    int fd = -1;                  // open from its listing to its end
    std::atomic<long> pending{1}; // its own listing, and each subfolder handed out and not done
    std::atomic<std::uint64_t> left{0};
    std::atomic<std::uint64_t> stays{0}; // folders whose walk was stopped, here and below
    // Subfolders found in its listing, handed out one at a time.
    std::vector<std::string> subfolders;
    std::vector<std::size_t> places; // where each subfolder's reports go among items
    std::size_t nextSubfolder = 0;
    // Opened up (by whichever thread met it first); given back when it stays.
    std::mutex modeMutex;
    mode_t savedMode = kUnchanged;
    bool openedUp = false;
    // Reports in walk order: an entry (relative to this folder) or the place of a subfolder.
    // Of an entry's status, what a report gives on: its kind and the space it takes.
    struct Status {
        mode_t mode = 0;
        nlink_t links = 0;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        blkcnt_t blocks = 0;
        struct stat expanded() const {
            struct stat st {};
            st.st_mode = mode;
            st.st_nlink = links;
            st.st_dev = device;
            st.st_ino = inode;
            st.st_size = size;
            st.st_blocks = blocks;
            return st;
        }
    };
    struct Item {
        std::size_t nameAt = 0; // its path below this folder, in names
        std::size_t nameSize = 0;
        Status st;
        Note note = Note::None;
        bool reported = false;
        std::unique_ptr<Node> child;
    };
    std::vector<Item> items;
    std::string names;                // the items' paths below this folder, one after another
    std::unique_ptr<Item> selfReport; // after everything below it; or, not walked, in its place
};

class Walk {
  public:
    Walk(Visitor& visitor, const Policy& policy, const ReportSink& sink, const std::string& topPath,
         const std::string& topRealPath)
        : m_visitor(visitor), m_policy(policy), m_sink(sink), m_topPath(topPath), m_topRealPath(topRealPath) {
    }

    WalkResult run(int topFd, Top top);

    const std::string& topPath() const { return m_topPath; }
    const std::string& topRealPath() const { return m_topRealPath; }
    const Policy& policy() const { return m_policy; }
    bool keepsReports() const { return bool(m_sink); }
    void fail(std::string path, int error);
    void report(Folder& folder, const std::string& relative, const struct stat& st, Note note, bool self);
    bool openUpNode(Node& node, int fd);

  private:
    Folder folderOf(Node& node);
    void worker();
    void listNode(Node& node);
    bool openNode(Node& node);
    // Why a subfolder is not entered (EXDEV, kOwnFolder, kSkipped), or 0; realPath() gives its real
    // path, asked for only where the policy needs it.
    template <typename RealPath> int whyPassedOver(const FolderIdentity& id, const RealPath& realPath) const {
        if (!id.sameFileSystem(m_topId))
            return EXDEV;
        for (const FolderIdentity& kept : m_policy.kept)
            if (kept.sameFolder(id))
                return kOwnFolder;
        if (m_policy.skipFolder && m_policy.skipFolder(realPath(), id))
            return kSkipped;
        return 0;
    }
    void handOut(Node& node);
    void nodeDone(Node* node);
    void walkBelow(Node& node, Folder& top, DIR* listing);
    bool shareFiles(Node& node, std::string& names);
    void removeFiles(Node& node, const std::string& names);
    void noteStop(Node& node);
    void startHelpers();
    bool stopped();
    void emitReports(Node& node);
    std::string pathOfNode(const Node& node) const { return joined(m_topPath, node.relative); }

    Visitor& m_visitor;
    const Policy& m_policy;
    const ReportSink& m_sink;
    std::string m_topPath;
    std::string m_topRealPath;
    int m_topFd = -1;
    int m_topParentFd = -1;
    FolderIdentity m_topId;
    std::size_t m_budget = 8; // descriptors for a deep folder, per thread

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Node*> m_ready; // folders with subfolders to hand out; the last goes first
    // Files of a folder for whichever thread is idle: the folder, and type byte, name, NUL each.
    std::vector<std::pair<Node*, std::string>> m_files;
    unsigned m_busy = 0;
    unsigned m_waiting = 0; // threads with nothing to do
    unsigned m_threads = 1; // more than one: the folders near the top are shared out
    std::vector<std::thread> m_helpers;
    std::chrono::steady_clock::time_point m_started;
    bool m_finished = false;
    std::unique_ptr<Node> m_top;

    std::mutex m_failureMutex;
    std::vector<Failure> m_failures;
    std::atomic<bool> m_stopped{false};
};

const std::string& Folder::path() const {
    if (!m_pathsKnown) {
        const std::string below =
            m_node->relative.empty() ? m_relative : joined(m_node->relative, m_relative);
        m_path = joined(m_walk->topPath(), below);
        m_realPath = joined(m_walk->topRealPath(), below);
        m_pathsKnown = true;
    }
    return m_path;
}

const std::string& Folder::realPath() const {
    path();
    return m_realPath;
}

std::string Folder::pathOf(const char* name) const {
    std::string out = path();
    appendName(out, name);
    return out;
}

std::string_view Folder::entryPath(const char* name) const {
    if (m_entryPath.empty()) {
        m_entryPath = path();
        if (m_entryPath.empty() || m_entryPath.back() != '/')
            m_entryPath.push_back('/');
    }
    const std::size_t base = path().size() + (path().back() == '/' ? 0 : 1);
    m_entryPath.resize(base);
    m_entryPath.append(name);
    return m_entryPath;
}

std::string Folder::realPathOf(const char* name) const {
    std::string out = realPath();
    appendName(out, name);
    return out;
}

void Folder::fail(const std::string& failedPath, int error) {
    if (error == kStopped) {
        if (isNodeItself())
            m_node->stays.fetch_add(1, std::memory_order_relaxed);
        else
            ++m_stays;
        return;
    }
    if (isNodeItself())
        m_node->left.fetch_add(1, std::memory_order_relaxed);
    else
        ++m_left;
    m_walk->fail(failedPath, error);
}

std::uint64_t Folder::left() const {
    return isNodeItself() ? m_node->left.load() + m_node->stays.load() : m_left + m_stays;
}

bool Folder::openUp() {
    if (!m_mayOpenUp || !m_walk->policy().openUpOwnFolders)
        return false;
    if (isNodeItself())
        return m_walk->openUpNode(*m_node, m_fd);
    if (m_openedUp)
        return false;
    mode_t previous = kUnchanged;
    if (!openUpFolder(m_fd, &previous))
        return false;
    m_openedUp = true;
    m_savedMode = previous;
    return true;
}

const FolderRights& Folder::rights() const {
    if (m_rightsKnown)
        return m_rights;
    m_rightsKnown = true;
    struct statvfs fs {};
    struct statx folder {};
    if (::fstatvfs(m_fd, &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
        m_rights.refusal = EROFS;
    } else if (::statx(m_fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MODE | STATX_UID, &folder) != 0) {
        m_rights.refusal = errno;
    } else {
        static const uid_t me = ::geteuid();
        m_rights.owner = folder.stx_uid;
        m_rights.device = makedev(folder.stx_dev_major, folder.stx_dev_minor);
        m_rights.sticky = (folder.stx_mode & S_ISVTX) && me != 0;
        // Nothing in an immutable or append-only folder goes, whoever asks.
        if (folder.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND))
            m_rights.refusal = EPERM;
        else if (me != 0 && folder.stx_uid != me && ::faccessat(m_fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
            m_rights.refusal = EACCES;
    }
    return m_rights;
}

void Folder::report(const char* name, const struct stat& st, Note note) {
    if (m_relative.empty()) {
        thread_local std::string named;
        named.assign(name);
        m_walk->report(*this, named, st, note, false);
        return;
    }
    m_walk->report(*this, joined(m_relative, name), st, note, false);
}

void Folder::reportSelf(const struct stat& st, Note note) {
    m_walk->report(*this, m_relative, st, note, true);
}

void Folder::reportBefore(const struct stat& st) {
    m_walk->report(*this, m_relative, st, Note::None, false);
}

bool Walk::openUpNode(Node& node, int fd) {
    std::lock_guard lock(node.modeMutex);
    mode_t previous = kUnchanged;
    if (node.openedUp || !openUpFolder(fd, &previous))
        return false;
    node.openedUp = true;
    node.savedMode = previous;
    return true;
}

void Walk::fail(std::string path, int error) {
    std::lock_guard lock(m_failureMutex);
    if (m_failures.size() < kMaxFailures)
        m_failures.push_back({std::move(path), error});
}

// Reports are kept with the folder they belong to, each folder's by one thread at a time, and given
// in walk order at the end.
void Walk::report(Folder& folder, const std::string& relative, const struct stat& st, Note note, bool self) {
    if (!m_sink)
        return;
    Node::Item item;
    item.st = {st.st_mode, st.st_nlink, st.st_dev, st.st_ino, st.st_size, st.st_blocks};
    item.note = note;
    item.reported = true;
    if (folder.m_reportInto) {
        // A subfolder met by another thread than its parent's: reported in its own place.
        folder.m_reportInto->selfReport = std::make_unique<Node::Item>(std::move(item));
        return;
    }
    Node& node = *folder.m_node;
    if (self && folder.isNodeItself()) {
        node.selfReport = std::make_unique<Node::Item>(std::move(item));
        return;
    }
    item.nameAt = node.names.size();
    item.nameSize = relative.size();
    node.names.append(relative);
    node.items.push_back(std::move(item));
}

Folder Walk::folderOf(Node& node) {
    Folder folder;
    folder.m_walk = this;
    folder.m_node = &node;
    folder.m_nodeDepth = node.depth;
    folder.m_fd = node.fd;
    folder.m_depth = node.depth;
    return folder;
}

bool Walk::stopped() {
    if (isStopped(m_policy)) {
        m_stopped = true;
        return true;
    }
    return false;
}

// Opens a node's folder beneath the top, opening it up when it is ours and closed to us. What cannot
// be opened, or must not be entered, goes to the visitor as not walked.
bool Walk::openNode(Node& node) {
    Folder parent = folderOf(*node.parent);
    parent.m_reportInto = &node;
    int fd = openBeneath(m_topFd, node.relative, m_topId.mount, kFolderFlags);
    if (fd < 0 && errno == EACCES && m_policy.openUpOwnFolders) {
        const int pinned =
            openBeneath(m_topFd, node.relative, m_topId.mount, O_PATH | O_DIRECTORY | O_CLOEXEC);
        mode_t previous = kUnchanged;
        fd = pinned >= 0 ? openPinnedOpeningUp(pinned, &previous) : -1;
        if (fd >= 0) {
            node.openedUp = true;
            node.savedMode = previous;
        }
        if (pinned >= 0)
            ::close(pinned);
        if (fd < 0)
            errno = EACCES;
    }
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT)
            m_visitor.notWalked(parent, node.name.c_str(), error);
        return false;
    }
    FolderIdentity id;
    const int passedOver =
        identify(fd, id) ? whyPassedOver(id, [&] { return joined(m_topRealPath, node.relative); }) : 0;
    if (passedOver != 0) {
        if (node.openedUp)
            changeMode(fd, node.savedMode);
        ::close(fd);
        m_visitor.notWalked(parent, node.name.c_str(), passedOver == kSkipped ? 0 : passedOver);
        return false;
    }
    node.fd = fd;
    return true;
}

// Lists a node's folder: its entries go to the visitor, its subfolders wait to be handed out or,
// deeper down, are walked at once by this thread.
void Walk::listNode(Node& node) {
    Folder folder = folderOf(node);
    const int listing = ::fcntl(node.fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listing >= 0)
            ::close(listing);
        folder.fail(folder.path(), error);
        return;
    }
    m_visitor.entered(folder);
    if (m_threads == 1 || node.depth >= kSharedDepth) {
        walkBelow(node, folder, dir);
    } else {
        DirPtr owned(dir);
        // Where reports are kept they go in the listing's order, so the files are handled here.
        const bool sharing = !m_sink;
        std::string files;
        unsigned count = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (isDotOrDotDot(e->d_name))
                continue;
            if (stopped()) {
                noteStop(node);
                break;
            }
            const unsigned char type = entryType(node.fd, e->d_name, e->d_type);
            if (type != DT_DIR) {
                if (!sharing) {
                    m_visitor.entry(folder, e->d_name, type);
                    continue;
                }
                files.push_back(char(type));
                files.append(e->d_name).push_back('\0');
                if (++count == kFilesPerShare) {
                    if (!shareFiles(node, files))
                        removeFiles(node, files);
                    files.clear();
                    count = 0;
                }
                continue;
            }
            if (m_policy.maxDepth >= 0 && node.depth >= m_policy.maxDepth)
                continue;
            node.subfolders.emplace_back(e->d_name);
            if (m_sink) {
                node.places.push_back(node.items.size());
                node.items.emplace_back();
            }
        }
        removeFiles(node, files);
    }
}

// A removal that waits on the device (a disk that discards the blocks a file frees) waits outside the
// folder's lock, so a folder of many files goes faster when threads that have nothing else to do take
// shares of them. Gives the share (taking names) to one when there is one.
bool Walk::shareFiles(Node& node, std::string& names) {
    if (&node == m_top.get() && m_helpers.empty()) {
        // The top is listed before anything else is shared out.
        if (std::chrono::steady_clock::now() - m_started < kHelpersAfter)
            return false;
        startHelpers();
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_files.size() >= m_waiting)
            return false;
        node.pending.fetch_add(1);
        m_files.emplace_back(&node, std::move(names));
        m_wake.notify_one();
    }
    return true;
}

// Files of node's folder, as a listing gave them: type byte, name, NUL each.
void Walk::removeFiles(Node& node, const std::string& names) {
    Folder folder = folderOf(node);
    for (std::size_t at = 0; at < names.size();) {
        if (stopped()) {
            noteStop(node);
            return;
        }
        const auto type = static_cast<unsigned char>(names[at]);
        const char* name = names.data() + at + 1;
        at += std::strlen(name) + 2;
        m_visitor.entry(folder, name, type);
    }
}

// A stop leaves the folder whose listing or files it cut short.
void Walk::noteStop(Node& node) {
    Folder folder = folderOf(node);
    folder.fail(folder.path(), kStopped);
}

void Walk::startHelpers() {
    if (m_threads > 1 && m_helpers.empty())
        m_helpers = startThreads(m_threads - 1, [this](unsigned) { worker(); });
}

// Hands out the next subfolder of node: it becomes a node of its own, which this thread lists at once,
// while the rest of node's subfolders wait for whichever thread is free.
void Walk::handOut(Node& node) {
    const std::size_t i = node.nextSubfolder++;
    auto owned = std::make_unique<Node>();
    Node* child = owned.get();
    child->parent = &node;
    child->name = std::move(node.subfolders[i]);
    child->relative = node.relative.empty() ? child->name : node.relative + "/" + child->name;
    child->depth = node.depth + 1;
    node.pending.fetch_add(1);
    if (m_sink)
        node.items[node.places[i]].child = std::move(owned);
    else
        owned.release(); // freed by nodeDone
    if (node.nextSubfolder < node.subfolders.size()) {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(&node);
        m_wake.notify_one();
    } else {
        // Every subfolder is out: the node's own share of the work is done.
        nodeDone(&node);
    }
    if (stopped()) {
        Folder parent = folderOf(node);
        parent.fail(pathOfNode(*child), kStopped);
        nodeDone(child);
        return;
    }
    if (!openNode(*child)) {
        nodeDone(child);
        return;
    }
    listNode(*child);
    if (child->subfolders.empty()) {
        nodeDone(child);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_ready.push_back(child);
    m_wake.notify_one();
}

// One share of a node's work is done; the last one finishes the node, then perhaps its parent, and so
// on up: without recursion, however deep.
void Walk::nodeDone(Node* node) {
    while (node && node->pending.fetch_sub(1) == 1) {
        Node* parent = node->parent;
        if (node->fd >= 0) {
            Folder folder = folderOf(*node);
            Folder above;
            if (parent) {
                above = folderOf(*parent);
            } else {
                above.m_walk = this;
                above.m_node = node;
                above.m_fd = m_topParentFd;
                above.m_mayOpenUp = false;
            }
            const bool gone = m_visitor.finished(folder, parent || m_topParentFd >= 0 ? &above : nullptr);
            if (node->openedUp && (!gone || m_policy.restoreEveryMode))
                changeMode(node->fd, node->savedMode);
            if (parent) {
                ::close(node->fd);
                node->fd = -1;
            }
        }
        if (!parent)
            break;
        parent->left.fetch_add(node->left.load());
        parent->stays.fetch_add(node->stays.load());
        if (!m_sink)
            delete node;
        node = parent;
    }
}

void Walk::worker() {
    for (;;) {
        Node* node = nullptr;
        std::pair<Node*, std::string> files;
        {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_wake.wait(lock, [&] { return !m_files.empty() || !m_ready.empty() || m_busy == 0; });
            --m_waiting;
            // Shares of files first: their folder is open, and closes once they are done.
            if (!m_files.empty()) {
                files = std::move(m_files.back());
                m_files.pop_back();
            } else if (!m_ready.empty()) {
                node = m_ready.back();
                m_ready.pop_back();
            } else {
                return;
            }
            ++m_busy;
        }
        if (node) {
            handOut(*node);
        } else {
            removeFiles(*files.first, files.second);
            nodeDone(files.first);
        }
        std::lock_guard lock(m_mutex);
        if (--m_busy == 0 && m_ready.empty() && m_files.empty())
            m_wake.notify_all();
    }
}

// The folder of node and everything below it, by this thread alone, depth first, keeping at most
// m_budget descriptors: when it must close a level to open another, it reads the rest of that level's
// listing into memory first, and on the way back up it reopens the level through ".." of its child,
// checked to be the very folder it left. listing is the node's own listing (taken over).
void Walk::walkBelow(Node& node, Folder& top, DIR* listing) {
    struct Level {
        DIR* dir = nullptr; // the listing while it is read from the folder
        int fd = -1;        // the folder (the listing's own descriptor while dir is open); -1 while closed
        FolderIdentity id;
        std::string rest; // the listing's unread entries once closed: type byte, name, NUL
        std::size_t restAt = 0;
        Folder folder;
        ~Level() {
            if (dir)
                ::closedir(dir);
            else if (fd >= 0)
                ::close(fd);
        }
    };
    std::vector<std::unique_ptr<Level>> levels;
    std::size_t firstOpen = 0; // levels below this index are closed, their listings in memory
    // Closes the oldest open level but the current one, its listing read into memory first.
    const auto spillOldest = [&] {
        if (firstOpen + 1 >= levels.size())
            return false;
        Level& l = *levels[firstOpen++];
        if (l.dir) {
            while (const dirent* e = ::readdir(l.dir)) {
                if (isDotOrDotDot(e->d_name))
                    continue;
                l.rest.push_back(char(entryType(l.fd, e->d_name, e->d_type)));
                l.rest.append(e->d_name).push_back('\0');
            }
            ::closedir(l.dir);
        } else {
            ::close(l.fd);
        }
        l.dir = nullptr;
        l.fd = -1;
        return true;
    };

    auto first = std::make_unique<Level>();
    first->dir = listing;
    first->fd = ::dirfd(listing);
    identify(first->fd, first->id);
    first->folder = top;
    levels.push_back(std::move(first));

    bool stopNoted = false;
    for (;;) {
        Level& here = *levels.back();
        Folder& folder = here.folder;
        const char* entryName = nullptr;
        unsigned char type = DT_UNKNOWN;
        if (stopped()) {
            // Up without looking further: every level still ends, and stays.
            if (!stopNoted)
                folder.fail(folder.path(), kStopped);
            stopNoted = true;
        } else if (here.dir) {
            while (const dirent* e = ::readdir(here.dir)) {
                if (isDotOrDotDot(e->d_name))
                    continue;
                entryName = e->d_name;
                type = entryType(here.fd, e->d_name, e->d_type);
                break;
            }
        } else if (here.restAt < here.rest.size()) {
            const char* at = here.rest.data() + here.restAt;
            type = static_cast<unsigned char>(*at);
            entryName = at + 1;
            here.restAt += std::strlen(at + 1) + 2;
        }
        if (entryName) {
            if (type != DT_DIR) {
                m_visitor.entry(folder, entryName, type);
                continue;
            }
            if (m_policy.maxDepth >= 0 && folder.m_depth >= m_policy.maxDepth)
                continue;
            const std::string name(entryName); // the listing may be closed below
            mode_t previous = kUnchanged;
            const auto open = [&] {
                return m_policy.openUpOwnFolders ? openFolderOpeningUp(here.fd, name.c_str(), &previous)
                                                 : ::openat(here.fd, name.c_str(), kFolderFlags);
            };
            if (levels.size() - firstOpen >= m_budget)
                spillOldest();
            int fd = open();
            // Out of descriptors: give folders back, and try once more.
            if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spillOldest())
                fd = open();
            FolderIdentity id;
            int error = fd < 0 ? errno : 0;
            if (fd >= 0 && !identify(fd, id))
                error = EXDEV;
            else if (fd >= 0)
                error = whyPassedOver(id, [&] { return folder.realPathOf(name.c_str()); });
            DIR* dir = error == 0 ? ::fdopendir(fd) : nullptr;
            if (error == 0 && !dir)
                error = errno;
            if (error != 0) {
                if (fd >= 0) {
                    if (previous != kUnchanged)
                        changeMode(fd, previous);
                    ::close(fd);
                }
                if (error != ENOENT)
                    m_visitor.notWalked(folder, name.c_str(), error == kSkipped ? 0 : error);
                continue;
            }
            auto level = std::make_unique<Level>();
            level->dir = dir;
            level->fd = fd;
            level->id = id;
            level->folder.m_walk = this;
            level->folder.m_node = &node;
            level->folder.m_nodeDepth = node.depth;
            level->folder.m_depth = folder.m_depth + 1;
            level->folder.m_relative = folder.m_relative.empty() ? name : folder.m_relative + "/" + name;
            level->folder.m_fd = fd;
            level->folder.m_openedUp = previous != kUnchanged;
            level->folder.m_savedMode = previous;
            levels.push_back(std::move(level));
            m_visitor.entered(levels.back()->folder);
            continue;
        }
        // This level is done.
        if (levels.size() == 1)
            break;
        std::unique_ptr<Level> child = std::move(levels.back());
        levels.pop_back();
        Level& parent = *levels.back();
        if (parent.fd < 0) {
            // Closed to stay within the budget: found again through "..", and only if it is still the
            // folder this walk came down from.
            const int up = ::openat(child->fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            FolderIdentity upId;
            if (up < 0 || !identify(up, upId) || upId.device != parent.id.device ||
                upId.inode != parent.id.inode) {
                if (up >= 0)
                    ::close(up);
                // The tree was moved meanwhile: whatever is where it was is not ours to take. Every
                // level left stays, with the mode it had.
                child->folder.fail(child->folder.path(), ESTALE);
                levels.push_back(std::move(child));
                for (std::size_t i = levels.size(); i-- > 1;) {
                    Folder& f = levels[i]->folder;
                    if (f.m_openedUp && levels[i]->fd >= 0)
                        changeMode(levels[i]->fd, f.m_savedMode);
                    if (i > 1) {
                        levels[i - 1]->folder.m_left += f.m_left;
                        levels[i - 1]->folder.m_stays += f.m_stays;
                    } else {
                        node.left.fetch_add(f.m_left);
                        node.stays.fetch_add(f.m_stays);
                    }
                }
                return;
            }
            parent.fd = up;
            parent.folder.m_fd = up;
            firstOpen = levels.size() - 1;
        }
        Folder& done = child->folder;
        const bool gone = m_visitor.finished(done, &parent.folder);
        if (done.m_openedUp && (!gone || m_policy.restoreEveryMode))
            changeMode(child->fd, done.m_savedMode);
        if (levels.size() == 1) {
            node.left.fetch_add(done.m_left);
            node.stays.fetch_add(done.m_stays);
        } else {
            parent.folder.m_left += done.m_left;
            parent.folder.m_stays += done.m_stays;
        }
    }
}

void Walk::emitReports(Node& top) {
    // Depth first through the nodes, with a stack of our own: a report names the entry by its path.
    struct Frame {
        Node* node;
        std::size_t next;
    };
    std::vector<Frame> stack{{&top, 0}};
    std::string path;
    while (!stack.empty()) {
        Frame& f = stack.back();
        Node& node = *f.node;
        if (f.next < node.items.size()) {
            Node::Item& item = node.items[f.next++];
            if (item.child) {
                stack.push_back({item.child.get(), 0});
                continue;
            }
            if (item.reported) {
                path = pathOfNode(node);
                if (item.nameSize > 0)
                    appendName(path, std::string_view(node.names).substr(item.nameAt, item.nameSize));
                m_sink(path, item.st.expanded(), item.note);
            }
            continue;
        }
        if (node.selfReport)
            m_sink(pathOfNode(node), node.selfReport->st.expanded(), node.selfReport->note);
        stack.pop_back();
    }
}

WalkResult Walk::run(int topFd, Top top) {
    WalkResult result;
    m_topFd = topFd;
    m_topParentFd = top.parentFd;
    if (!identify(topFd, m_topId)) {
        result.topError = errno;
        ::close(topFd);
        return result;
    }
    const unsigned threads = m_policy.threads > 1 ? threadsWithin(m_policy.threads) : 1;
    m_threads = threads;
    const long left = std::max<long>(descriptorsLeft(), 0) / long(threads) - (threads > 1 ? kSharedDepth : 0);
    m_budget = std::clamp<std::size_t>(std::size_t(std::max<long>(left, 0)), 2, kMaxOpenPerThread);
    m_top = std::make_unique<Node>();
    m_top->fd = topFd;
    if (top.previousMode) {
        m_top->openedUp = true;
        m_top->savedMode = *top.previousMode;
    }
    {
        // The top must be listable: a folder that cannot be read cannot be known, let alone walked.
        const int probe = ::openat(topFd, ".", kFolderFlags);
        if (probe < 0) {
            result.topError = errno;
            if (top.previousMode)
                changeMode(topFd, *top.previousMode);
            ::close(topFd);
            return result;
        }
        ::close(probe);
    }
    result.topListed = true;
    m_busy = 1; // this thread, while it lists the top
    m_started = std::chrono::steady_clock::now();
    listNode(*m_top);
    if (!m_top->subfolders.empty()) {
        startHelpers();
        std::lock_guard lock(m_mutex);
        m_ready.push_back(m_top.get());
    } else {
        nodeDone(m_top.get());
    }
    if (m_threads > 1) {
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_wake.notify_all();
        worker();
        for (std::thread& t : m_helpers)
            t.join();
    }
    if (m_sink)
        emitReports(*m_top);
    ::close(topFd);
    result.left = m_top->left.load();
    result.failures = std::move(m_failures);
    result.stopped = m_stopped;
    return result;
}

std::vector<std::thread> startThreads(unsigned count, const std::function<void(unsigned)>& work) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.emplace_back([work, i] { work(i); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads;
}

WalkResult walkTree(int topFd, const std::string& topPath, const std::string& topRealPath, Visitor& visitor,
                    const Policy& policy, const ReportSink& reports, Top top) {
    Walk walk(visitor, policy, reports, topPath, topRealPath);
    return walk.run(topFd, top);
}

} // namespace sweepfold::walk
