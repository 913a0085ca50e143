#pragma once
// Work that would keep the window from painting (a walk of a large tree, a count of the Trash) runs
// on a thread of its own; what comes after it runs on the window's thread once it is done, by a
// queued signal. There is no nested event loop: nothing the user does meanwhile runs inside the
// caller's stack, and the caller returns at once.

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>

namespace sweepfold {

class BackgroundWork : public QObject {
    Q_OBJECT
  public:
    // Starts work at once; then runs on the thread of parent once work is done, and the object
    // deletes itself after it. Destroyed with parent before then, it waits for work and skips then.
    static void start(QObject* parent, std::function<void()> work, std::function<void()> then);
    ~BackgroundWork() override;

  private:
    BackgroundWork(QObject* parent, std::function<void()> then);
    std::unique_ptr<QThread> m_thread;
    std::function<void()> m_then;
};

} // namespace sweepfold
