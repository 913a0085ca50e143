#pragma once
// Stopping a job from outside: SIGTERM (systemd stopping a timer's unit), SIGINT (Ctrl+C) and SIGHUP
// (the terminal went away) ask the running job to stop at its next item, as Cancel does in the
// window, so that it reports what it did and puts its journal on disk before the process ends. A
// second such signal ends the process at once. SIGPIPE is ignored: a write to a closed pipe then
// fails with EPIPE, and the program says so, instead of ending without a word.

#include <atomic>

namespace sweepfold::platform {

// Installs the handlers (once). Returns a descriptor that becomes readable when a stop is asked for,
// for an event loop's notifier; -1 when none could be made (the flag still works).
int installStopSignals();
// Set by the handlers, and by requestStop(); the job looks at it before every item.
const std::atomic<bool>& stopRequested();
// The signal that asked for the stop; 0 when it was requestStop() or nothing.
int stopSignal();
// Asks for the same stop from within the program (its output was closed).
void requestStop();

} // namespace sweepfold::platform
