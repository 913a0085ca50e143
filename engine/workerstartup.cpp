#include "workerstartup.h"
#include "trashjournal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace sweepfold {

WorkerStartup startWorker(const QString& programFile, const QStringList& arguments) {
    WorkerStartup s;
    s.identity = ownAppIdentity();
    s.settingsFolder =
        resolveSettingsFolder(QFileInfo(programFile).absolutePath(), s.identity.company, s.identity.product);
    s.settings = std::make_unique<SettingsIni>(s.settingsFolder + QLatin1String(kSettingsFileName));
    s.options = parseWorkerArguments(arguments);
    s.stayOnTop = s.settings->read(setting::StayOnTop) == 1;
    clearLeftovers(s.settingsFolder);
    migrateLegacyTrashJournal(s.settingsFolder);
    // A Trash job stopped by force may have left info files the disk never got: written again now, so
    // that trash tools list the Trash whole.
    platform::repairStoppedTrashJobs(QFile::encodeName(trashJobFolder(s.settingsFolder)).toStdString());
    // A restore is asked for by itself, and never runs a deletion. A job handed over in a file of its
    // own is pending by itself: Action is one flag for every worker, and another worker that completed
    // meanwhile may have cleared it.
    if (s.options.restore) {
        s.jobPending = true;
    } else if (!s.options.jobFile.isEmpty()) {
        s.jobPending = true;
        s.handedJob.reset(takeHandedJobFile(s.options.jobFile));
        if (!s.handedJob.isValid())
            s.handedJobError = errno;
    } else {
        s.jobPending = isJobPending(*s.settings);
    }
    if (s.jobPending)
        s.languageFile = s.settings->read(setting::LanguageFile);
    return s;
}

} // namespace sweepfold
