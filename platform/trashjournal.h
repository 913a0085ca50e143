#pragma once
// What one Trash job moved, so that the whole job can be given back: each item's trash folder, its
// name in files/ and the path it came from, one line each, every field percent-encoded (names may hold
// any byte but "/" and NUL). Appended while the job runs and synced after each target, so that a crash
// or a cancel leaves a journal of what really moved.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sweepfold::platform {

inline constexpr char kTrashJournalFileName[] = "trash-journal.txt";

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

    // Starts a new journal and puts it at path in place of the last one. False when it cannot be
    // written.
    bool start(const std::string& path);
    bool isOpen() const { return m_fd >= 0; }
    void record(const TrashedItem& item);
    std::size_t recordedCount() const { return m_recorded; }
    // Writes what was recorded and syncs it; false when that failed.
    bool flush();
    // What this journal holds, read back from its own file even when a later job's journal has taken
    // its place since.
    std::vector<TrashedItem> items();

  private:
    int m_fd = -1;
    std::string m_pending;
    std::size_t m_recorded = 0;
};

std::string encodeJournalLine(const TrashedItem& item);
// The items of a journal's bytes; lines that do not read as an item are skipped.
std::vector<TrashedItem> parseTrashJournal(std::string_view bytes);
std::vector<TrashedItem> readTrashJournal(const std::string& path, bool* readable = nullptr);

enum class RestoreOutcome {
    Restored,
    PathTaken,  // something is at the original path again: the item stays in the trash
    NotInTrash, // gone from the trash (emptied, restored by another tool, or another item took its name)
    Failed,     // the move or the folder it needs could not be made
};

// Moves items back with a rename (never a copy, never over anything), re-creating missing parent
// folders, and removes their .trashinfo. An item counts as in the trash only while its .trashinfo still
// names its original path. Keeps each trash folder it met open for the next item.
class TrashRestorer {
  public:
    TrashRestorer() = default;
    ~TrashRestorer();
    TrashRestorer(const TrashRestorer&) = delete;
    TrashRestorer& operator=(const TrashRestorer&) = delete;

    RestoreOutcome restore(const TrashedItem& item);

  private:
    struct Folders {
        int files = -1;
        int info = -1;
    };
    const Folders& foldersOf(const std::string& trashFolder);
    std::unordered_map<std::string, Folders> m_folders;
};

// One item with a restorer of its own.
RestoreOutcome restoreTrashedItem(const TrashedItem& item);

} // namespace sweepfold::platform
