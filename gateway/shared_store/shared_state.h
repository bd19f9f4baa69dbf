#pragma once
// Puts what the gateways of one account share on the Redis at `redis_url`:
// the access-token refresh and the record of messages. They stay there
// while the result lives; the host takes them back (set_token_refresh and
// set_message_retries with nothing) before it lets the result go.
#include <memory>
#include <optional>
#include <string>

namespace gw {

class SharedStore;

// Null, with nothing changed, for a URL that cannot be used, or in a build
// without a Redis client (logged then).
std::shared_ptr<SharedStore> share_state_through(const std::string& redis_url);

// The access token that the gateways of the configured appID share at
// `redis_url`, read once; nothing, with the reason in `error`, when there
// is none or Redis cannot be asked.
std::optional<std::string> read_shared_token(const std::string& redis_url, std::string* error);

} // namespace gw
