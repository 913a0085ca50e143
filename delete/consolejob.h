#pragma once
// A job run without a window, as cron, a systemd timer or a script runs it: one line per target on
// standard output in the window's words (coloured only on a terminal), a summary line, and an exit
// status. A dry run lists every file and folder the job would remove, with counts and sizes, and
// removes nothing.

#include <QString>
#include <QStringList>

namespace sweepfold {

// What a run without a window ends with; a restore's statuses mean the same of its items.
enum ExitStatus {
    kExitDone = 0,       // every target done (a target that is not there counts as done)
    kExitSomeFailed = 1, // some target could not be deleted, whole or in part
    kExitNoJob = 2,      // the job could not be read, there was none, or a Trash job could not be
                         // journaled (nothing was touched); for a restore: nothing to restore
    kExitStopped = 3,    // stopped by SIGTERM, SIGINT or SIGHUP, or because the output was closed
};

// programFile: the worker's own file; arguments: its words (with --no-window or --dry-run).
int runWithoutWindow(const QString& programFile, const QStringList& arguments);

// Whether the words ask for a run without a window.
bool runsWithoutWindow(const QStringList& arguments);

} // namespace sweepfold
