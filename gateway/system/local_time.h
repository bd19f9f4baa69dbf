#pragma once
// The wall-clock reading of a moment where the program runs.
#include <chrono>

namespace gw {

struct LocalTime {
    int year, month, day;          // month 1..12
    int weekday;                   // 0 = Sunday
    int hour, minute, second;
};

LocalTime local_time_of(std::chrono::system_clock::time_point moment);

} // namespace gw
