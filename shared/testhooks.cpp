/*
 * Answers each hook neutrally: null keeps the job's named target, false its confinement.
 */
#include "testhooks.h"

namespace sweepfold::testhooks {

void reached(const char*) {}

const char* strayTargetAt(long long) {
    return nullptr;
}

bool leaveUnconfined() {
    return false;
}

} // namespace sweepfold::testhooks
