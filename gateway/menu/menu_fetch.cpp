#include "menu/menu_fetch.h"

#include "common/log_entry.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "common/time_texts.h"
#include "menu/menu_transport.h"
#include "platform/access_token.h"
#include "system/local_text.h"
#include "common/log_sink.h"

namespace gw {

std::string menu_get_url(std::string_view token) {
    return api_base() + "/cgi-bin/menu/get?access_token=" + std::string(token);
}

std::string cleared_lists_line(std::string_view time, std::string_view previous_reply) {
    static const std::string cleared = utf8_to_local("清除数组完毕！");
    return log_entry_at(time, cleared + std::string(previous_reply));
}

std::string fetch_outcome_line(std::string_view time, bool success, std::string_view reply) {
    static const std::string fetched = utf8_to_local("菜单获取成功！");
    static const std::string failed = utf8_to_local("菜单获取失败！");
    if (success) return log_entry_at(time, fetched);
    return log_entry_at(time, failed + std::string(reply));
}

std::optional<MenuReading> fetch_menu(MenuData& data, const std::function<bool()>& still_wanted) {
    data.clear();
    append_log(cleared_lists_line(time_text(), data.menu_reply));
    const std::string token = read_setting(SettingKey::access_token);
    const std::string reply_bytes = menu_web_request(menu_get_url(token), "GET");
    const std::string reply = utf8_to_local(until_nul(reply_bytes));
    MenuReading reading = read_menu_reply(reply);
    append_log(fetch_outcome_line(time_text(), reading.has_menu, reply));
    if (still_wanted && !still_wanted()) return std::nullopt;
    data.menu_reply = reply;
    static_cast<SubButtonLists&>(data) = reading.lists;
    return reading;
}

} // namespace gw
