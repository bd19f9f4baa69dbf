#include "system/clock.h"

#include <mutex>

namespace gw {
namespace {

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    LocalTime local_time(std::chrono::system_clock::time_point moment) const override {
        return local_time_of(moment);
    }
};

std::mutex g_mutex;

std::shared_ptr<const Clock>& installed() {
    // Never destroyed: a worker may read the time while the program ends.
    static auto* clock = new std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
    return *clock;
}

} // namespace

void set_clock(std::shared_ptr<const Clock> clock) {
    if (!clock) clock = std::make_shared<SystemClock>();
    std::lock_guard lock(g_mutex);
    installed() = std::move(clock);
}

std::shared_ptr<const Clock> current_clock() {
    std::lock_guard lock(g_mutex);
    return installed();
}

} // namespace gw
