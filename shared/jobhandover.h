#pragma once
// How a job crosses from the main program to the worker, in one place: the files in the settings folder
// (delete.txt, the job files handed to single workers, the Trash job's journal), the flag Action in
// settings.ini, and the worker's command-line words.

#include <QString>
#include <QStringList>

namespace sweepfold {

class SettingsIni;

// How a job deletes: into the Trash (the default) or permanently.
enum class DeletionMode { Trash, Permanent };

// delete.txt: the list remembered for the next start, and the job of a worker started by hand.
QString rememberedJobPath(const QString& settingsFolder);
// The history of Trash jobs: one journal per job (ending in "/"), for Restore All and File > Restore
// Last Trash Job.
QString trashJobFolder(const QString& settingsFolder);
// Where the journal of the last Trash job was kept before there was a history; such a journal joins
// the history (migrateLegacyTrashJournal).
QString legacyTrashJournalPath(const QString& settingsFolder);
// Moves a journal kept in the old place into the history, named by its time, so that it can still
// be given back.
void migrateLegacyTrashJournal(const QString& settingsFolder);

// Removes what runs of the programs that were stopped by force left in the settings folder: job
// files that no worker took, half-written files, and journals of the old place still being written.
// Only files of this user that the programs make, and only once their writer is gone.
void clearLeftovers(const QString& settingsFolder);
// The folder of job files handed to single workers (ending in "/").
QString handedJobFolder(const QString& settingsFolder);

// A fresh path for a job file of its own in handedJobFolder, which is made, private to the user, when
// missing; empty, with the reason in error, when there can be none.
QString newHandedJobPath(const QString& settingsFolder, QString* error);
// Opens a job file handed to this worker alone and removes its name, so that no other process can
// take the job: it must be a regular file of this user that nobody else may write. Returns the open
// descriptor, or -1 with errno set (EPERM when the file is not such a file).
int takeHandedJobFile(const QString& path);

// Action in settings.ini: whether delete.txt is a job still to run. A worker started by hand runs
// delete.txt only while it is pending; every worker marks it completed when its job has ended.
bool isJobPending(const SettingsIni& settings);
// Throw SettingsWriteError when settings.ini cannot be written.
void markJobPending(SettingsIni& settings);
void markJobCompleted(SettingsIni& settings);

// What a run without a window ends with, for both programs: the one table that --help, README and the
// manual page spell out. A restore's statuses mean the same of its items.
enum ExitStatus {
    kExitDone = 0,            // every target done (a target that is not there counts as done)
    kExitSomeFailed = 1,      // some target could not be deleted, whole or in part
    kExitNoJob = 2,           // nothing ran: the file could not be read or held no target, a Trash job
                              // could not be journaled, or the command line was wrong; for a restore:
                              // nothing to restore
    kExitStopped = 3,         // stopped by SIGTERM, SIGINT or SIGHUP, a closed output, or a journal that
                              // could no longer be written
    kExitAlreadyRunning = 4,  // another run of the same file was under way: this one did nothing
    kExitTrashJobRunning = 5, // a restore met a newer Trash job still running: nothing given back
};

struct WorkerOptions {
    bool autoClose = false;
    DeletionMode mode = DeletionMode::Trash;
    bool restore = false;       // gives back a Trash job from its journal (never runs a deletion)
    bool noWindow = false;      // the job's lines on standard output (cron, systemd timers, scripts)
    bool dryRun = false;        // says what the job would remove, and removes nothing (without a window)
    bool nullSeparated = false; // a dry run's paths each end with NUL (names may hold line breaks)
    bool json = false;          // without a window: JSON Lines on standard output instead of text
    // The job file handed to this worker alone; empty for a worker started by hand, which runs
    // delete.txt when Action says a job is pending.
    QString jobFile;
    // With restore: the journal of the job to give back; empty: the newest job with items in the Trash.
    QString journal;
    // The entries the job is expected to remove, where the main program counted them before (the
    // permanent question): the worker's window then shows a share and the time left ("--items=N").
    qulonglong expectedItems = 0;
    // Targets of the run that could not be handed over at all (said by the main program before): they
    // count as failed ("--refused=N").
    qulonglong refusedTargets = 0;
};
// The worker's command line and back. Each argument is compared whole and case-sensitively;
// "--job=FILE" names the job file, "--journal=FILE" the journal to restore, "--items=N" the entries
// expected, "--refused=N" the targets refused before; anything else is ignored.
QStringList workerArguments(const WorkerOptions& options);
WorkerOptions parseWorkerArguments(const QStringList& arguments);

// Whether a window can be shown at all: an X or Wayland display, or a Qt platform chosen by hand.
// Without one both programs run their job without a window.
bool hasDisplay();

} // namespace sweepfold
