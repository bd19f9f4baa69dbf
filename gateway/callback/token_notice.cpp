#include "callback/token_notice.h"

#include "common/log_entry.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "common/time_texts.h"
#include "common/log_sink.h"

namespace gw {

bool log_if_token_empty() {
    if (!read_setting(SettingKey::token).empty()) return false;
    static const std::string notice = utf8_to_local("Token为空：设置Token之前无法验证请求，收到的请求都不回答");
    log_event(notice);
    return true;
}

} // namespace gw
