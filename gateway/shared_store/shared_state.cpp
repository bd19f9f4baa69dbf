/*
 * Connects a core to a shared Redis. `share_state_through` builds and starts a `SharedStore`, then
 * installs a `RedisMessageRetries` record and a token refresh that both hold it.
 * `read_shared_token` opens one short-lived connection to read the stored token once.
 */
#include "shared_store/shared_state.h"

#include "common/core.h"
#include "shared_store/redis_message_retries.h"
#include "shared_store/shared_store.h"
#include "shared_store/shared_token.h"

namespace gw {

std::shared_ptr<SharedStore> share_state_through(Core& core, const std::string& redis_url) {
    auto address = parse_redis_url(redis_url);
    if (!address) return nullptr;
    auto store = std::make_shared<SharedStore>(core, std::move(*address));
    // The result is ignored: an unreachable Redis still yields a store, whose thread keeps trying.
    store->start();
    core.record = std::make_shared<RedisMessageRetries>(core, store);
    // Captures the core by reference and the store by `shared_ptr`, keeping the store alive with
    // the core.
    core.token_refresh = [&core, store](const std::string& wording) {
        refresh_shared_access_token(core, *store, wording);
    };
    return store;
}

std::optional<std::string> read_shared_token(const Core& core, const std::string& redis_url, std::string* error_out) {
    std::string ignored;
    std::string* error = error_out ? error_out : &ignored;
    auto address = parse_redis_url(redis_url, error);
    if (!address) return std::nullopt;
    auto connection = RedisConnection::open(*address, std::chrono::seconds(5), error);
    if (!connection) return std::nullopt;
    const std::optional<RedisValue> value = connection->run({"GET", shared_token_key(core)});
    if (!value) {
        *error = connection->error();
        return std::nullopt;
    }
    // "<fetch time in ms> <token>"
    const std::string record = value->is_error() ? std::string() : value->as_text();
    const std::size_t space = record.find(' ');
    // A record with no space, or nothing after it such as "123 ", holds no token. An error reply
    // becomes an empty record and reports Redis's text.
    if (space == std::string::npos || space + 1 == record.size()) {
        *error = value->is_error() ? value->text : "Redis holds none under " + shared_token_key(core);
        return std::nullopt;
    }
    return record.substr(space + 1);
}

} // namespace gw
