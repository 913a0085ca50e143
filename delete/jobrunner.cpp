#include "jobrunner.h"

#include <QElapsedTimer>

namespace sweepfold {

namespace {
// Work per batch: long enough that a batch costs the window little, short enough that the log and the
// progress move smoothly; and never so many lines that showing them would keep the window busy.
constexpr qint64 kBatchMs = 50;
} // namespace

bool JobRunner::beforeTarget(qint64 index) {
    if (m_cancel.load())
        return false;
    if (m_beforeTarget)
        m_beforeTarget(index);
    return true;
}

void JobRunner::send(QList<WorkResult>& batch) {
    if (batch.isEmpty())
        return;
    m_ahead.acquire();
    emit batchReady(batch);
    batch.clear();
}

void JobRunner::runJob(JobReader reader, DeletionMode mode, platform::TrashJournal* journal,
                       const std::string& journalPath) {
    const qint64 total = reader.count();
    // A permanent job, or one with nothing to do, leaves the last Trash job's journal alone.
    if (mode != DeletionMode::Trash || total == 0)
        journal = nullptr;
    if (journal && !journal->start(journalPath)) {
        journal = nullptr;
        emit journalUnavailable();
    }
    m_trash.setJournal(journal);
    emit started(total);
    QList<WorkResult> batch;
    QElapsedTimer clock;
    clock.start();
    End end = End::Completed;
    JobEntry entry;
    for (qint64 index = 0; reader.next(entry); ++index) {
        if (!beforeTarget(index)) {
            end = End::Cancelled;
            break;
        }
        TargetOutcome outcome = m_engine.process(entry, mode);
        WorkResult result{std::move(entry.target), std::move(outcome), std::nullopt};
        const bool stop = result.outcome.reason == Reason::JournalFailed;
        batch.append(std::move(result));
        if (stop) {
            end = End::JournalFailed;
            break;
        }
        if (clock.elapsed() >= kBatchMs || batch.size() >= m_batchLines) {
            // What moved is on disk in the journal before the window says so.
            if (journal && !journal->flush()) {
                send(batch);
                end = End::JournalFailed;
                break;
            }
            send(batch);
            clock.restart();
        }
    }
    if (journal)
        journal->flush();
    send(batch);
    m_trash.setJournal(nullptr);
    emit finished(end);
}

void JobRunner::runRestore(int journalFd) {
    platform::TrashJournalReader reader(journalFd);
    emit started(qint64(reader.count()));
    platform::TrashRestorer restorer;
    QList<WorkResult> batch;
    QElapsedTimer clock;
    clock.start();
    End end = End::Completed;
    platform::TrashedItem item;
    for (qint64 index = 0; reader.previous(item); ++index) {
        if (!beforeTarget(index)) {
            end = End::Cancelled;
            break;
        }
        WorkResult result;
        result.target.path = QString::fromStdString(item.originalPath);
        result.restored = restorer.restore(item);
        batch.append(std::move(result));
        if (clock.elapsed() >= kBatchMs || batch.size() >= m_batchLines) {
            send(batch);
            clock.restart();
        }
    }
    send(batch);
    emit finished(end);
}

} // namespace sweepfold
