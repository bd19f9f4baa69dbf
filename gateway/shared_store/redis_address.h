#pragma once
// Where the shared store is: redis://[:password@]host[:port][/db].
#include <optional>
#include <string>

namespace gw {

struct RedisAddress {
    std::string host;
    int port = 6379;
    std::string password;  // empty: no AUTH
    int db = 0;

    // The address as it may appear in the log: without the password.
    std::string shown() const;
};

// Nothing for anything but the form above; `error` then says why.
std::optional<RedisAddress> parse_redis_url(const std::string& url, std::string* error = nullptr);

} // namespace gw
