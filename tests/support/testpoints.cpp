#include "testpoints.h"
#include "testhooks.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::function<void(const char*)> g_action;
} // namespace

namespace testpoints {

void onPoint(std::function<void(const char* point)> action) {
    const std::lock_guard lock(g_mutex);
    g_action = std::move(action);
}

} // namespace testpoints

namespace sweepfold::testhooks {

void reached(const char* point) {
    std::function<void(const char*)> action;
    {
        const std::lock_guard lock(g_mutex);
        action = g_action;
    }
    if (action)
        action(point);
}

const char* strayTargetAt(long long) {
    return nullptr;
}

bool leaveUnconfined() {
    return false;
}

} // namespace sweepfold::testhooks
