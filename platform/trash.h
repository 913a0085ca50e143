#pragma once
// Moving files and folders to the trash as the freedesktop.org Trash specification 1.0 describes:
// the home trash for items whose folder is on the home trash's mount, otherwise $topdir/.Trash/$uid
// (only when .Trash is a real sticky folder) or $topdir/.Trash-$uid, $topdir being the folder that
// mount is mounted on. The mount is the folder's, as GLib takes the parent's device for a file: a file
// of an overlay's lower layer reports another device than its folder, and a bind mount, or an overlay,
// is a mount of its own with its own top directory (fs::placeOf, fs::MountTable). An item that cannot
// reach a trash on its own mount is left where it is: it is never copied across file systems and
// never deleted instead.

#include "mounttable.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace sweepfold::platform {

// What became of one item handed to the trash.
struct TrashOutcome {
    bool moved = false;
    bool noTrash = false;       // no trash folder on its file system could take it (error and failedAt
                                // say why the last one tried could not, when one was)
    bool cannotMove = false;    // the file system would not rename it into its trash (an overlay's
                                // folder of the lower layer: EXDEV); error says why
    bool journalFailed = false; // the journal could not take its line: it was not moved (error says why)
    int error = 0;              // errno of the step that failed
    std::string failedAt;       // the trash folder, when the step that failed was the trash's own
    // Where a moved item now lies: its name in files/, and files/ (open while the Trash object lives).
    std::string trashedName;
    int filesFd = -1;
};

class Trash {
  public:
    // homeTrash: the home trash folder; empty means $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
    explicit Trash(std::string homeTrash = {});
    ~Trash();
    Trash(const Trash&) = delete;
    Trash& operator=(const Trash&) = delete;

    // The entry `name` in the open folder dirFd, whose absolute path without links in its folders is
    // resolvedPath: the item is moved relative to the folder that was opened, whatever its path leads
    // to meanwhile, and recorded under that path. Lets a folder walk trash its entries without
    // resolving each path again. known: the entry's lstat when the caller has it already. knownFolder:
    // the mount and device of dirFd, for a caller that knows them and has made sure the entry is no
    // mount point (a walk stays on one mount; the engine's plan of a target checks): the Trash then
    // asks neither again for each item.
    TrashOutcome trashEntry(int dirFd, const char* name, std::string_view resolvedPath,
                            const struct stat* known = nullptr, const fs::Place* knownFolder = nullptr);

    // Whether the items of the open folder folderFd, whose real path is resolvedFolder, could go to a
    // trash of their mount, without making any trash folder (for a dry run). Safe to ask from several
    // threads at once, as is isTrashFolder.
    bool couldTake(int folderFd, std::string_view resolvedFolder);
    // The trash folder that takes the items of that folder, its files/ and info/ made where missing as
    // the first move would make them; empty when none can. A job sets up all it will write to before it
    // gives up the right to make anything elsewhere.
    std::string folderFor(int folderFd, std::string_view resolvedFolder);
    // Why no trash can take the items of that folder: the last trash folder tried and its errno.
    struct Refusal {
        std::string folder;
        int error = 0;
    };
    Refusal refusalFor(int folderFd);

    // True when the folder at resolvedPath, whose device and inode st gives, is a trash folder: the
    // home trash, or $topdir/.Trash or $topdir/.Trash-$uid of its file system. A walk that trashes
    // never enters one: what it holds is in the trash already.
    bool isTrashFolder(const std::string& resolvedPath, const struct stat& st);
    // True when resolvedPath is a trash folder or lies inside one.
    bool isInTrash(const std::string& resolvedPath);

    // Every item moved from now on is recorded there first (null: none).
    void setJournal(class TrashJournal* journal) {
        m_journal = journal;
        m_journalFailed = false;
    }
    // True once the journal could not take an item, or what it holds could not be put on disk:
    // nothing more may be moved, or the job could no longer be given back whole.
    bool journalFailed() const { return m_journalFailed; }
    // Puts the journal's lines of every item moved so far on disk, which is what giving them back needs:
    // after a power cut, a move that reached the disk is found by its line even where its info file did
    // not (restore takes the journal's word, and the next start writes the info file again). The Trash
    // puts lines on disk by itself every few hundred items or 100 ms. The info files and moves
    // themselves go to disk only here, with a sync of each trash's file system: at the first call, then
    // ever more rarely, and always with everything. A job calls this before it reports items done
    // (and reports them once allOnDisk()), with everything before its summary. False (and
    // journalFailed()) when the disk would not take them.
    bool makeDurable(bool everything = false);
    // Whether every move so far and its info file are on disk, as makeDurable left them.
    bool allOnDisk() const { return m_unsyncedItems == 0 && m_unsyncedFolders.empty(); }

  private:
    struct Location {
        std::string folder; // the trash folder holding files/ and info/
        std::string topdir; // empty for the home trash: its Path entries are absolute
        int filesFd = -1;
        int infoFd = -1;
    };
    // The trash folders that may take the items of device, in the order they are tried: the home
    // trash alone on its own file system, elsewhere $topdir/.Trash/$uid (when $topdir/.Trash is a real
    // sticky folder) and then $topdir/.Trash-$uid. None for the top of a file system itself.
    struct Candidates {
        std::vector<std::string> folders;
        std::string topdir; // empty for the home trash
    };
    // Keyed by the mount of the folder an item lies in (fs::Place::mount).
    Candidates candidatesFor(const fs::Place& folder, std::string_view resolvedFolder);
    const Location* locationFor(const fs::Place& folder, std::string_view resolvedFolder);
    std::uint64_t homeMount();
    Refusal refusalOf(std::uint64_t mount);
    void moved(const Location& loc);
    // The journal's lines on disk (the info files wait for makeDurable).
    void flushJournal();
    // The folder's files/ and info/, made where missing; nullopt with errno when it cannot serve.
    std::optional<Location> openLocation(const std::string& folder, const std::string& topdir);
    std::string nextName(const std::string& base, unsigned attempt);
    // The folder a mount is on, where the mount table does not tell it: the highest folder above
    // resolvedFolder (itself included) still on its device.
    std::string topDirectory(const fs::Place& folder, const std::string& resolvedFolder);

    std::string m_homeTrash;
    std::optional<std::uint64_t> m_homeMount;
    fs::MountTable m_mounts;
    std::unordered_map<std::uint64_t, std::optional<Location>> m_locations;
    std::unordered_map<std::string, std::uint64_t> m_nextSuffix;
    std::unordered_map<std::uint64_t, std::string> m_topDirectories;
    std::unordered_map<std::uint64_t, bool> m_couldTake;
    std::unordered_map<std::uint64_t, Refusal> m_refusals;
    std::mutex m_askMutex; // the answers above, asked by a dry run's walkers
    class TrashJournal* m_journal = nullptr;
    bool m_journalFailed = false;
    // Trash folders (their info/ descriptors) with moves not yet on disk, and since when.
    std::vector<int> m_unsyncedFolders;
    std::uint64_t m_unsyncedItems = 0;
    std::int64_t m_lastSyncMs = 0;
    std::int64_t m_lastFolderSyncMs = 0;
    std::int64_t m_folderSyncWaitMs = 0; // until the next sync of the Trash folders: 0 at first
    dev_t m_homeDevice = 0;
    ino_t m_homeInode = 0;
};

// This user's home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash (empty when neither is set).
std::string homeTrashFolder();
// Whether resolvedPath (a real path) is a trash folder the freedesktop.org rules name for this user:
// the home trash, or $topdir/.Trash/$uid or $topdir/.Trash-$uid where $topdir is the folder a mount
// is mounted on. mounts: the table to ask.
bool isNamedTrashFolder(const std::string& resolvedPath, fs::MountTable& mounts);

// The name an item takes in files/: its own name, or when that and ".trashinfo" would not fit in a
// name, the name cut short at a character boundary with its extension kept; `suffix` (".2"...)
// tells apart items of one name.
std::string trashName(std::string_view name, std::string_view suffix);

// The content of a .trashinfo file: the item's Path (relative to its trash's top folder, or absolute
// for the home trash) and the local time it was deleted.
std::string trashInfoText(std::string_view recordedPath, std::time_t deletedAt);

// Percent-encodes a path for the Path key of a .trashinfo file: every byte but letters, digits,
// "-", "_", ".", "~" and "/" becomes %XX.
std::string percentEncodePath(std::string_view path);

} // namespace sweepfold::platform
