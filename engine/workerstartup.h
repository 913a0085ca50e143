#pragma once
// What the worker settles before its window is shown: who it is, where its settings live, and whether
// a job is pending at all.

#include "appidentity.h"
#include "jobfile.h"
#include "jobhandover.h"
#include "settings.h"
#include "uniquefd.h"

#include <QStringList>
#include <memory>

namespace sweepfold {

struct WorkerStartup {
    AppIdentity identity;
    QString settingsFolder; // with a trailing "/"
    std::unique_ptr<SettingsIni> settings;
    WorkerOptions options;
    bool stayOnTop = false;
    // A restore was asked for, a job file was handed to this worker, or Action is exactly "1";
    // otherwise the worker ends without reading any job.
    bool jobPending = false;
    QString languageFile;
    // The job file handed to this worker alone, opened and its name removed, so that no other worker
    // can take it; -1 with handedJobError when it could not be taken.
    UniqueFd handedJob;
    int handedJobError = 0;
};

// programFile is the worker's own file; its folder decides the settings folder by the worker's rule.
WorkerStartup startWorker(const QString& programFile, const QStringList& arguments);

} // namespace sweepfold
