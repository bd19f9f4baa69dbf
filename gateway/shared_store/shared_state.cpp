#include "shared_store/shared_state.h"

#include "callback/message_replies.h"
#include "platform/access_token.h"
#include "shared_store/redis_message_retries.h"
#include "shared_store/shared_store.h"
#include "shared_store/shared_token.h"

namespace gw {

std::shared_ptr<SharedStore> share_state_through(const std::string& redis_url) {
    auto address = parse_redis_url(redis_url);
    if (!address) return nullptr;
    auto store = std::make_shared<SharedStore>(std::move(*address));
    store->start();
    set_message_retries(std::make_shared<RedisMessageRetries>(store));
    set_token_refresh([store](const std::string& wording) { refresh_shared_access_token(*store, wording); });
    return store;
}

} // namespace gw
