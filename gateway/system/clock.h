#pragma once
// The clock a gateway reads its time from: the system's, unless its core
// is given another (tests fix the time to compare time texts byte for byte).
#include "system/local_time.h"

#include <chrono>
#include <memory>

namespace gw {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    // The wall-clock reading of `moment` where the program runs.
    virtual LocalTime local_time(std::chrono::system_clock::time_point moment) const = 0;
};

// The system's clock; one object for the whole program.
std::shared_ptr<const Clock> system_time_source();

} // namespace gw
