#pragma once
// The walk behind LIST ALL and List Selected, on a thread of its own. It reports by signals; the main
// window only shows what it reports, and stays free to paint and to be closed while it walks.

#include "linestore.h"
#include "targetstore.h"

#include <QObject>
#include <QSemaphore>
#include <atomic>
#include <thread>

namespace sweepfold {

class PreviewRunner : public QObject {
    Q_OBJECT
  public:
    // The runner walks its own copy of the targets: whatever reaches the list meanwhile cannot pull
    // rows away from under it.
    explicit PreviewRunner(TargetStore targets, QObject* parent = nullptr);
    // Cancels a walk still going and waits for its thread.
    ~PreviewRunner() override;

    void start();
    // After targetNotFound: go on with the next target.
    void resume();
    // Ends the walk soon; canceled() follows.
    void cancel();

    // Files and folders found so far, readable from any thread.
    qint64 found() const { return m_found.load(); }
    // After finished(): every line, in the order of the targets.
    LineStore takeLines() { return std::move(m_lines); }

  signals:
    // A target with a mask that is neither a folder nor a file. The walk waits until resume().
    void targetNotFound(const QString& path);
    // The walk stopped: error says why.
    void failed(const QString& error);
    void canceled();
    void finished();

  private:
    void walk();

    const TargetStore m_targets;
    LineStore m_lines;
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_found{0};
    QSemaphore m_resume;
    std::thread m_thread;
};

} // namespace sweepfold
