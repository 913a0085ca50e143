#pragma once
// Points of a job at which a test copy of the worker can be stopped by force, to prove that no moment
// of a job costs the undo, or made to do what no job may, to prove that the kernel holds the worker to
// its job. The programs that ship do nothing there: only the worker the test suites build for
// themselves (tests/support/testhooks.cpp, never installed or packaged) acts on them, as the
// environment of the test asks.

namespace sweepfold::testhooks {

// The job has reached point (a name such as "after-journal-line").
void reached(const char* point);

} // namespace sweepfold::testhooks
