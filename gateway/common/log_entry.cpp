#include "common/log_entry.h"

#include "common/log_sink.h"
#include "common/time_texts.h"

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

std::string log_entry(std::string_view local_text, std::string_view end) {
    return log_entry_at(time_text(), local_text, end);
}

void log_event(std::string_view local_text) {
    append_log(log_entry(local_text));
}

} // namespace gw
