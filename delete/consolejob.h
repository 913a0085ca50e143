#pragma once
// A job run without a window, as cron, a systemd timer or a script runs it: one line per target on
// standard output in the window's words (coloured only on a terminal), a summary line, and an exit
// status. A dry run lists every file and folder the job would remove, with counts and sizes, and
// removes nothing.

#include "jobhandover.h"

#include <QString>
#include <QStringList>

namespace sweepfold {

// programFile: the worker's own file; arguments: its words (with --no-window or --dry-run).
int runWithoutWindow(const QString& programFile, const QStringList& arguments);

// Whether the words ask for a run without a window.
bool runsWithoutWindow(const QStringList& arguments);

} // namespace sweepfold
