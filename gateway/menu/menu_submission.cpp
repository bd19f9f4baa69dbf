/*
 * Builds the creation URL, reads the errcode out of a platform reply, and turns the reply into log
 * lines. submit_menu ties these together. It reads the token from settings, builds the menu text
 * from the rows and lists, and posts it as UTF-8. It then logs the outcome with a time taken after
 * the reply arrived.
 */
#include "menu/menu_submission.h"

#include "common/core.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "menu/menu_transport.h"
#include "system/local_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace gw {

std::string menu_create_url(const Core& core, std::string_view token) {
    return core.api_base + "/cgi-bin/menu/create?access_token=" + std::string(token);
}

namespace {

// The number after the first `errcode":` up to the next ",".
std::optional<long long> errcode_in_text(std::string_view reply) {
    // Whatever text_between gives after the marker, for example " -5" from `"errcode": -5,`.
    // Leading blanks are skipped, the sign is read, and the digits give -5.
    const std::string code = text_between(reply, "errcode\":", ",");
    size_t i = 0;
    while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) ++i;
    bool negative = false;
    if (i < code.size() && (code[i] == '-' || code[i] == '+')) negative = code[i++] == '-';
    // A lone sign, or a first character that is not a digit, yields no code.
    if (i >= code.size() || code[i] < '0' || code[i] > '9') return std::nullopt;
    // Saturates instead of overflowing; no real code comes near.
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    for (; i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i) {
        const int digit = code[i] - '0';
        // The check comes before the multiply: once value*10+digit would pass the maximum, the
        // value sticks at the maximum and later digits keep it there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

std::optional<long long> reply_errcode(std::string_view reply) {
    // The false argument turns invalid JSON into a discarded value instead of an exception, so
    // such replies, and JSON that is not an object, fall to the text scan.
    const auto json = nlohmann::json::parse(reply.begin(), reply.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return errcode_in_text(reply);
    // A JSON object: its own member, first, last or amid blanks alike.
    const auto member = json.find("errcode");
    if (member == json.end()) return std::nullopt;
    // An unsigned errcode above the largest long long is clamped to that maximum instead of
    // wrapping to a negative value.
    if (member->is_number_unsigned()) {
        const auto value = member->get<unsigned long long>();
        constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
        return static_cast<long long>(std::min(value, kMax));
    }
    if (member->is_number_integer()) return member->get<long long>();
    // A string, a floating-point number or any other kind counts as no code.
    return std::nullopt;
}

std::vector<std::string> submission_log_lines(std::string_view time, std::string_view menu_text,
                                              std::string_view menu_reply, std::string_view reply_bytes) {
    static const std::string succeeded = utf8_to_local("菜单定义成功！");
    static const std::string failed = utf8_to_local("菜单定义失败：");
    static const std::string no_reply = utf8_to_local("没有收到平台的应答");
    const std::string_view reply = until_nul(reply_bytes);
    // Empty after the cut at the first NUL means no reply came.
    if (reply.empty()) return {log_entry_at(time, failed + no_reply)};
    const std::optional<long long> code = reply_errcode(reply);
    if (!code) return {log_entry_at(time, failed + utf8_to_local(reply))};
    // Any nonzero code logs only the number, not the platform's message.
    if (*code != 0) return {log_entry_at(time, failed + std::to_string(*code))};
    // Success gives two lines with one time: the submitted menu text joined to the last menu
    // reply, then the success line.
    return {log_entry_at(time, std::string(menu_text) + std::string(menu_reply)), log_entry_at(time, succeeded)};
}

void submit_menu(const Core& core, const std::array<MainRow, 3>& rows, const MenuData& data) {
    const std::string token = read_setting(core, SettingKey::access_token);
    const std::string menu_text = build_menu_text(rows, data);
    // The menu text stays in local text for the log and is converted to UTF-8 only for the request
    // body.
    const std::string reply = menu_web_request(menu_create_url(core, token), "POST", local_to_utf8(menu_text));
    const std::string time = core.time_text();
    for (const std::string& line : submission_log_lines(time, menu_text, data.menu_reply, reply)) core.append_log(line);
}

} // namespace gw
