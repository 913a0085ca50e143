#include "preview.h"
#include "jobsession.h"
#include "translator.h"

namespace sweepfold {

PreviewJob::PreviewJob(const TargetStore& targets, const PathRewrites& rewrites, DeletionMode mode,
                       QObject* parent)
    : QObject(parent) {
    m_startup.options.dryRun = true;
    m_startup.options.mode = mode;
    m_listing.mode = mode;
    QByteArray job;
    {
        // Encoded exactly as DELETE ALL encodes the job, and read back as the worker reads it.
        JobFileWriter writer(&job);
        if (QString unusable; !addJobTargets(writer, targets, rewrites, &unusable))
            m_error =
                translate("This target cannot be handed to the worker:") + QStringLiteral("\r\r") + unusable;
    }
    m_session = std::make_unique<JobSession>(m_startup);
    m_session->setJobBytes(std::move(job));
    m_listener = [this](const std::string& path, const struct stat& st, walk::Note note) {
        m_listing.paths.append(std::string_view(path));
        m_listing.sizes.push_back(quint64(st.st_blocks) * 512);
        m_listing.unreadable.push_back(note == walk::Note::Unreadable);
        m_listing.total.add(st);
        m_pendingSpace.add(st);
        m_found.fetch_add(1, std::memory_order_relaxed);
    };
    m_session->setDryRun(&m_listener);
    // Each target's result comes right after what it listed: the entries before it are its own.
    m_session->setBatchLines(1);
    connect(
        m_session.get(), &JobSession::batchReady, this,
        [this](const QList<WorkResult>& results) {
            for (const WorkResult& r : results) {
                PreviewGroup group;
                group.target = r.target;
                group.line = resultLine(r.target, r.outcome);
                group.space = std::exchange(m_pendingSpace, SpaceTally());
                group.first = m_groupStart;
                group.count = m_listing.paths.size() - m_groupStart;
                group.notFound = r.outcome.kind == OutcomeKind::NotFound && !r.target.mask.isEmpty();
                m_groupStart = m_listing.paths.size();
                m_listing.groups.push_back(std::move(group));
            }
            m_session->batchShown();
        },
        Qt::DirectConnection);
    connect(
        m_session.get(), &JobSession::finished, this,
        [this](JobSession::End end) { emit finished(end == JobSession::End::Completed); },
        Qt::DirectConnection);
}

PreviewJob::~PreviewJob() {
    cancel();
    m_session.reset();
}

void PreviewJob::start() {
    if (!m_error.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { emit finished(false); }, Qt::QueuedConnection);
        return;
    }
    m_session->open();
    m_session->start();
}

void PreviewJob::cancel() {
    if (m_session)
        m_session->interrupt();
}

void PreviewJob::wait() {
    m_session->wait();
}

} // namespace sweepfold
