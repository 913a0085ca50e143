#pragma once
// Hands a job or a restore to the worker program that ships beside purgedesk: the job is written to a
// file of its own, marked pending in the settings, and the worker started detached with that file.

#include "jobhandover.h"
#include "pathrecognition.h"

#include <QObject>
#include <QString>
#include <functional>

namespace sweepfold {

class SettingsIni;
class TargetStore;

struct LaunchFailure {
    QString unusableTarget; // a row that cannot be written as a job line (nothing was started)
    QString error;          // why the job could not be put in place or the worker not started
    bool failed() const { return !unusableTarget.isEmpty() || !error.isEmpty(); }
};

class WorkerLauncher : public QObject {
    Q_OBJECT
  signals:
    void workerStarted();

  public:
    WorkerLauncher(const QString& programFolder, const QString& settingsFolder, SettingsIni& settings,
                   QObject* parent);

    QString program() const;

    // The rows, rewritten as DELETE ALL does, become the worker's job; the remembered list is the job
    // as well, replaced only once every row has gone in.
    LaunchFailure startJob(const TargetStore& rows, const PathRewrites& rewrites, WorkerOptions options);
    // Gives the Trash job of the journal back; Action stays as it is.
    LaunchFailure startRestore(const QString& journal, bool autoClose);

  private:
    // Marks a job as pending, lets putJobInPlace (when given) write it, and starts the worker; on a
    // failure the pending mark is taken back.
    QString start(WorkerOptions options, const std::function<QString(WorkerOptions&)>& putJobInPlace);

    QString m_programFolder;
    QString m_settingsFolder;
    SettingsIni& m_settings;
};

} // namespace sweepfold
