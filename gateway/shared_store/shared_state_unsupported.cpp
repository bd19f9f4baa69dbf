// A build without a Redis client (the MinGW build has none): each gateway
// stays alone.
#include "shared_store/shared_state.h"

#include "common/core.h"
#include "common/text_routines.h"

namespace gw {

std::shared_ptr<SharedStore> share_state_through(Core& core, const std::string&) {
    core.log_event(utf8_to_local("此版本不含Redis客户端，本网关独自工作"));
    return nullptr;
}

std::optional<std::string> read_shared_token(const Core&, const std::string&, std::string* error) {
    if (error) *error = "this build has no Redis client";
    return std::nullopt;
}

} // namespace gw
