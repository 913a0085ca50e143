#include "backgroundwork.h"

namespace sweepfold {

BackgroundWork::BackgroundWork(QObject* parent, std::function<void()> then)
    : QObject(parent), m_then(std::move(then)) {}

void BackgroundWork::start(QObject* parent, std::function<void()> work, std::function<void()> then) {
    auto* self = new BackgroundWork(parent, std::move(then));
    self->m_thread.reset(QThread::create(std::move(work)));
    // Queued to this object's thread: the continuation never runs on the worker thread.
    connect(self->m_thread.get(), &QThread::finished, self, [self] {
        self->m_thread->wait();
        if (self->m_then)
            self->m_then();
        self->deleteLater();
    });
    self->m_thread->start();
}

BackgroundWork::~BackgroundWork() {
    if (m_thread)
        m_thread->wait();
}

} // namespace sweepfold
