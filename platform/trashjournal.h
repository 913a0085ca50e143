#pragma once
// What each Trash job moved, so that the job can be given back as a whole: one journal per job, in a
// folder of their own (the undo history). Each line names an item's trash folder, its name in files/
// and the path it came from, every field percent-encoded (names may hold any byte but "/" and NUL).
//
// The journal is written ahead: an item's line is in the file before the item moves, and the Trash
// puts lines and info files on disk (in batches) before the job reports the items done. A line whose
// item never moved (a crash in between) is harmless: restoring finds the item still at its place.
// A journal without its end mark belongs to a job that was killed or lost its power; it is set right
// (repaired) before it is used again.

#include "mounttable.h"
#include "safepath.h"
#include "uniquefd.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sweepfold::platform {

struct TrashedItem {
    std::string trashFolder; // holds files/ and info/
    std::string filesName;   // the item's name in files/
    std::string originalPath;
    friend bool operator==(const TrashedItem&, const TrashedItem&) = default;
};

class TrashJournal {
  public:
    TrashJournal() = default;
    ~TrashJournal();
    TrashJournal(const TrashJournal&) = delete;
    TrashJournal& operator=(const TrashJournal&) = delete;

    // Makes the job's own journal at path (a name from newTrashJobPath, which must not exist yet) and
    // puts it on disk (file and folder) before it returns: it is in place before the first move. The
    // journal stays locked while the job runs, so that nothing restores or repairs it meanwhile.
    // False, with error(), when it cannot be made.
    bool start(const std::string& path);
    // A target of the job has begun: the first few are named, for the list of jobs and the question
    // before a restore, and the rest counted.
    void noteTarget(std::string_view path);
    static constexpr std::uint64_t kNamedTargets = 3;
    bool isOpen() const { return m_file.isValid(); }
    const std::string& path() const { return m_path; }
    // Writes the line of an item about to move. False, now and for every later item, when the line
    // could not be written whole: the item must then not move.
    bool record(const TrashedItem& item);
    // The move announced by the last record() did not happen: its line goes again.
    void withdrawLast();
    std::size_t recordedCount() const { return m_recorded; }
    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }
    // Puts the lines written so far on disk; false (error()) when the disk would not take them.
    bool flush();
    // The job has ended: a journal that holds items gets its end mark and is unlocked (a restore may
    // take it from now on); one that holds none goes, so that the history shows only jobs that moved
    // something. The descriptor stays open for reopen().
    void finish();
    // A descriptor of this journal's file (the caller closes it); -1 when there is none.
    int reopen() const;

  private:
    UniqueFd m_file;
    std::string m_path;
    off_t m_size = 0;       // the length of the file, the lines written so far included
    off_t m_lastStart = -1; // where the last line recorded begins
    std::size_t m_recorded = 0;
    int m_error = 0;
    bool m_finished = false;
    std::uint64_t m_targets = 0;
};

std::string encodeJournalLine(const TrashedItem& item);
// One line of a journal (without its line feed) as an item; false when it does not read as one.
bool decodeJournalLine(std::string_view line, TrashedItem& item);

// A journal's items from the last recorded to the first, read from the end of the file a piece at a
// time: however long the journal, only a piece of it is held. Restoring in this order brings a folder
// back before the items that were taken out of it earlier in the same job.
class TrashJournalReader {
  public:
    explicit TrashJournalReader(int fd); // takes the descriptor over
    explicit TrashJournalReader(const std::string& path);
    // False when the file cannot be read or is no journal.
    bool isValid() const { return m_valid; }
    // How many items the journal holds (read from the start, once).
    std::uint64_t count();
    bool previous(TrashedItem& item);
    // Items from the first to the last (one pass from the start, independent of previous()).
    template <typename F> void forEachItem(F&& f);
    // The job's first targets (at most TrashJournal::kNamedTargets), how many it had, and whether the
    // job ended with its end mark (read from the start, once).
    const std::vector<std::string>& targets();
    std::uint64_t targetCount();
    bool isComplete();

  private:
    void open();
    bool fill();
    void scan();
    UniqueFd m_file;
    bool m_valid = false;     // items are left for previous()
    bool m_isJournal = false; // the file begins as a journal does
    off_t m_start = 0;        // where the items begin
    off_t m_read = 0;         // the file from here on is in m_buffer or done
    std::string m_buffer;
    std::size_t m_end = 0; // the end of the next line to give, in m_buffer
    std::int64_t m_count = -1;
    std::vector<std::string> m_targets;
    std::uint64_t m_targetCount = 0;
    bool m_complete = false;
    bool m_scanned = false;
    // Lines of the journal from the start, one at a time (for count, scan and forEachItem).
    template <typename F> void forEachLine(F&& f);
};

enum class RestoreOutcome {
    Restored,
    PathTaken,  // something is at the original path again: the item stays in the trash
    NotInTrash, // gone from the trash (emptied, or another item took its name there)
    AtItsPlace, // the trash holds nothing for it and something is at its path: it never moved (its
                // job was stopped between the line and the move) or came back by another way
    Failed,     // the move or a folder it needs could not be made (error)
    Refused,    // the way back is not safe (problem), or the trash folder is not this user's own
};

struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::Failed;
    int error = 0;
    fs::FolderProblem problem = fs::FolderProblem::None;
    std::string besideName; // Restored beside what took its path, under this name
};

// Moves items back with a rename (never a copy, never over anything) and removes their .trashinfo. An
// item counts as in the trash only while its trash folder is a real folder of this user that nobody
// else may write to, and its .trashinfo names exactly its original path, or says nothing readable at
// all (a power cut before the info file reached the disk: the journal's word is taken). The way back
// follows no link and passes only folders of this user or of root that others may not change;
// folders it must make are made for this user alone (0700). Keeps each trash folder it met, and the
// last folder it put an item in, open for the next item.
class TrashRestorer {
  public:
    TrashRestorer() = default;
    TrashRestorer(const TrashRestorer&) = delete;
    TrashRestorer& operator=(const TrashRestorer&) = delete;

    RestoreResult restore(const TrashedItem& item);
    // Where an item's path is taken again, give it back beside it: "name (restored)", "name (restored
    // 2)" and so on, as file managers offer, never over anything.
    void setBesideWhenTaken(bool beside) { m_beside = beside; }
    // Whether the item could still be given back from where the journal says it is.
    bool isInTrash(const TrashedItem& item);
    // Sets right what a job that was stopped by force left of one item: an info file that is empty
    // or unreadable while the item is in files/ is written again from the journal's word
    // (deletedAt); an info file of this item whose item never reached files/ is removed.
    void repair(const TrashedItem& item, std::time_t deletedAt);

  private:
    enum class Info {
        Missing,
        NamesItem,  // names exactly the item's original path
        Unreadable, // empty, cut short or without a Path line
        NamesOther, // names another path: another item's
    };
    struct Folders {
        UniqueFd self;
        UniqueFd files;
        UniqueFd info;
        std::string topdir; // what a relative Path is relative to; empty: only absolute paths
    };
    const Folders* foldersOf(const std::string& trashFolder);
    Info infoOf(const Folders& folders, const TrashedItem& item);
    bool writeInfo(const Folders& folders, const TrashedItem& item, std::time_t deletedAt);
    std::unordered_map<std::string, Folders> m_folders;
    fs::MountTable m_mounts;
    std::string m_parentPath;
    fs::OpenedFolder m_parent;
    bool m_beside = false;
};

// The history of Trash jobs: their journals in one folder of this user's (trashJobFolder), named by
// the moment the job started so that the names sort oldest first.
struct TrashJob {
    std::string path;
    std::time_t started = 0;
    std::string firstTarget;
    std::vector<std::string> targets; // the first few, firstTarget among them
    std::uint64_t targetCount = 0;
    bool running = false;      // its job (or a restore of it) holds it now
    bool complete = false;     // its job ended by itself (it has its end mark)
    bool steppedAside = false; // what is left of it could not come back (TrashJournalReader)
    std::uint64_t left = 0;    // items still in the Trash (counted by listTrashJobs when asked)
};

// Marks the journal (open for appending, under its lock) as stepped aside; false when it could not be
// written to disk.
bool markSteppedAside(int journalFd);
// Whether the journal at journalPath is marked so, by its last line alone.
bool hasSteppedAside(const std::string& journalPath);

// A fresh journal path in folder (made, private to the user, when missing); empty with errno set when
// there can be none.
std::string newTrashJobPath(const std::string& folder);
// The jobs of folder, newest first. Journals of jobs stopped by force are repaired first. With
// countLeft, each job's items still in the Trash are counted, and a journal none of whose items are
// left (all given back or emptied from the Trash) is removed.
std::vector<TrashJob> listTrashJobs(const std::string& folder, bool countLeft);
// The newest job with items still in the Trash, or a newer one still running, read as listTrashJobs
// with countLeft reads each (and the newer jobs with none left leave the history on the way); jobs
// that stepped aside are passed over, and the older ones are not read.
std::optional<TrashJob> newestJobWithItemsLeft(const std::string& folder);
// The same jobs by their names and locks alone (path, started, running), none read through: for
// picking one out of a history of large jobs.
std::vector<TrashJob> trashJobsByName(const std::string& folder);
// Sets right what Trash jobs stopped by force (a kill, a power cut) left in the Trash: their journals
// are the ones without an end mark and held by nobody. Cheap where there are none.
void repairStoppedTrashJobs(const std::string& folder);
// Keeps the history bounded: journals older than maxAgeDays, and all but the newest maxJobs, go. A
// running job's journal always stays.
void pruneTrashJobs(const std::string& folder, int maxAgeDays = 30, std::size_t maxJobs = 50);
// Whether path names a journal file directly inside folder, by its name (no link, nothing else).
bool isTrashJobPath(const std::string& folder, const std::string& path);
// Takes a journal for a restore: opens it and locks it, so that no job or other restore uses it
// meanwhile. -1 with errno set (EWOULDBLOCK: its job or another restore holds it).
int takeJournalForRestore(const std::string& path);

// How many items of the journal at path could still be given back; 0 when it cannot be read.
std::uint64_t countRestorableItems(const std::string& path);
// Whether any item of the journal at path could still be given back: looked for from the last moved,
// which is the likeliest still to be in the Trash, and no further than the first found.
bool hasRestorableItems(const std::string& path);

template <typename F> void TrashJournalReader::forEachLine(F&& f) {
    // A file without the journal's first line holds no items, whatever its lines look like.
    if (!m_file.isValid() || !m_isJournal)
        return;
    constexpr std::size_t kPiece = 64 * 1024;
    std::string carry;
    std::string piece(kPiece, '\0');
    for (off_t at = m_start;;) {
        const ssize_t n = ::pread(m_file.get(), piece.data(), kPiece, at);
        if (n <= 0)
            break;
        at += n;
        carry.append(piece.data(), std::size_t(n));
        std::size_t from = 0;
        for (std::size_t nl; (nl = carry.find('\n', from)) != std::string::npos; from = nl + 1)
            f(std::string_view(carry).substr(from, nl - from));
        carry.erase(0, from);
    }
}

template <typename F> void TrashJournalReader::forEachItem(F&& f) {
    TrashedItem item;
    forEachLine([&](std::string_view line) {
        if (decodeJournalLine(line, item))
            f(item);
    });
}

} // namespace sweepfold::platform
