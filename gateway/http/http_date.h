#pragma once
// The moment an HTTP date names ("Wed, 09 Jun 2021 10:18:14 GMT" and the
// older forms cookies still use), read by the system's HTTP library.
#include <ctime>
#include <string>

namespace gw {

// Seconds since 1970 (UTC); -1 when the text is no date.
std::time_t parse_http_date(const std::string& text);

} // namespace gw
