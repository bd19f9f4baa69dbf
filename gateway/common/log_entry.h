#pragma once
// One entry of the message log: "[<time text>]\r\n", the entry's local text,
// and the line breaks that close it. Every log line is built here, so the
// head of an entry is written in one place.
#include <string>
#include <string_view>

namespace gw {

// Most entries close with one blank line; a logged request with two.
inline constexpr std::string_view kEntryEnd = "\r\n\r\n";
inline constexpr std::string_view kRequestEntryEnd = "\r\n\r\n\r\n";

std::string log_entry_at(std::string_view time, std::string_view local_text, std::string_view end = kEntryEnd);
// At a core's present time: Core::log_entry, Core::log_event.

} // namespace gw
