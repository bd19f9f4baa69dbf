#include "system/clock.h"

namespace gw {
namespace {

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    LocalTime local_time(std::chrono::system_clock::time_point moment) const override {
        return local_time_of(moment);
    }
};

} // namespace

std::shared_ptr<const Clock> system_time_source() {
    // Never destroyed: a worker may read the time while the program ends.
    static const auto* clock = new std::shared_ptr<const Clock>(std::make_shared<SystemClock>());
    return *clock;
}

} // namespace gw
