#include "shared_store/redis_address.h"

#include <charconv>
#include <string_view>

namespace gw {
namespace {

std::optional<RedisAddress> fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

bool parse_number(std::string_view text, int low, int high, int& out) {
    if (text.empty()) return false;
    int value = 0;
    // `from_chars` must consume the whole text, so "12x" fails. A leading '+' or blank is not
    // accepted. "-1" parses but then fails the lower bound. `out` is untouched on any failure.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX in the password stands for that byte, as in any URL.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters: in "ab%4" (size 4, i = 2), 4 >= 4 fails.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Example: "%4a" gives 4 * 16 + 10 = 74. The result always lies between 0 and 255.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace

std::string RedisAddress::shown() const {
    // A host with ':' is an IPv6 literal; bracketing it keeps the port separator unambiguous.
    const bool v6 = host.find(':') != std::string::npos;
    return "redis://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" + std::to_string(db);
}

std::optional<RedisAddress> parse_redis_url(const std::string& url, std::string* error) {
    constexpr std::string_view scheme = "redis://";
    std::string_view rest(url);
    // `substr` clamps, so a URL shorter than the scheme simply fails the comparison. The match is
    // case-sensitive.
    if (rest.substr(0, scheme.size()) != scheme) return fail(error, "the Redis URL must begin with redis://");
    rest.remove_prefix(scheme.size());

    RedisAddress address;
    // The password may hold '@' and '/': the host part follows the last '@'.
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user_info = rest.substr(0, at);
        if (user_info.empty() || user_info.front() != ':')
            return fail(error, "the Redis URL takes a password only, as redis://:password@host");
        auto password = percent_decoded(user_info.substr(1));
        if (!password) return fail(error, "the Redis password has a % without two hex digits");
        address.password = std::move(*password);
        rest.remove_prefix(at + 1);
    }

    const std::size_t slash = rest.find('/');
    std::string_view host_port = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        std::string_view db = rest.substr(slash + 1);
        // An empty database part, as in "host/", leaves db at 0.
        if (!db.empty() && !parse_number(db, 0, 1 << 20, address.db))
            return fail(error, "the Redis database must be a number");
    }

    std::string_view port;
    if (!host_port.empty() && host_port.front() == '[') {
        const std::size_t close = host_port.find(']');
        if (close == std::string_view::npos) return fail(error, "the Redis URL has an unclosed [");
        // "[::1]" gives "::1". "[]" gives an empty host, which is rejected below.
        address.host = std::string(host_port.substr(1, close - 1));
        std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail(error, "the Redis URL has text after ]");
            port = after.substr(1);
            if (port.empty()) return fail(error, "the Redis port must be a number from 1 to 65535");
        }
    } else {
        // Splits on the first colon, so "h:1:2" leaves "1:2", which fails as a port.
        const std::size_t colon = host_port.find(':');
        address.host = std::string(host_port.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = host_port.substr(colon + 1);
            if (port.empty()) return fail(error, "the Redis port must be a number from 1 to 65535");
        }
    }
    if (address.host.empty()) return fail(error, "the Redis URL names no host");
    // With no port given, the default 6379 stays.
    if (!port.empty() && !parse_number(port, 1, 65535, address.port))
        return fail(error, "the Redis port must be a number from 1 to 65535");
    return address;
}

} // namespace gw
