// The test copy of the worker's points (shared/testhooks.h), linked into it in place of the ones that
// do nothing. SWEEPFOLD_KILL_AT=POINT:N kills the process with SIGKILL the Nth time it reaches POINT.
#include "testhooks.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sweepfold::testhooks {

void reached(const char* point) {
    static const std::string killAt = [] {
        const char* v = std::getenv("SWEEPFOLD_KILL_AT");
        return std::string(v ? v : "");
    }();
    static long seen = 0;
    if (killAt.empty())
        return;
    const std::size_t colon = killAt.rfind(':');
    if (killAt.compare(0, colon, point) != 0)
        return;
    if (++seen == std::atol(killAt.c_str() + colon + 1))
        ::kill(::getpid(), SIGKILL);
}

} // namespace sweepfold::testhooks
