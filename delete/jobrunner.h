#pragma once
// A deletion job, or the restore of a Trash job, run on a thread of its own. It reads its targets one
// at a time, hands each to the engine and reports what became of them in batches of about 50 ms of
// work, so that the window only shows them and stays free to paint and answer. Cancel is looked at
// before each target.

#include "engine.h"
#include "jobfile.h"
#include "jobhandover.h"
#include "trash.h"
#include "trashjournal.h"

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <atomic>
#include <functional>
#include <optional>

namespace sweepfold {

// What became of one target, or of one item given back.
struct WorkResult {
    Target target; // for an item given back: its original path
    TargetOutcome outcome;
    std::optional<platform::RestoreResult> restored;
};

class JobRunner : public QObject {
    Q_OBJECT
  public:
    enum class End {
        Completed,
        Cancelled,
        JournalFailed, // a Trash job whose journal could not take an item: nothing more was moved
    };

    // dryRun: a dry run's listener (see DeletionEngine); null for a job that deletes.
    explicit JobRunner(const DeletionEngine::DryRun* dryRun = nullptr) : m_engine(m_trash, dryRun) {}
    // At most this many results a batch (a console shows each target's result before the next target).
    void setBatchLines(qsizetype lines) { m_batchLines = lines; }

    // Runs on the thread the runner lives on. A Trash job that has targets starts journal at
    // journalPath and records there what it moves; when it cannot, it says so (journalUnavailable)
    // and runs without.
    void runJob(JobReader reader, DeletionMode mode, platform::TrashJournal* journal,
                const std::string& journalPath);
    // Gives back the items of a journal, the last moved first.
    void runRestore(int journalFd);

    // From any thread: no target starts after this.
    void cancel() { m_cancel = true; }
    // Before the next run is started.
    void clearCancel() { m_cancel = false; }
    // From the receiver of batchReady, once the batch is shown: the runner keeps at most a few
    // batches ahead of the window.
    void batchShown() { m_ahead.release(); }
    // For tests: called on the runner's thread once target index has started (Cancel from now on stops
    // the job before the next one).
    void setBeforeTarget(std::function<void(qint64)> hook) { m_beforeTarget = std::move(hook); }

  signals:
    void started(qint64 total);
    void journalUnavailable();
    void batchReady(const QList<sweepfold::WorkResult>& results);
    void finished(sweepfold::JobRunner::End end);

  private:
    bool beforeTarget(qint64 index);
    void send(QList<WorkResult>& batch);

    platform::Trash m_trash;
    DeletionEngine m_engine;
    qsizetype m_batchLines = 4096;
    std::atomic<bool> m_cancel{false};
    QSemaphore m_ahead{4};
    std::function<void(qint64)> m_beforeTarget;
};

} // namespace sweepfold

Q_DECLARE_METATYPE(sweepfold::WorkResult)
Q_DECLARE_METATYPE(sweepfold::JobRunner::End)
