#include "stopsignals.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sweepfold::platform {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
int g_event = -1;

void notify() {
    const std::uint64_t one = 1;
    if (g_event >= 0) [[maybe_unused]]
        const ssize_t n = ::write(g_event, &one, sizeof one);
}

extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    g_signal.store(signal);
    g_stop.store(true);
    notify();
    errno = saved;
}

} // namespace

int installStopSignals() {
    static const int event = [] {
        g_event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // The first signal asks for a stop; a second one meets the default action and ends the
        // process, for whoever will not wait.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        for (const int s : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(s, &action, nullptr);
        ::signal(SIGPIPE, SIG_IGN);
        return g_event;
    }();
    return event;
}

const std::atomic<bool>& stopRequested() {
    return g_stop;
}

int stopSignal() {
    return g_signal.load();
}

void requestStop() {
    g_stop.store(true);
    notify();
}

} // namespace sweepfold::platform
