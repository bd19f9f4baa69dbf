/*
 * Builds one log entry: the bracketed time and a CRLF, then the local text, then the given closing
 * breaks.
 */
#include "common/log_entry.h"


namespace gw {

std::string log_entry_at(std::string_view time, std::string_view local_text, std::string_view end) {
    std::string entry;
    entry.reserve(time.size() + local_text.size() + end.size() + 3);
    entry += '[';
    entry += time;
    entry += "]\r\n";
    entry += local_text;
    entry += end;
    return entry;
}

} // namespace gw
