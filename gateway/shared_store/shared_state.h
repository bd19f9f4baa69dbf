#pragma once
// shared_store/: what the gateways of one account share through Redis.
//
// Puts what the gateways of one account share on the Redis at `redis_url`
// into `core`: the access-token refresh and the record of messages. The
// core holds the store through them for as long as it lives.
#include <memory>
#include <optional>
#include <string>

namespace gw {

struct Core;
class SharedStore;

// Null, with the core unchanged, for a URL that cannot be used, or in a
// build without a Redis client (logged then).
std::shared_ptr<SharedStore> share_state_through(Core& core, const std::string& redis_url);

// The access token that the gateways of the configured appID share at
// `redis_url`, read once; nothing, with the reason in `error`, when there
// is none or Redis cannot be asked.
std::optional<std::string> read_shared_token(const Core& core, const std::string& redis_url, std::string* error);

} // namespace gw
