// A build without a Redis client (the MinGW build has none): each gateway
// stays alone.
#include "shared_store/shared_state.h"

#include "callback/text_routines.h"
#include "callback/time_texts.h"
#include "system/log_sink.h"

namespace gw {

std::shared_ptr<SharedStore> share_state_through(const std::string&) {
    append_log("[" + time_text() + "]\r\n" + utf8_to_local("此版本不含Redis客户端，本网关独自工作") + "\r\n\r\n");
    return nullptr;
}

} // namespace gw
