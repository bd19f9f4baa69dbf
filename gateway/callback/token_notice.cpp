#include "callback/token_notice.h"

#include "callback/settings.h"
#include "callback/text_routines.h"
#include "callback/time_texts.h"
#include "system/log_sink.h"

namespace gw {

bool log_if_token_empty() {
    if (!read_setting(SettingKey::token).empty()) return false;
    static const std::string notice = utf8_to_local("Token为空：设置Token之前无法验证请求，收到的请求都不回答");
    append_log("[" + time_text() + "]\r\n" + notice + "\r\n\r\n");
    return true;
}

} // namespace gw
