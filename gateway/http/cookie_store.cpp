/*
 * Keeps cookies per host, name and path in one vector under one mutex, so requests on different
 * threads can store and read them at the same time. set_cookie parses the value and its attributes
 * outside the lock, then replaces, appends or removes the entry with the same host, name and path.
 * cookie_line picks entries whose host equals the URL's host, whose path covers the request path
 * on a segment boundary and whose secure flag the URL satisfies. Entries whose expiry has passed
 * are skipped when read, not removed.
 */
#include "http/cookie_store.h"

#include "http/cookie_merge.h"
#include "http/http_date.h"
#include "http/url_parts.h"
#include "system/ascii_case.h"
#include "system/local_text.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace gw {
namespace {

long long now_seconds() { return static_cast<long long>(std::time(nullptr)); }

// The object name without its query, for path matching.
std::string path_of(const std::string& url) {
    std::string path = url_path(url);
    path.resize(std::min(path.find('?'), path.size()));
    return path;
}

// Prefix match that ends on a segment boundary: cookie path "/a" matches "/a" and "/a/b" but not
// "/ab"; "/a/" matches "/a/b".
bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    if (!request_path.starts_with(cookie_path)) return false;
    return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
           request_path[cookie_path.size()] == '/';
}

} // namespace

void CookieStore::set_cookie(const std::string& url, const std::string& name_text, const std::string& data_text) {
    Cookie cookie;
    cookie.host = url_host(url);
    cookie.name = std::string(trim_spaces(until_nul(name_text)));
    cookie.data = std::string(until_nul(data_text));
    if (cookie.name.empty()) return;
    // Default path; a path attribute replaces it only when its value starts with '/'.
    cookie.path.assign(1, '/');

    // The value, then "; "-separated attributes.
    std::string_view rest = cookie.data;
    // The text before the first ';' is the value; each later ';'-separated piece is an attribute,
    // split at its first '='. A key without '=' gets an empty value.
    size_t semicolon = rest.find(';');
    cookie.value = std::string(trim_spaces(rest.substr(0, semicolon)));
    bool expired = false;
    while (semicolon != std::string_view::npos) {
        rest.remove_prefix(semicolon + 1);
        semicolon = rest.find(';');
        std::string_view attribute = trim_spaces(rest.substr(0, semicolon));
        size_t equals = attribute.find('=');
        std::string_view key = trim_spaces(attribute.substr(0, equals));
        std::string value(equals == std::string_view::npos ? std::string_view() : trim_spaces(attribute.substr(equals + 1)));
        if (equal_ignoring_case(key, "path") && value.starts_with('/')) {
            cookie.path = value;
        } else if (equal_ignoring_case(key, "secure")) {
            cookie.secure = true;
        } else if (equal_ignoring_case(key, "max-age") && !value.empty()) {
            long long seconds = 0;
            bool negative = value[0] == '-';
            // Digits are read up to the first non-digit and clamped at 2^40, so the sum cannot
            // overflow: "120" gives 120 and "12x" gives 12, while "-5" or "abc" mark the cookie
            // expired.
            for (char c : std::string_view(value).substr(negative ? 1 : 0)) {
                if (c < '0' || c > '9') break;
                seconds = std::min(seconds * 10 + (c - '0'), 1LL << 40);
            }
            if (negative || seconds == 0)
                expired = true;
            else
                cookie.expires = now_seconds() + seconds;
        } else if (equal_ignoring_case(key, "expires") && cookie.expires == -1) {
            const time_t when = parse_http_date(value);
            if (when != -1) {
                if (when <= std::time(nullptr)) expired = true;
                else cookie.expires = static_cast<long long>(when);
            }
        }
    }

    std::lock_guard lock(mutex_);
    // Host, name and path identify a cookie, so the same name under another path is a separate
    // entry.
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.host == cookie.host && c.name == cookie.name && c.path == cookie.path;
    });
    // An expired cookie is not stored. It deletes only the entry with the same host, name and
    // path.
    if (expired) {
        if (same != cookies_.end()) cookies_.erase(same);
    } else if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else {
        cookies_.push_back(std::move(cookie));
    }
}

std::string CookieStore::cookie_line(const std::string& url) const {
    const std::string host = url_host(url);
    const std::string path = path_of(url);
    const bool secure = url_is_secure(url);
    const long long now = now_seconds();
    std::string line;
    std::lock_guard lock(mutex_);
    for (const Cookie& c : cookies_) {
        if (c.host != host || !path_matches(path, c.path) || (c.secure && !secure)) continue;
        // An expiry of -1 lasts for the run. A past expiry is skipped here but stays stored.
        if (c.expires != -1 && c.expires <= now) continue;
        if (!line.empty()) line += "; ";
        line.append(c.name).append("=").append(c.value);
    }
    return line;
}

std::optional<std::string> CookieStore::cookie_data(const std::string& url, const std::string& name) const {
    const std::string host = url_host(url);
    std::lock_guard lock(mutex_);
    // Gives the raw data with its attributes from the first stored entry for this host and name,
    // whatever its path.
    for (const Cookie& c : cookies_)
        if (c.host == host && c.name == name) return c.data;
    return std::nullopt;
}

void CookieStore::clear() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

CookieStore& web_cookie_store() {
    // The local static is initialised once, even when several threads first call this at the same
    // time.
    static CookieStore* const store = new CookieStore;
    return *store;
}

} // namespace gw
