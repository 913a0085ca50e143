#pragma once
// The deletion engine: one target at a time, into the trash or permanently, by byte paths relative to
// open folder descriptors. It says what became of each target as a typed outcome with its reason; it
// knows no colours and no translated text (the worker renders the outcome as the target's line).

#include "jobfile.h"
#include "jobhandover.h"
#include "mounttable.h"
#include "removal.h"
#include "safepath.h"
#include "spacetally.h"
#include "treewalk.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sweepfold {

namespace platform {
class Trash;
} // namespace platform

enum class OutcomeKind {
    Deleted,          // everything the target names is gone
    DeletedWithError, // the target is gone, but something failed on the way
    Failed,           // the target, or part of what it names, is still there
    NotFound,         // nothing is there, or a web address
    Refused,          // never tried: the reason says why
};

enum class Reason {
    None,
    SystemError,   // `error` holds errno
    NotValidPath,  // not valid text, a line break, or "." or ".." as its last name
    NotAbsolute,   // a relative path would depend on the folder the worker started in
    RootFolder,    // the root folder, however it is spelled
    InTrash,       // trashed again it would lose its .trashinfo and could never be restored
    MountBelow,    // another file system is mounted below it (its contents were not named)
    UntrustedLink, // a link that another user owns stands on the way
    NoTrash,       // no trash on its file system can take it
    InvalidMask,   // `maskError` says why
    JournalFailed, // the Trash job's journal could not take an item: the job stops
    Stopped,       // the job was stopped (a signal, a closed output) before the target was done
    OwnFolder,     // it is, lies in or (moved whole) would take the program's own folder
    CannotMove,    // the file system would not rename it into its Trash (`error` says why)
    MountPoint,    // moved to the Trash: a mount point, whose file system's Trash lies inside it
};

struct TargetOutcome {
    OutcomeKind kind = OutcomeKind::Deleted;
    Reason reason = Reason::None;
    int error = 0;
    std::uint64_t removed = 0;        // entries removed or moved
    std::uint64_t removedFolders = 0; // of which folders
    std::uint64_t left = 0;           // entries that stayed because of a failure
    QString maskError;
    std::string trashFolder; // the Trash folder that refused the item (SystemError), when it was that
    // A folder target whose contents all went while the folder itself stayed (error says why).
    bool emptied = false;
    bool trashed = false; // what went, went into the Trash
    // What went into the Trash, but that Restore would refuse to put back, and why (UnsafeFolder,
    // UntrustedLink; SystemError with restoreError): said when it moves, not only at the restore.
    fs::FolderProblem restoreProblem = fs::FolderProblem::None;
    int restoreError = 0;
    // What stayed inside the target, each with why (at most walk::kMaxFailures of them).
    std::vector<walk::Failure> leftItems;
};

// What the engine will do with one target, decided once before anything changes: the job carries it
// out, the dry run reports it, and the kernel's rules are made from it (engine/jobconfinement.h).
struct TargetPlan {
    enum class Step {
        Settled,      // nothing to do: `settled` is the outcome (refused, not found, failed)
        RemoveFile,   // the entry itself, deleted for good (any kind but a folder)
        RemoveFolder, // the folder and everything in it, deleted for good
        MoveToTrash,  // the entry itself, whatever its kind, moved into the Trash of its folder's mount
        WalkByMask,   // the files below a folder that match the mask
    };
    Step step = Step::Settled;
    TargetOutcome settled;
    std::string path;     // as the job spells it
    std::string name;     // its name in its folder
    int parentFd = -1;    // its folder, open in the engine until the next plan
    std::string realPath; // its path without links
    struct stat st {};    // the entry itself, not a link's target
    bool frozen = false;  // immutable or append-only
    // WalkByMask through a link to a folder: that folder (else the entry itself is walked).
    fs::OpenedFolder linked;
    fs::Place folder; // MoveToTrash: the mount and device of its folder, which the entry is on too
    bool isFolder() const { return S_ISDIR(st.st_mode); }
    // The real path of the folder a WalkByMask walks.
    const std::string& walkedPath() const { return linked.ok() ? linked.path : realPath; }
};

// How many removals a job keeps under way at once: the walkers of a folder, and the targets of a long
// list of files deleted for good.
unsigned removalThreads();

// A folder no job touches (the program's settings folder, with its journals and jobs), by its real
// path and identity.
struct KeptFolder {
    std::string realPath;
    walk::FolderIdentity identity;
};
// The settings folder as a kept folder; nothing when it cannot be looked at (then it is not there to
// be touched either).
std::vector<KeptFolder> keptFoldersOf(const QString& settingsFolder);

class DeletionEngine {
  public:
    // The dry run's listener: each entry the job would remove, by the path the job names it with, in
    // the order of a walk (on the thread that runs the job): the walk's own report sink.
    using DryRun = walk::ReportSink;

    // With dryRun, nothing is removed, moved or changed for good: dryRun hears of each entry the job
    // would remove, by the same walk and the same rules, and the outcome is what the job would say.
    explicit DeletionEngine(platform::Trash& trash, const DryRun* dryRun = nullptr);
    ~DeletionEngine();

    // A target's walk stops at its next entry once either is set.
    void setStops(const std::atomic<bool>* first, const std::atomic<bool>* second) {
        m_stops[0] = first;
        m_stops[1] = second;
    }

    // A dry run that only estimates, beside the job it counts for: one walker, and no folder of the
    // user's opened up (the job may be changing it meanwhile), so what such folders hold is not counted.
    void setEstimateOnly(bool estimate) { m_estimateOnly = estimate; }
    // A dry run reports entries by their kind alone where the decision needs nothing more (see
    // EntryVisitor::reportKindsOnly); sizes are then the listener's to look up.
    void setReportKindsOnly(bool kindsOnly) { m_kindsOnly = kindsOnly; }
    // A permanent job counts the space it frees, at the cost of looking up each entry before it goes
    // (the quickest removals need no look otherwise).
    void setMeasureSpace(bool measure) { m_measureSpace = measure; }
    bool measuresSpace() const { return m_measureSpace; }
    // Folders that no target may be, lie in or (moved whole) take along, and that every walk passes
    // over: the job says what stayed and why.
    void setKeptFolders(std::vector<KeptFolder> kept) { m_kept = std::move(kept); }
    const std::vector<KeptFolder>& keptFolders() const { return m_kept; }
    // Every entry removed or moved is counted there as it goes (never in a dry run).
    void setProgress(JobProgress* progress) { m_progress = progress; }
    // What the targets processed so far freed (permanent) or moved (Trash), when measured.
    std::uint64_t freedBytes() const { return m_space->freed(); }
    // Engines that work side by side in one job count what they free together, each hard-linked
    // inode once.
    void shareSpace(const DeletionEngine& other) { m_space = other.m_space; }

    TargetOutcome process(const JobEntry& entry, DeletionMode mode);
    TargetOutcome process(const Target& target, DeletionMode mode) { return process(JobEntry{target}, mode); }

    // The plan of a target by its path's bytes (absolute, no NUL, shorter than PATH_MAX), without
    // changing anything: what process() would do with it.
    TargetPlan plan(const std::string& path, bool masked, DeletionMode mode);

  private:
    TargetOutcome processEntry(const JobEntry& entry, DeletionMode mode);
    // The first half of a plan: the entry's folder opened, and the refusals its path alone decides.
    // False when that settles the target.
    bool place(TargetPlan& plan);
    // The rest: the entry looked up once, and every refusal made before anything is changed.
    void decide(TargetPlan& plan, bool masked, DeletionMode mode);
    TargetOutcome carryOut(TargetPlan& plan, const QString& mask, DeletionMode mode);
    // The visitor of a walk that changes things, set up to measure and count as this engine does.
    void prepare(removal::EntryVisitor& visitor, SharedSpaceTally* space);
    // What a folder moved into the Trash held, counted where it now lies: the job moved it in one
    // step, and the summary counts what the user sees go.
    void countMovedFolder(const platform::TrashOutcome& moved, TargetOutcome& out);
    bool dryRun() const { return m_dryRun != nullptr; }
    walk::Policy policy(bool parallel) const;
    // A target's folder opened for its walk (see walk::openFolderOpeningUp; an estimate opens nothing
    // up).
    int openTop(int parentFd, const char* name, mode_t* previousMode, bool sameMountOnly) const;
    // The folder a target's path lies in, kept open for the next target in the same folder.
    const fs::OpenedFolder& parentFolder(std::string_view path);
    bool parentIsInTrash();
    // Into the trash, or in a dry run, whether it could go there. st and frozen: the target as the
    // engine looked it up (removal::lookUp), in the folder m_parent, whose place is folder.
    TargetOutcome trashOne(int parentFd, const char* name, const std::string& realPath, const struct stat& st,
                           bool frozen, const std::string& path, const fs::Place& folder);
    // previous: the folder's mode before it was opened up to be opened (~0: it was not).
    TargetOutcome filesByMask(int folderFd, const std::string& path, const std::string& realPath,
                              const QString& mask, DeletionMode mode, mode_t previous = ~mode_t(0));
    TargetOutcome removeFolder(int parentFd, const char* name, const std::string& path,
                               const std::string& realPath);
    TargetOutcome removeOne(int parentFd, const char* name, const std::string& path, const struct stat& st,
                            bool frozen);

    platform::Trash& m_trash;
    const DryRun* m_dryRun;
    const std::atomic<bool>* m_stops[2] = {};
    bool m_kindsOnly = false;
    bool m_estimateOnly = false;
    bool m_measureSpace = false;
    std::shared_ptr<SharedSpaceTally> m_space = std::make_shared<SharedSpaceTally>();
    JobProgress* m_progress = nullptr;
    std::vector<KeptFolder> m_kept;
    // The last folder asked whether Restore could put items back into it, and its answer.
    std::string m_restoreAsked;
    std::string m_maskFolder; // the real path of the folder the last mask target walked
    fs::FolderProblem m_restoreProblem = fs::FolderProblem::None;
    int m_restoreError = 0;
    std::uint64_t m_counted = 0; // of the target under way, what its walk counted in m_progress
    fs::MountTable m_mounts;
    std::string m_parentPath; // as the job spelled it
    fs::OpenedFolder m_parent;
    int m_parentInTrash = -1; // unknown until asked
};

} // namespace sweepfold
