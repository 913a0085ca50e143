/*
 * Runs a deletion job dry, from memory, and collects what it would remove. The constructor encodes
 * the targets into a byte buffer for a JobSession and sets a listener that appends each path
 * found; each result then closes a group over the entries appended since the one before. start()
 * opens and runs the session, and finished() reports its end or an error. Sizes come later:
 * measurePreview looks them up from a complete listing, and applySizes moves them into it.
 */
#include "preview.h"
#include "jobsession.h"
#include "translator.h"

#include <sys/stat.h>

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
        // Without a list for skipped rows, addJobTargets stops at the first target it cannot hand
        // over. The error set here keeps start() from running the session.
        if (QString unusable; !addJobTargets(writer, targets, rewrites, &unusable))
            m_error =
                translate("This target cannot be handed to the worker:") + QStringLiteral("\r\r") + unusable;
    }
    m_session = std::make_unique<JobSession>(m_startup);
    m_session->setJobBytes(std::move(job));
    m_listener = [this](const std::string& path, const struct stat&, walk::Note note) {
        // paths and unreadable grow together, so one index names the same entry in both. The
        // counter may be relaxed because it publishes no other data.
        m_listing.paths.append(std::string_view(path));
        m_listing.unreadable.push_back(note == walk::Note::Unreadable);
        m_found.fetch_add(1, std::memory_order_relaxed);
    };
    m_session->setDryRun(&m_listener);
    // The list shows as soon as the walk is done; it measures its entries afterwards.
    m_session->setReportKindsOnly(true);
    // Each target's result comes right after what it listed: the entries before it are its own.
    m_session->setBatchLines(1);
    // Connected directly, the handler runs within the emit. A queued call could come after entries
    // of the next target had been appended, and would count them in the wrong group.
    connect(
        m_session.get(), &JobSession::batchReady, this,
        [this](const QList<WorkResult>& results) {
            for (const WorkResult& r : results) {
                PreviewGroup group;
                group.target = r.target;
                group.line = resultLine(r.target, r.outcome);
                group.first = m_groupStart;
                // If the first target lists 3 entries and the second none, the groups are first 0,
                // count 3 and first 3, count 0.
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
    // The session goes first, by hand: m_listing and m_listener are declared after it and would
    // otherwise be destroyed before it, while it could still call the listener.
    cancel();
    m_session.reset();
}

void PreviewJob::start() {
    if (!m_error.isEmpty()) {
        // Queued, so that finished() never arrives inside the call to start().
        QMetaObject::invokeMethod(
            this, [this] { emit finished(false); }, Qt::QueuedConnection);
        return;
    }
    // The job in memory could not be read back (error() says why): nothing to list.
    if (!m_session->open()) {
        m_error = m_session->openError();
        QMetaObject::invokeMethod(
            this, [this] { emit finished(false); }, Qt::QueuedConnection);
        return;
    }
    m_session->start();
}

void PreviewJob::cancel() {
    if (m_session)
        m_session->interrupt();
}

void PreviewJob::wait() {
    m_session->wait();
}

// Sizes and tallies match the listing by index. After a stop, out is only partly filled and must
// not be applied.
bool measurePreview(const PreviewListing& listing, PreviewSizes& out, const std::atomic<bool>* stop) {
    out.sizes.assign(std::size_t(listing.paths.size()), 0);
    out.groups.assign(listing.groups.size(), SpaceTally());
    out.total = SpaceTally();
    std::string path;
    for (std::size_t g = 0; g < listing.groups.size(); ++g) {
        const PreviewGroup& group = listing.groups[g];
        for (qsizetype i = group.first; i < group.first + group.count; ++i) {
            if (stop && stop->load(std::memory_order_relaxed))
                return false;
            path.assign(listing.paths.bytesAt(i));
            struct stat st {};
            // An entry that can no longer be looked up keeps size 0 and stays out of the tallies.
            // lstat measures a link itself, not what it points to.
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            // st_blocks counts units of 512 bytes, whatever the file system's block size: 8 of
            // them are 4096 bytes.
            out.sizes[std::size_t(i)] = quint64(st.st_blocks) * 512;
            out.groups[g].add(st);
            out.total.add(st);
        }
    }
    return true;
}

// sizes must come from this same listing, since nothing but the index ties a size to its entry.
void applySizes(PreviewListing& listing, PreviewSizes&& sizes) {
    listing.sizes = std::move(sizes.sizes);
    for (std::size_t g = 0; g < listing.groups.size() && g < sizes.groups.size(); ++g)
        listing.groups[g].space = std::move(sizes.groups[g]);
    listing.total = std::move(sizes.total);
    listing.measured = true;
}

} // namespace sweepfold
