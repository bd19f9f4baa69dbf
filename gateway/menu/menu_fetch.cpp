/*
 * Builds the menu query URL and the fetch's log lines, and runs the fetch. The fetch empties and
 * logs the lists, reads the token from settings, sends a GET, cuts the reply at its first NUL and
 * converts it to local text. It then parses the reply, logs the outcome, and stores the reply and
 * lists unless the caller no longer wants them.
 */
#include "menu/menu_fetch.h"

#include "common/core.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "menu/menu_transport.h"
#include "system/local_text.h"

namespace gw {

std::string menu_get_url(const Core& core, std::string_view token) {
    return core.api_base + "/cgi-bin/menu/get?access_token=" + std::string(token);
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

std::optional<MenuReading> fetch_menu(const Core& core, MenuData& data, const std::function<bool()>& still_wanted) {
    // The lists are emptied before the request, so a reply the caller no longer wants still leaves
    // them empty while menu_reply keeps its old value.
    data.clear();
    core.append_log(cleared_lists_line(core.time_text(), data.menu_reply));
    const std::string token = read_setting(core, SettingKey::access_token);
    const std::string reply_bytes = menu_web_request(menu_get_url(core, token), "GET");
    const std::string reply = utf8_to_local(until_nul(reply_bytes));
    MenuReading reading = read_menu_reply(reply);
    core.append_log(fetch_outcome_line(core.time_text(), reading.has_menu, reply));
    // This is asked only after both log lines, so the outcome is logged even when the window has
    // closed.
    if (still_wanted && !still_wanted()) return std::nullopt;
    data.menu_reply = reply;
    static_cast<SubButtonLists&>(data) = reading.lists;
    return reading;
}

} // namespace gw
