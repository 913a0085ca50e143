#pragma once
// The job's test points (shared/testhooks.h) inside a suite's own process: a suite linked with
// testpoints.cpp in place of the points that do nothing can act at a point, on the job's thread, as
// the point is reached (hold a walk while a click comes, say).

#include <functional>

namespace testpoints {

// Called with each point's name, from whichever thread reaches it; empty: nothing happens.
void onPoint(std::function<void(const char* point)> action);

} // namespace testpoints
