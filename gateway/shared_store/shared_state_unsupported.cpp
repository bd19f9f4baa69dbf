// A build without a Redis client (the MinGW build has none): each gateway
// stays alone.
#include "shared_store/shared_state.h"

#include "common/log_entry.h"

#include "common/text_routines.h"
#include "common/time_texts.h"
#include "common/log_sink.h"

namespace gw {

std::shared_ptr<SharedStore> share_state_through(const std::string&) {
    log_event(utf8_to_local("此版本不含Redis客户端，本网关独自工作"));
    return nullptr;
}

std::optional<std::string> read_shared_token(const std::string&, std::string* error) {
    if (error) *error = "this build has no Redis client";
    return std::nullopt;
}

} // namespace gw
