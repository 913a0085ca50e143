// The test copy of the worker's points (shared/testhooks.h), linked into it in place of the ones that
// do nothing. SWEEPFOLD_KILL_AT=POINT:N kills the process with SIGKILL the Nth time it reaches POINT;
// SWEEPFOLD_SIGNAL_AT=POINT:N:SIGNAL sends it SIGNAL (a number) instead, as systemd or a terminal would.
// SWEEPFOLD_STRAY_TARGET=N:PATH makes the job take PATH for its target N (from 0); SWEEPFOLD_UNCONFINED=1
// runs it without the kernel's confinement.
#include "testhooks.h"
#include "stopsignals.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace sweepfold::testhooks {

namespace {

// "POINT:N[:SIGNAL]" of the variable: the signal to send the Nth time point is reached, or 0.
int signalFor(const char* variable, const char* point, long& seen, int defaultSignal) {
    const char* v = std::getenv(variable);
    if (!v)
        return 0;
    const std::string wanted(v);
    const std::size_t colon = wanted.find(':');
    if (wanted.compare(0, colon, point) != 0)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(wanted.c_str() + colon + 1, &end, 10);
    if (++seen != n)
        return 0;
    return *end == ':' ? std::atoi(end + 1) : defaultSignal;
}

} // namespace

void reached(const char* point) {
    static long killSeen = 0, signalSeen = 0;
    if (const int s = signalFor("SWEEPFOLD_KILL_AT", point, killSeen, SIGKILL))
        ::kill(::getpid(), s);
    if (const int s = signalFor("SWEEPFOLD_SIGNAL_AT", point, signalSeen, SIGTERM)) {
        ::kill(::getpid(), s);
        // The kernel may hand the signal to another thread, which a busy machine runs later: the point
        // stands for "the signal came here", so it waits until the handler has run (at most a second).
        for (int i = 0; i < 1000 && !platform::stopRequested().load(); ++i)
            ::usleep(1000);
    }
}

const char* strayTargetAt(long long index) {
    const char* v = std::getenv("SWEEPFOLD_STRAY_TARGET");
    if (!v)
        return nullptr;
    char* end = nullptr;
    const long long wanted = std::strtoll(v, &end, 10);
    return (*end == ':' && wanted == index) ? end + 1 : nullptr;
}

bool leaveUnconfined() {
    const char* v = std::getenv("SWEEPFOLD_UNCONFINED");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace sweepfold::testhooks
