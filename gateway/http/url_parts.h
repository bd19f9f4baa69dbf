#pragma once
// The parts of a URL as the background web request reads them. Texts are
// local text. The scheme counts only at the very start, in lower case:
// "http://" or "https://"; any other URL is read from its first character.
#include <string>

namespace gw {

// The host, in lower case, up to the next "/"; with `keep_port` the ":"
// and port written after it stay.
std::string url_host(const std::string& url, bool keep_port = false);

// The object name: from the first "/" at or after the host to the end,
// query included; "/" when there is none.
std::string url_path(const std::string& url);

// The port written after the host's ":" (0 when that is no number);
// otherwise 443 for an https:// URL and 80 for any other.
int url_port(const std::string& url);

// True for a URL that begins "https://".
bool url_is_secure(const std::string& url);

} // namespace gw
