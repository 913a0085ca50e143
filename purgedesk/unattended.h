#pragma once
// A file named on the command line, run without a window (cron, a systemd timer, a script, or
// --dry-run): its targets are loaded as the window loads them and handed, in a job file of their own,
// to the worker, which runs them without a window and whose exit status is purgedesk's.

#include "commandline.h"

namespace sweepfold {

// Returns only when the worker could not be started: the exit status then.
int runUnattended(const CommandLine& line, const QString& programFile);
// --restore-last: the worker gives back the newest Trash job; returns only when it could not start.
int restoreLastUnattended(const QString& programFile, bool json = false);
// --trash-jobs: one line (or with json, one "job" record) per Trash job that can be given back, newest
// first. Returns the exit status.
int listTrashJobsUnattended(const QString& programFile, bool json = false);

} // namespace sweepfold
