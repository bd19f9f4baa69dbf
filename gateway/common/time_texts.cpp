#include "common/time_texts.h"

#include "system/clock.h"

namespace gw {

std::string time_text(const LocalTime& m) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string out;
    out.reserve(32);
    out += days[(m.weekday % 7 + 7) % 7];
    out += ", ";
    out += std::to_string(m.day);
    out += '-';
    out += months[((m.month - 1) % 12 + 12) % 12];
    out += '-';
    out += std::to_string(m.year);
    out += ' ';
    out += std::to_string(m.hour);
    out += ':';
    out += std::to_string(m.minute);
    out += ':';
    out += std::to_string(m.second);
    out += " GMT";
    return out;
}

std::string time_text_now(const std::shared_ptr<const Clock>& clock) {
    const auto now = clock->now();
    // One request writes the same second several times: the reading and
    // its text are kept per thread for as long as the second lasts. The
    // cache holds the clock itself, so a new clock is never taken for it.
    struct Last {
        std::shared_ptr<const Clock> clock;
        long long second = 0;
        std::string text;
    };
    thread_local Last last;
    const long long second = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    if (last.clock == clock && last.second == second && !last.text.empty()) return last.text;
    last.text = time_text(clock->local_time(now));
    last.clock = clock;
    last.second = second;
    return last.text;
}

std::string create_time_text(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(moment.time_since_epoch()).count();
    long long seconds = ms / 1000;
    long long millis = ms % 1000;
    if (millis < 0) {  // before 1970: keep the digits in 0..999
        millis += 1000;
        --seconds;
    }
    std::string millis_text = std::to_string(millis);
    std::string out = std::to_string(seconds) + std::string(3 - millis_text.size(), '0') + millis_text;
    if (out.size() < 13) out.append(13 - out.size(), '0');
    return out;
}


} // namespace gw
