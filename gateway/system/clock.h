#pragma once
// The clock the program reads its time from: the system's, unless the host
// installs another (tests fix the time to compare time texts byte for byte).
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

// Null puts the system clock back. Any thread.
void set_clock(std::shared_ptr<const Clock> clock);
// Never null.
std::shared_ptr<const Clock> current_clock();

} // namespace gw
