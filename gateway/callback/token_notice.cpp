/*
 * Logs a fixed notice, converted once to local text, whenever the Token setting is empty, and
 * reports whether it did so.
 */
#include "callback/token_notice.h"

#include "common/core.h"

#include "common/settings.h"
#include "common/text_routines.h"

namespace gw {

bool log_if_token_empty(const Core& core) {
    if (!read_setting(core, SettingKey::token).empty()) return false;
    static const std::string notice = utf8_to_local("Token为空：设置Token之前无法验证请求，收到的请求都不回答");
    core.log_event(notice);
    return true;
}

} // namespace gw
