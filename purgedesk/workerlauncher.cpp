#include "workerlauncher.h"

#include "jobfile.h"
#include "settings.h"
#include "settingskeys.h"
#include "targetstore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace sweepfold {

WorkerLauncher::WorkerLauncher(const QString& programFolder, const QString& settingsFolder,
                               SettingsIni& settings, QObject* parent)
    : QObject(parent), m_programFolder(programFolder), m_settingsFolder(settingsFolder),
      m_settings(settings) {}

QString WorkerLauncher::program() const {
    return m_programFolder + QStringLiteral("/delete");
}

LaunchFailure WorkerLauncher::startJob(const TargetStore& rows, const PathRewrites& rewrites,
                                       WorkerOptions options) {
    // Written beside the old job file as it is made, so a long list is never copied; the old file is
    // replaced only once every row has gone in.
    JobFileWriter job(rememberedJobPath(m_settingsFolder));
    if (QString unusable; !addJobTargets(job, rows, rewrites, &unusable))
        return {unusable, {}};
    // The job goes to its worker alone, in a file of its own named on the worker's command line.
    return {{}, start(options, [this, &job](WorkerOptions& o) {
                QString error;
                o.jobFile = newHandedJobPath(m_settingsFolder, &error);
                return error.isEmpty() ? job.commit(o.jobFile) : error;
            })};
}

LaunchFailure WorkerLauncher::startRestore(const QString& journal, bool autoClose) {
    WorkerOptions options;
    options.autoClose = autoClose;
    options.restore = true;
    options.journal = journal;
    return {{}, start(options, {})};
}

QString WorkerLauncher::start(WorkerOptions options,
                              const std::function<QString(WorkerOptions&)>& putJobInPlace) {
    const QString actionBefore = m_settings.read(setting::Action);
    const bool hadAction = m_settings.exists(setting::Action);
    // A restore is asked for by its word alone: Action says whether delete.txt is a job still to run,
    // and a restore leaves that as it is.
    try {
        if (!options.restore)
            markJobPending(m_settings);
    } catch (const SettingsWriteError& e) {
        return e.message();
    }
    // No job runs, so none is pending: Action says what it said before (a missing key and "0" both
    // mean that no job is pending), or a worker started by hand would run the old delete.txt.
    const auto takeBackMark = [&] {
        try {
            if (hadAction && !options.restore)
                m_settings.write(setting::Action, actionBefore);
            else if (!options.restore)
                markJobCompleted(m_settings);
        } catch (const SettingsWriteError&) {
        }
    };
    if (putJobInPlace)
        if (const QString error = putJobInPlace(options); !error.isEmpty()) {
            takeBackMark();
            return error;
        }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Detached: not waited for, and no zombie is left when it ends.
    QProcess worker;
    worker.setProgram(program());
    worker.setArguments(workerArguments(options));
    worker.setWorkingDirectory(QDir::currentPath());
    const bool started = worker.startDetached();
    QApplication::restoreOverrideCursor();
    if (started) {
        emit workerStarted();
        return {};
    }
    if (!options.jobFile.isEmpty())
        QFile::remove(options.jobFile);
    takeBackMark();
    return QStringLiteral("%1: %2").arg(program(), worker.errorString());
}

} // namespace sweepfold
