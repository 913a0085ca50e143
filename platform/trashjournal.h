#pragma once
// What one Trash job moved, so that the whole job can be given back: each item's trash folder, its
// name in files/ and the path it came from, one line each, every field percent-encoded (names may hold
// any byte but "/" and NUL). Each item is written the moment it has moved and synced after each
// target, so that a crash or a cancel leaves a journal of what really moved.

#include "safepath.h"
#include "uniquefd.h"

#include <cstdint>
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

    // Starts a new journal for path. It takes the last job's place only once its first item is
    // recorded: a job that moves nothing leaves the last job restorable. False when it cannot be
    // written.
    bool start(const std::string& path);
    bool isOpen() const { return m_file.isValid(); }
    // Writes the item at once. False, now and for every later item, when it could not be written
    // whole or the journal could not be put in place.
    bool record(const TrashedItem& item);
    std::size_t recordedCount() const { return m_recorded; }
    bool failed() const { return m_failed; }
    // Syncs what was recorded; false when that failed.
    bool flush();
    // Ends a journal that took no item: its file goes, and the last job's journal stays in place.
    void dropIfUnused();
    // A descriptor of this journal's own file, even when a later job's journal has taken its place
    // since (the caller closes it); -1 when there is none.
    int reopen() const;

  private:
    UniqueFd m_file;
    std::string m_path;  // where the journal goes once an item is recorded
    std::string m_fresh; // where it is written until then
    bool m_placed = false;
    bool m_failed = false;
    std::size_t m_recorded = 0;
};

std::string encodeJournalLine(const TrashedItem& item);
// One line of a journal (without its line feed) as an item; false when it does not read as one.
bool decodeJournalLine(std::string_view line, TrashedItem& item);
// The items of a journal's bytes; lines that do not read as an item are skipped.
std::vector<TrashedItem> parseTrashJournal(std::string_view bytes);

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

  private:
    void open();
    bool fill();
    UniqueFd m_file;
    bool m_valid = false;
    off_t m_start = 0; // where the items begin
    off_t m_read = 0;  // the file from here on is in m_buffer or done
    std::string m_buffer;
    std::size_t m_end = 0; // the end of the next line to give, in m_buffer
    std::int64_t m_count = -1;
};

enum class RestoreOutcome {
    Restored,
    PathTaken,  // something is at the original path again: the item stays in the trash
    NotInTrash, // gone from the trash (emptied, restored by another tool, or another item took its name)
    Failed,     // the move or a folder it needs could not be made (error)
    Refused,    // the way back is not safe (problem), or the trash folder is not this user's own
};

struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::Failed;
    int error = 0;
    fs::FolderProblem problem = fs::FolderProblem::None;
};

// Moves items back with a rename (never a copy, never over anything) and removes their .trashinfo. An
// item counts as in the trash only while its trash folder is a real folder of this user that nobody
// else may write to and its .trashinfo names exactly its original path. The way back follows no link
// and passes only folders of this user or of root that others may not change; folders it must make
// are made for this user alone (0700). Keeps each trash folder it met, and the last folder it put an
// item in, open for the next item.
class TrashRestorer {
  public:
    TrashRestorer() = default;
    TrashRestorer(const TrashRestorer&) = delete;
    TrashRestorer& operator=(const TrashRestorer&) = delete;

    RestoreResult restore(const TrashedItem& item);
    // Whether the item could still be given back from where the journal says it is.
    bool isInTrash(const TrashedItem& item);

  private:
    struct Folders {
        UniqueFd files;
        UniqueFd info;
        std::string topdir; // what a relative Path is relative to; empty: only absolute paths
    };
    const Folders* foldersOf(const std::string& trashFolder);
    std::unordered_map<std::string, Folders> m_folders;
    std::string m_parentPath;
    fs::OpenedFolder m_parent;
};

// One item with a restorer of its own.
RestoreResult restoreTrashedItem(const TrashedItem& item);

// How many items of the journal at path could still be given back; 0 when it cannot be read.
std::uint64_t countRestorableItems(const std::string& path);

} // namespace sweepfold::platform
