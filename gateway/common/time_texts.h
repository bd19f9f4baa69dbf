#pragma once
// The time text of log lines and Date headers, and the CreateTime of reply
// XML. "Now" is the time of a gateway's clock (Core::time_text).
#include "system/clock.h"
#include "system/local_time.h"

#include <chrono>
#include <memory>
#include <string>

namespace gw {

// "Mon, 25-Dec-2017 9:5:3 GMT": local time, no leading zeros, no zone shift.
std::string time_text(const LocalTime& moment);
// Now, by `clock`.
std::string time_text_now(const std::shared_ptr<const Clock>& clock);

// Unix seconds followed by three millisecond digits, at least 13 digits,
// both taken from one reading of the clock.
std::string create_time_text(std::chrono::system_clock::time_point moment);

} // namespace gw
