#pragma once
// What a transfer back-end makes of an absolute URL: the request target as
// it goes on the wire, and, for the back-ends that take the URL apart
// themselves, the scheme, host and port. Texts are UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// Spaces and bytes beyond ASCII escaped as %XX (upper-case hex), as a
// browser does; everything else goes as written.
std::string escape_target(std::string_view part);

struct UrlTarget {
    bool secure = false;  // https
    std::string host;     // without the brackets of an IPv6 address
    int port = 0;         // as written, else 443 for https and 80 for http
    std::string target;   // path and query, escaped; no fragment; "/" at least
};

// An absolute "http://" or "https://" URL with a host of its own; nothing
// for another scheme, a missing host, or a port that is no number from 1
// to 65535 (an empty port is the scheme's). Credentials before an "@" are
// dropped: they come from their own arguments only.
std::optional<UrlTarget> split_target_url(std::string_view url);

} // namespace gw
