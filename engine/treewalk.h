#pragma once
// The one walk of a folder tree behind every use: the job's removals and Trash moves, its dry run,
// LIST ALL, and the subfolder commands. What the walk enters and what it leaves alone is its policy
// (below); what it does with each entry is its visitor's. Because all of them walk the same way, a
// preview can never show more or less than the job removes.
//
// The walk goes by open folder descriptors and never follows a link. It stays on the file system of its
// top folder, as rm --one-file-system and find -xdev do: a folder on which another file system is
// mounted (a disk, a bind mount, a container's /home) is never entered, for whoever named the top
// folder did not name what is mounted below it.
//
// Folders near the top are shared out among threads (removals in different folders do not wait for
// each other in the kernel, and a cold disk answers several reads at once); each folder deeper down is
// walked with everything below it by one thread, which keeps its own stack of levels and at most a
// budget of descriptors, so that a tree may be far deeper than the stack or the descriptor limit allow.
// The descriptor budget follows the process's limit (RLIMIT_NOFILE); a folder that cannot be opened
// for want of descriptors is counted as staying, and the walk goes on.

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace sweepfold::walk {

// Opening a folder below another: never through a link, never inherited by child processes.
inline constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder's identity and the mount it belongs to (the mount id where the kernel tells it, which also
// tells a bind mount of a folder of the same file system apart; else the device). A walk stays on its
// top's mount and device both: a btrfs subvolume shares its parent's mount but is a file system of its
// own, as rm --one-file-system sees it.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;
    bool sameFolder(const FolderIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool sameFileSystem(const FolderIdentity& other) const {
        return mount == other.mount && device == other.device;
    }
};
// False, with errno set, when fd cannot be looked at.
bool identify(int fd, FolderIdentity& identity);

// Something of the tree that stays, and why.
struct Failure {
    std::string path; // as the job names it
    int error = 0;    // errno, or one of the reasons below
};
// Reasons that are not an errno.
inline constexpr int kMountBelow = -1; // another file system is mounted on the folder
inline constexpr int kNoTrash = -2;    // no trash on its file system can take it
inline constexpr int kStopped = -3;    // the walk was stopped before it got there
inline constexpr int kOwnFolder = -4; // the program's own folder (settings, journals, jobs): never job matter

// What this user may change in a folder, as far as the folder decides it (looked at once a folder).
struct FolderRights {
    int refusal = 0;     // EROFS, EPERM for an immutable or append-only folder, or EACCES for another
                         // user's folder closed to this one; 0: may
    bool sticky = false; // only the owner of an entry (or of the folder) removes it
    uid_t owner = 0;
    dev_t device = 0; // the folder's, and so every entry's: a walk stays on one file system
};

// What a dry run says of an entry besides that it goes.
enum class Note {
    None,
    Unreadable, // a folder whose contents could not be read: they go with it all the same
};

// What the walk does and does not do.
struct Policy {
    // A folder of this user that cannot be listed, or whose entries cannot be removed, is opened up
    // (read, write and search for its owner) through a descriptor of the folder itself, and gets its
    // mode back when it stays (always, when restoreEveryMode is set: a dry run changes nothing).
    bool openUpOwnFolders = true;
    bool restoreEveryMode = false;
    // Folders not to enter (a trash folder: what it holds is in the trash already), by real path and
    // identity. They are passed over as notWalked(..., 0).
    std::function<bool(const std::string& realPath, const FolderIdentity& identity)> skipFolder;
    // Folders that stay whatever the job, by identity: the program's own. They are passed over as
    // notWalked(..., kOwnFolder), so that the folders above them stay too and say why.
    std::vector<FolderIdentity> kept;
    // The walk stops at the next entry once any of these is set (a signal, a Cancel, the visitor's
    // own reason).
    const std::atomic<bool>* stops[3] = {};
    // Threads that may share the folders out (1: the calling thread alone). Fewer are used where the
    // descriptor limit would not carry them.
    unsigned threads = 1;
    // Folders deeper than this are not listed (0: the top alone; -1: every depth).
    int maxDepth = -1;
};

class Walk;
struct Node;

// A folder while the walk is at it, as its visitor sees it.
class Folder {
  public:
    // A folder outside any walk, for asking rights() of an open folder.
    static Folder forDescriptor(int fd) {
        Folder f;
        f.m_fd = fd;
        return f;
    }
    // The open folder (valid while its entries are handled and in finished()).
    int fd() const { return m_fd; }
    int depth() const { return m_depth; }
    // Its path as the job names it, and its real path (links at the top resolved).
    const std::string& path() const;
    const std::string& realPath() const;
    // The same with "/name" appended.
    std::string pathOf(const char* name) const;
    std::string realPathOf(const char* name) const;
    // The same, valid until the next call on this folder: what every entry of a long listing needs,
    // without a new string for each.
    std::string_view entryPath(const char* name) const;

    // Something stays: counted here and in every folder above, so that they stay too, and named in
    // the walk's failures. A folder whose walk was stopped (kStopped) stays without being counted: what
    // it still holds was never looked at.
    void fail(const std::string& path, int error);
    void fail(const char* name, int error) { fail(pathOf(name), error); }
    // Entries that stayed in this folder and below (complete in finished()).
    std::uint64_t left() const;
    // Opens this folder up for changes when it is the user's own and closed to them (see Policy);
    // false when it was not, or could not be, changed.
    bool openUp();
    // What this user may change here (a folder of the user's own counts as open: the job opens it up).
    const FolderRights& rights() const;

    // A report of an entry (name of this folder); of the folder itself after its contents (as a
    // removal would go), or before them (as a list of folders goes).
    void report(const char* name, const struct stat& st, Note note = Note::None);
    void reportSelf(const struct stat& st, Note note = Note::None);
    void reportBefore(const struct stat& st);

  private:
    friend class Walk;
    bool isNodeItself() const { return m_relative.empty() && m_depth == m_nodeDepth; }
    Walk* m_walk = nullptr;
    Node* m_node = nullptr;       // the shared part's folder; for deeper levels, the folder they lie below
    Node* m_reportInto = nullptr; // a subfolder that is not walked: reports of it go to its own place
    bool m_mayOpenUp = true;      // not the top's parent: the user named what is in it, not it
    int m_nodeDepth = 0;
    int m_fd = -1;
    int m_depth = 0;
    std::string m_relative; // below m_node's folder ("" for the node's folder itself)
    mutable std::string m_path;
    mutable std::string m_realPath;
    mutable std::string m_entryPath; // path() and "/" followed by the last entry asked for
    mutable bool m_pathsKnown = false;
    std::uint64_t m_left = 0;  // entries that stayed here and below (deeper levels only)
    std::uint64_t m_stays = 0; // folders here and below whose walk was stopped (deeper levels only)
    mode_t m_savedMode = 0;
    bool m_openedUp = false;
    mutable FolderRights m_rights;
    mutable bool m_rightsKnown = false;
};

class Visitor {
  public:
    virtual ~Visitor() = default;
    // A folder that is about to be listed (the top included), before its entries.
    virtual void entered(Folder&) {}
    // An entry of folder that is no folder (a file, a link of any kind, a device...).
    virtual void entry(Folder& folder, const char* name, unsigned char type) = 0;
    // A subfolder that is not walked: error is EXDEV when another file system is mounted on it (or it
    // is another file system, as a btrfs subvolume is), kOwnFolder for a kept folder, 0 when the
    // policy skips it, else why it could not be opened or listed.
    virtual void notWalked(Folder& parent, const char* name, int error) = 0;
    // Everything in folder is done, at every depth; parent is the folder it lies in (for the top: the
    // top's parent when the walk was given one, else null). Returns whether the folder itself is gone
    // (one that stays gets its mode back).
    virtual bool finished(Folder&, Folder* parent) {
        (void)parent;
        return false;
    }
};

// What a walk left and why.
struct WalkResult {
    std::uint64_t left = 0;
    std::vector<Failure> failures; // the first kMaxFailures, in no particular order
    bool stopped = false;
    bool topListed = false;
    int topError = 0; // why the top could not be listed
};
inline constexpr std::size_t kMaxFailures = 10000;

// Where reports go: every report, by path as the job names it, in the order a walk on one thread
// would meet the entries, however many threads walked.
using ReportSink = std::function<void(const std::string& path, const struct stat& st, Note note)>;

// Walks the open folder topFd (taken over), which the job names topPath and which really is
// topRealPath. The top folder itself is listed even when another file system is mounted on it: the
// user named it.
// topParentFd (-1: none) is the top folder's parent, for the visitor's finished() of the top.
// topPreviousMode: the top's mode before the caller opened it up to open it (null: it was not), given
// back when the top stays.
struct Top {
    int parentFd = -1;
    const mode_t* previousMode = nullptr;
};
WalkResult walkTree(int topFd, const std::string& topPath, const std::string& topRealPath, Visitor& visitor,
                    const Policy& policy, const ReportSink& reports = {}, Top top = {});

// Opens the folder `name` below dirFd for a walk. A folder of ours that we may not read or search is
// opened up first (read, write and search for its owner), but only through a descriptor of the folder
// itself, opened without following links: a name swapped for a link meanwhile changes nothing. When it
// was opened up, *previousMode receives the permission bits it had. With sameMountOnly, a folder on
// which another file system is mounted is never changed (errno EXDEV).
int openFolderOpeningUp(int dirFd, const char* name, mode_t* previousMode, bool sameMountOnly = true);

// The entry's type without following it; file systems that do not fill d_type are asked.
unsigned char entryType(int dirFd, const char* name, unsigned char dType);

// How many threads a walk may use with the descriptors this process has left.
unsigned threadsWithin(unsigned wanted);

// Starts up to count threads, the i-th running work(i); fewer where the system gives this user no more
// threads, and then the caller does the work with those it has (or alone).
std::vector<std::thread> startThreads(unsigned count, const std::function<void(unsigned)>& work);

} // namespace sweepfold::walk
