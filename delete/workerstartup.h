#pragma once
// What the worker settles before its window is shown: who it is, where its settings live, and whether
// a job is pending at all.

#include "appidentity.h"
#include "settings.h"

#include <memory>

namespace sweepfold {

struct WorkerStartup {
    AppIdentity identity;
    QString settingsFolder; // with a trailing "/"
    std::unique_ptr<SettingsIni> settings;
    bool stayOnTop = false;
    bool jobPending = false; // Action is exactly "1"; otherwise the worker ends without reading the job
    QString languageFile;
};

// programFile is the worker's own file; its folder decides the settings folder by the worker's rule.
WorkerStartup startWorker(const QString& programFile);

} // namespace sweepfold
