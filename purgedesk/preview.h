#pragma once
// What LIST ALL and List... show: the job's own dry run of the targets, in the mode DELETE ALL would
// run them and with their paths rewritten as DELETE ALL rewrites them, so that what is shown is what
// the job removes: every file and folder it would remove (a folder's contents with it), and for each
// target what the job would say of it, its refusal or failure with the reason included.

#include "jobhandover.h"
#include "linestore.h"
#include "pathrecognition.h"
#include "resultline.h"
#include "spacetally.h"
#include "targetstore.h"
#include "workerstartup.h"

#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

namespace sweepfold {

class JobSession;

// One target of a preview and what of it the job would remove.
struct PreviewGroup {
    Target target;       // as the job names it (after the rewrites)
    LogLine line;        // what the job would say of it
    SpaceTally space;    // what would go, and the space it frees
    qsizetype first = 0; // its entries in PreviewListing::paths
    qsizetype count = 0;
    bool notFound = false; // a target with a mask that is neither a folder nor a file
};

struct PreviewListing {
    DeletionMode mode = DeletionMode::Trash;
    std::vector<PreviewGroup> groups;
    LineStore paths;              // every entry, in the order of the walk, target after target
    std::vector<bool> unreadable; // a folder whose contents could not be read (they go with it)
    // Once measured (the walk lists paths and leaves the sizes for afterwards): the space each entry
    // frees (its blocks), each group's space, and the total.
    bool measured = false;
    std::vector<quint64> sizes;
    SpaceTally total;
};

// The sizes of a listing, looked up on any thread; false when stop was set before the end.
struct PreviewSizes {
    std::vector<quint64> sizes;
    std::vector<SpaceTally> groups;
    SpaceTally total;
};
bool measurePreview(const PreviewListing& listing, PreviewSizes& sizes,
                    const std::atomic<bool>* stop = nullptr);
void applySizes(PreviewListing& listing, PreviewSizes&& sizes);

class PreviewJob : public QObject {
    Q_OBJECT
  public:
    // error() tells when a target could not be handed to a job at all (as DELETE ALL would refuse it),
    // and after a finished(false) that was no cancel, why the job could not be read.
    PreviewJob(const TargetStore& targets, const PathRewrites& rewrites, DeletionMode mode,
               QObject* parent = nullptr);
    ~PreviewJob() override;

    QString error() const { return m_error; }
    // The program's settings folder, which the job passes over as the dry run then does.
    void setSettingsFolder(const QString& folder) { m_startup.settingsFolder = folder; }
    // Runs the dry run on a thread of its own; finished() follows (also after an error).
    void start();
    // Stops the walk at its next entry; finished(false) follows.
    void cancel();
    // For callers without an event loop: returns once the dry run has ended.
    void wait();
    // Entries found so far, from any thread.
    qint64 found() const { return m_found.load(); }
    // After finished(): everything listed.
    PreviewListing takeListing() { return std::move(m_listing); }

  signals:
    // completed: false when the preview was cancelled.
    void finished(bool completed);

  private:
    WorkerStartup m_startup;
    std::unique_ptr<JobSession> m_session;
    PreviewListing m_listing;
    qsizetype m_groupStart = 0;

    std::atomic<qint64> m_found{0};
    QString m_error;
    std::function<void(const std::string&, const struct stat&, walk::Note)> m_listener;
};

} // namespace sweepfold
