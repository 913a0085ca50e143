/*
 * Walks a copy of the targets on a thread of its own and gathers their lines in one store. walk()
 * ends with one of canceled(), failed() or finished(); after targetNotFound() it blocks on a
 * semaphore until resume() or cancel() releases it.
 */
#include "previewrunner.h"
#include "preview.h"

namespace sweepfold {

PreviewRunner::PreviewRunner(TargetStore targets, QObject* parent)
    : QObject(parent), m_targets(std::move(targets)) {}

PreviewRunner::~PreviewRunner() {
    // Cancelling first also wakes a walk that waits for resume(); join() alone would wait for it
    // forever.
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void PreviewRunner::start() {
    m_thread = std::thread([this] { walk(); });
}

void PreviewRunner::resume() {
    m_resume.release();
}

void PreviewRunner::cancel() {
    m_cancel = true;
    // A walk waiting for resume() learns of it at once.
    m_resume.release();
}

void PreviewRunner::walk() {
    // Signals leave this thread queued: the receivers live on the window's thread.
    for (qsizetype row = 0; row < m_targets.size(); ++row) {
        const Target t = m_targets.at(row);
        PreviewResult result = previewTarget(t.path, t.mask, &m_cancel, &m_found);
        // Checked before the result is used, so that a cancelled walk reports neither an error nor
        // a missing target.
        if (m_cancel) {
            emit canceled();
            return;
        }
        if (result.kind == PreviewResult::Kind::Error) {
            emit failed(result.error);
            return;
        }
        if (result.kind == PreviewResult::Kind::NotFound) {
            emit targetNotFound(t.path);
            m_resume.acquire();
            if (m_cancel) {
                emit canceled();
                return;
            }
            continue;
        }
        m_lines.append(std::move(result.lines));
    }
    emit finished();
}

} // namespace sweepfold
