#pragma once
// The process-wide cookie store of the background web request, keyed by
// URL: a cookie stored for a URL is sent to later requests for the same
// host (any scheme and port) whose object name lies under its path.
// Safe for concurrent requests.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gw {

class CookieStore {
public:
    // Stores the cookie `name` for the host of `url`. `data` is its value
    // followed by its attributes ("abc; path=/; expires=..."); "path",
    // "expires", "max-age" and "secure" are heeded. An expiry in the past
    // removes the cookie. A blank name is ignored.
    void set_cookie(const std::string& url, const std::string& name, const std::string& data);

    // "name=value" of every live cookie that applies to `url`, in the order
    // stored, joined by "; ".
    std::string cookie_line(const std::string& url) const;

    // The data stored for `name` at the host of `url`, whatever its path.
    std::optional<std::string> cookie_data(const std::string& url, const std::string& name) const;

    void clear();

private:
    struct Cookie {
        std::string host, name, path, data, value;
        bool secure = false;
        long long expires = -1;  // seconds since 1970; -1: for the run
    };
    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;
};

// The one store of the process; never destroyed, so that a worker still
// running at exit cannot meet a destroyed store.
CookieStore& web_cookie_store();

} // namespace gw
