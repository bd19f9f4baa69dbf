/*
 * Converts a system_clock moment to local calendar fields with localtime_s.
 */
#include "system/local_time.h"

#include <ctime>

namespace gw {

LocalTime local_time_of(std::chrono::system_clock::time_point moment) {
    std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm tm{};
    localtime_s(&tm, &t);
    // tm counts years from 1900 and months from 0.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

} // namespace gw
