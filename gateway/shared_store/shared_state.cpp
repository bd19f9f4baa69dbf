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
    store->start();
    core.record = std::make_shared<RedisMessageRetries>(core, store);
    core.token_refresh = [&core, store](const std::string& wording) {
        refresh_shared_access_token(core, *store, wording);
    };
    return store;
}

} // namespace gw
