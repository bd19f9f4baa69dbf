/*
 * Splits an absolute http or https URL into a secure flag, host, port and an escaped request
 * target. Path and query go through escape_target, which percent-encodes them. split_target_url
 * returns nothing when any check fails.
 */
#include "http/url_target.h"

namespace gw {

std::string escape_target(std::string_view part) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(part.size());
    for (char c : part) {
        auto b = static_cast<unsigned char>(c);
        // Only spaces and bytes 0x80 and up are escaped. '%' passes unchanged, so an already
        // escaped sequence is not escaped twice. For example, byte 0xE4 becomes %E4.
        if (b == ' ' || b >= 0x80) {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<UrlTarget> split_target_url(std::string_view text) {
    const size_t colon = text.find(':');
    // Rejects text with no "://", with nothing after it, or with a '/' right after it, which means
    // there is no host.
    if (colon == std::string_view::npos || text.substr(colon, 3) != "://" || text.size() <= colon + 3 ||
        text[colon + 3] == '/')
        return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    UrlTarget out;
    out.secure = scheme == "https";

    const size_t authority_end = text.find_first_of("/?#", colon + 3);
    std::string_view authority = text.substr(colon + 3, authority_end == std::string_view::npos
                                                            ? std::string_view::npos
                                                            : authority_end - colon - 3);
    // Drops credentials before the last '@', so an '@' inside them does not cut the host short.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    long port = out.secure ? 443 : 80;
    // The port's colon comes after the brackets of an IPv6 address.
    const size_t bracket = authority.find(']');
    // For "[::1]:8080" the search starts at ']', which skips the address's own colons.
    const size_t port_colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
    if (port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        const std::string_view digits = authority.substr(port_colon + 1);
        if (!digits.empty()) {
            // Allowing at most five digits keeps the loop far from overflowing. "99999" passes
            // here but fails the range check below.
            if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            port = 0;
            for (char d : digits) port = port * 10 + (d - '0');
        }
    }
    // An empty port text keeps the scheme's default port, while ":0" yields 0 and is rejected.
    if (host.empty() || port == 0 || port > 65535) return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    out.host = std::string(host);
    out.port = static_cast<int>(port);

    std::string_view path = authority_end == std::string_view::npos ? std::string_view() : text.substr(authority_end);
    path = path.substr(0, path.find('#'));
    std::string target = escape_target(path);
    // An empty target, or one that starts with its query, gets a leading '/'; for example, "?a=1"
    // becomes "/?a=1".
    if (target.empty() || target.front() == '?') target.insert(target.begin(), '/');
    out.target = std::move(target);
    return out;
}

} // namespace gw
