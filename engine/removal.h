#pragma once
// What the job does to the entries a walk meets: removes them (a whole tree, or the files a mask
// names), moves them to the Trash, or, in a dry run, says which it would, by the same rules. The walk
// (treewalk.h) decides what is met; these visitors decide only what becomes of it, so that the dry run
// and the job can only differ in whether they change anything.
//
// The rules, the same for every job: an entry goes only where the kernel lets this user remove it; a
// folder of the user's own that stands in the way (no write or search permission) is opened up and
// gets its mode back when it stays; nothing is followed through a link; a trash folder met below a
// target is left alone (what it holds was trashed before).

#include "filemask.h"
#include "spacetally.h"
#include "testhooks.h"
#include "trash.h"
#include "treewalk.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace sweepfold {

// What a running job has done so far, inside its targets too, for whoever shows it while it runs:
// the entries removed or moved, and on request the folder a walk is working in. Written by the job's
// walkers, read from any thread.
class JobProgress {
  public:
    void add(std::uint64_t items) { m_items.fetch_add(items, std::memory_order_relaxed); }
    std::uint64_t items() const { return m_items.load(std::memory_order_relaxed); }
    // The next folder entered (or target begun) is noted: asking costs the walkers nothing meanwhile.
    void askForFolder() { m_folderAsked.store(true, std::memory_order_relaxed); }
    bool folderAsked() const { return m_folderAsked.load(std::memory_order_relaxed); }
    void noteFolder(std::string_view path) {
        if (!m_folderAsked.exchange(false))
            return;
        const std::lock_guard lock(m_mutex);
        m_folder.assign(path);
    }
    std::string folder() const {
        const std::lock_guard lock(m_mutex);
        return m_folder;
    }
    // How many entries the job will remove or move, once a count has told (0: not known).
    void setExpected(std::uint64_t items) { m_expected.store(items, std::memory_order_relaxed); }
    std::uint64_t expected() const { return m_expected.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> m_items{0};
    std::atomic<std::uint64_t> m_expected{0};
    std::atomic<bool> m_folderAsked{true}; // the first folder is always noted
    mutable std::mutex m_mutex;
    std::string m_folder;
};

namespace removal {

// Only these mean that nothing is there; anything else (EACCES...) may well hide what was named.
bool meansNothingThere(int error);

// The entry's status without following it (one statx, as an lstat would be), and whether it is
// immutable or append-only: then nobody, root included, removes or moves it. False with errno.
bool lookUp(int dirFd, const char* name, struct stat& st, bool& frozen);

// Whether the kernel would let this user remove the entry (its status) from the open folder dirFd;
// why not in error. A folder of the user's own counts as writable: the job opens it up. A folder on
// which another file system is mounted cannot be removed (EBUSY).
bool couldRemove(int dirFd, const char* name, const struct stat& entry, int& error);
// The same in a folder of a walk, whose rights are looked at once for all its entries.
bool couldRemove(const walk::Folder& folder, const char* name, const struct stat& entry, int& error);

// Removes entry `name` of folder, opening the folder up when it is the user's own and that is what
// stood in the way. False with errno when it stays; an entry already gone counts as removed.
bool removeEntry(walk::Folder& folder, const char* name, int flags);

class EntryVisitor : public walk::Visitor {
  public:
    enum class Kind {
        WholeTree, // every entry, folders after their contents (the top too, when topParentFd is given)
        Matching,  // the files whose whole path the mask matches; folders stay
        Trash,     // the same, moved to the Trash one at a time
        Report,    // a dry run of a folder that moves to the Trash whole: everything in it goes with it
    };
    // dryRun: nothing is changed, each entry that would go is reported. mask: for Matching and Trash.
    EntryVisitor(Kind kind, bool dryRun, const FileMask* mask = nullptr, platform::Trash* trash = nullptr)
        : m_kind(kind), m_dryRun(dryRun), m_mask(mask), m_trash(trash) {}
    // A dry run that reports entries by their kind alone (the listing's), looking an entry up only
    // where the decision needs it: a list that measures its entries afterwards (LIST ALL) shows as soon
    // as the walk is done.
    void reportKindsOnly() { m_kindsOnly = true; }
    // Each entry removed for good is looked up first and added to space.
    void measureSpace(SharedSpaceTally* space) { m_space = space; }
    // Each entry removed or moved is counted there as it goes, and the folders entered are named.
    void reportProgress(JobProgress* progress) { m_progress = progress; }

    void entered(walk::Folder& folder) override;
    void entry(walk::Folder& folder, const char* name, unsigned char type) override;
    void notWalked(walk::Folder& parent, const char* name, int error) override;
    bool finished(walk::Folder& folder, walk::Folder* parent) override;

    std::uint64_t removed() const { return m_removed.load(); }
    std::uint64_t removedFolders() const { return m_removedFolders.load(); }
    // Set once an entry met an invalid mask, or the journal could not take a move: the walk stops.
    const std::atomic<bool>& aborted() const { return m_abort; }
    bool invalidMask() const { return m_invalidMask; }
    bool journalFailed() const { return m_journalFailed; }
    // The Trash folder that refused an item, when one did (or that could not be made or used, for an
    // item no Trash could take, with noTrashError() saying why).
    std::string trashFolder() const;
    int noTrashError() const { return m_noTrashError.load(); }
    // Why the top folder itself could not be removed (0: it could): no item left behind, as the
    // target's line names it already.
    int topError() const { return m_topError; }

  private:
    void trashEntry(walk::Folder& folder, const char* name, const struct stat& st, bool frozen);
    void countRemoved(bool folder) {
        ++m_removed;
        if (folder)
            ++m_removedFolders;
        if (m_progress)
            m_progress->add(1);
        testhooks::reached("after-item");
    }
    // The first trash folder that could not take an item, and why (with m_trashMutex held).
    void noteNoTrash(platform::Trash::Refusal why);
    // The entry's status, or only its kind (from the listing) where nothing else is needed: false when
    // it is gone or cannot be looked at (errno).
    // frozen: whether it is immutable or append-only, where it was looked up.
    bool statusOf(walk::Folder& folder, const char* name, unsigned char type, struct stat& st,
                  bool& frozen) const;

    const Kind m_kind;
    const bool m_dryRun;
    const FileMask* m_mask;
    platform::Trash* m_trash;
    std::atomic<std::uint64_t> m_removed{0};
    std::atomic<std::uint64_t> m_removedFolders{0};
    SharedSpaceTally* m_space = nullptr;
    JobProgress* m_progress = nullptr;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_invalidMask{false};
    std::atomic<bool> m_journalFailed{false};
    std::atomic<int> m_noTrashError{0};
    std::atomic<int> m_trashAnswer{-1}; // a dry run's: whether a Trash takes the walk's items (-1: not asked)
    mutable std::mutex m_trashMutex;    // the Trash and its journal take one item at a time
    std::string m_trashFolder;
    std::optional<fs::Place> m_walkPlace; // the walk's mount and device, once a move asked for it
    int m_topError = 0;
    bool m_kindsOnly = false;
};

} // namespace removal
} // namespace sweepfold
