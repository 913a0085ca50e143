#pragma once
// One run of the worker, whatever shows it: a deletion job, its dry run, or the restore of a Trash
// job. The session opens what it runs (the job file handed over, delete.txt, or a journal of the
// history), runs it on a thread of its own, puts a Trash job's moves and journal on disk before it
// reports them, marks a completed job in settings.ini, and says by signals what became of each target
// or item. The worker window and the run without a window only show what it reports.
//
// A stop (Cancel in a window, a signal: stopsignals.h) is looked at before each target and between
// the items of one.

#include "engine.h"
#include "jobfile.h"
#include "jobhandover.h"
#include "landlock.h"
#include "trash.h"
#include "trashjournal.h"

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace sweepfold {

struct WorkerStartup;

// What became of one target, or of one item given back.
struct WorkResult {
    Target target; // for an item given back: its original path
    TargetOutcome outcome;
    std::optional<platform::RestoreResult> restored;
    std::string itemPath; // an item given back: its original path's bytes, which need be no text
};

class JobSession : public QObject {
    Q_OBJECT
  public:
    enum class End {
        Completed,
        Cancelled,        // Cancel, before a target
        Stopped,          // a signal or a closed output, before a target or an item
        JournalFailed,    // a Trash job whose journal could not take an item: nothing more was moved
        NothingToRestore, // a restore found no job with items in the Trash
        Unreadable,       // what was to run could not be opened (openError says why)
    };
    // What the run did, by the time finished() is sent.
    struct Counts {
        qint64 targets = 0;        // targets (or items) processed
        qint64 stoppedInside = 0;  // of those, the one a stop cut short (it is not done)
        qint64 done = 0;           // whole (restored, for a restore)
        qint64 notFound = 0;       // not there (no longer in the Trash, for a restore)
        qint64 failed = 0;         // failed or refused, whole or in part (stayed in the Trash, for a restore)
        std::uint64_t items = 0;   // entries removed or moved, or items given back
        std::uint64_t folders = 0; // of the entries removed or moved, the folders
        std::optional<std::uint64_t> freed; // bytes a permanent job freed, when it measured them
        std::uint64_t movedBytes = 0;       // bytes a Trash job moved, when it measured them
    };

    // startup: what the worker settled at its start; the caller keeps it alive with the session.
    explicit JobSession(WorkerStartup& startup, QObject* parent = nullptr);
    ~JobSession() override;
    JobSession(const JobSession&) = delete;
    JobSession& operator=(const JobSession&) = delete;

    // A dry run tells listener of every entry the job would remove (on the session's thread) and
    // changes nothing.
    void setDryRun(const DeletionEngine::DryRun* listener);
    // A dry run reports entries by their kind alone where its decisions need nothing more (the listener
    // looks sizes up itself, later).
    void setReportKindsOnly(bool kindsOnly) { m_kindsOnly = kindsOnly; }
    // A permanent job counts the space it frees, a Trash job what it moves, a folder's contents
    // included (see DeletionEngine::setMeasureSpace).
    void setMeasureSpace(bool measure) { m_measureSpace = measure; }
    // A Trash job counts, on a thread beside it, what it will move (as its dry run would), so that
    // whoever shows it can show a share and the time left (progress().expected()); the run without a
    // window keeps its quickest path.
    void setCountBeside(bool count) { m_countBeside = count; }
    // The run gives up, on its thread, every write-type right the job does not need before it changes
    // anything (jobconfinement.h): the worker's runs; never a dry run.
    void setConfined(bool confined) { m_confined = confined; }
    // At most this many results a batch (default 4096; 1 shows each target's result before the next).
    void setBatchLines(qsizetype lines) { m_batchLines = lines; }
    // A Trash job that cannot start its journal does not start at all (the run without a window,
    // where nobody could be told in time); otherwise it runs and journalUnavailable() says so.
    void setJournalRequired(bool required) { m_journalRequired = required; }

    // The job's file as bytes in memory instead of a file (a dry run of the main window's list,
    // encoded as DELETE ALL encodes it).
    void setJobBytes(QByteArray bytes) { m_jobBytes = std::move(bytes); }
    // Opens what the worker's words ask for: the job, or the journal to give back. False, with
    // openError(), when it cannot be read; a restore that finds nothing to give back is no error.
    bool open();
    QString openError() const { return m_openError; }
    // The exit status of a run that could not open: 5 when a restore met a Trash job still running
    // (it gives back no older job in its place), else 2.
    int openFailureStatus() const { return m_openBusy ? kExitTrashJobRunning : kExitNoJob; }
    bool isRestore() const { return m_restore; }
    // Runs what open() opened, on the session's thread; finished() follows. A session whose open()
    // failed finishes at once with End::Unreadable. Where the system gives no thread, the run happens
    // on the caller's thread, or (orHere false) not at all: then false, and the session is as before.
    bool start(bool orHere = true);
    // After a Trash job has ended: gives back every item it moved.
    bool restoreOwnJob();
    // Returns once the run has finished (finished() has been sent).
    void wait() { join(); }
    // Whether this session's Trash job moved anything that can be given back.
    bool canRestoreOwnJob() const { return !m_restore && m_journal.recordedCount() > 0; }
    // After a restore that left items because their paths were taken again: how many, and the same
    // restore again, giving them back beside what took their paths.
    qint64 pathsTaken() const { return m_pathsTaken; }
    bool restoreBeside();

    // From any thread: no target starts after this.
    void cancel() { m_cancel = true; }
    // From any thread: the run stops at its next item, within a target too (Cancel, or a stop that a
    // signal asks for).
    void interrupt() {
        m_interrupt = true;
        m_cancel = true;
    }
    // From the receiver of batchReady, once the batch is shown: the session keeps at most a few
    // batches ahead of whoever shows them.
    void batchShown() { m_ahead.release(); }
    // For tests: called once target (or item) index has started, in the job's order, on the thread
    // that starts it (the session's, or a helper of removeTogether holding the lock that starts targets).
    void setBeforeTarget(std::function<void(qint64)> hook) { m_beforeTarget = std::move(hook); }

    const Counts& counts() const { return m_counts; }
    // What the run has done so far, inside its targets too: read from any thread while it runs.
    JobProgress& progress() { return m_progress; }
    // The exit status of a run without a window that ended so (see runWithoutWindow).
    int exitStatus(End end) const;
    // Why the journal stopped the job (End::JournalFailed): errno, 0 when unknown.
    int journalFailure() const { return m_journalFailure; }

  signals:
    // How the run was confined (line: "Kernel confinement: ..."; rules: when asked for, one per
    // folder), before started().
    void confinementSet(bool on, const QString& line, const QStringList& rules);
    // total: targets, or items of the journal.
    void started(qint64 total);
    // The Trash job runs without a journal (error: why it could not be started).
    void journalUnavailable(int error);
    void batchReady(const QList<sweepfold::WorkResult>& results);
    // Action could not be written (message: the settings' own error text).
    void settingsWriteFailed(const QString& message);
    void finished(sweepfold::JobSession::End end);

  private:
    // The job's own journal, reopened and locked for its restore; -1 when another holds it.
    int ownJournalForRestore();
    // Why the journal just failed (errno).
    int journalErrorNow() const;
    bool openJob();
    bool openRestore();
    void join();
    // Runs work on the session's thread; see start() for orHere.
    bool runBeside(const std::function<void()>& work, bool orHere);
    void runJob();
    // The count of setCountBeside, over the job's own bytes.
    void countBeside(QByteArrayView job);
    void runRestore(int journalFd, std::string journalPath);
    bool beforeTarget(qint64 index);
    // Deletes run (permanent targets without a mask, the first of them target firstIndex) on several
    // threads, does meanwhile on this one, and records each outcome in the job's order; returns how
    // many targets started.
    qsizetype removeTogether(std::vector<JobEntry>& run, qint64 firstIndex,
                             const std::function<bool(Target&&, TargetOutcome&&)>& record,
                             const std::function<void()>& meanwhile);
    void send(QList<WorkResult>& batch);
    bool journalRequiredButMissing();
    void finish(End end);
    void confine(platform::LandlockRules rules, bool moves);

    WorkerStartup& m_startup;
    platform::Trash m_trash;
    const DeletionEngine::DryRun* m_dryRun = nullptr;
    std::unique_ptr<DeletionEngine> m_engine;
    std::vector<std::unique_ptr<DeletionEngine>> m_crew; // the helpers' engines of removeTogether
    unsigned m_helpers = removalThreads();               // how many of them the next run starts
    platform::TrashJournal m_journal;
    JobReader m_reader;
    int m_restoreFd = -1;
    std::string m_restorePath;
    bool m_restore = false;
    bool m_beside = false;
    qint64 m_pathsTaken = 0;
    std::string m_lastRestorePath;
    bool m_opened = false;
    bool m_journalRequired = false;
    bool m_kindsOnly = false;
    bool m_measureSpace = false;
    bool m_confined = false;
    bool m_countBeside = false;
    std::atomic<bool> m_countDone{false}; // the job has ended: the count beside it stops
    int m_journalError = 0;
    int m_journalFailure = 0; // why the journal could not take an item in mid-job (errno)
    QString m_openError;
    bool m_openBusy = false;
    qsizetype m_batchLines = 4096;
    Counts m_counts;
    JobProgress m_progress;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_interrupt{false};
    QByteArray m_jobBytes;
    QSemaphore m_ahead{4};
    std::function<void(qint64)> m_beforeTarget;
    std::thread m_thread;
};

} // namespace sweepfold

Q_DECLARE_METATYPE(sweepfold::WorkResult)
Q_DECLARE_METATYPE(sweepfold::JobSession::End)
