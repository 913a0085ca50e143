#pragma once
// Points of a job at which a test copy of the worker can be stopped by force, to prove that no moment
// of a job costs the undo, or made to do what no job may, to prove that the kernel holds the worker to
// its job. The programs that ship do nothing there: only the worker the test suites build for
// themselves (tests/support/testhooks.cpp, never installed or packaged) acts on them, as the
// environment of the test asks.

namespace sweepfold::testhooks {

// The job has reached point (a name such as "after-journal-line").
void reached(const char* point);

// A path the job is to take for its target number index (from 0) in place of the one it names, or
// null: the job then tries to remove a file outside its targets.
const char* strayTargetAt(long long index);

// Whether the job is to run without the kernel's confinement, so that a test can compare a job's
// results with and without it.
bool leaveUnconfined();

} // namespace sweepfold::testhooks
