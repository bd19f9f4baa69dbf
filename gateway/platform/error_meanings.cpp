/*
 * Looks up a platform return code in a fixed table of thirty code and meaning pairs, and turns the
 * UTF-8 meaning into one line of local text for the log. error_meaning_text builds on
 * platform_error_meaning_utf8 and passes its empty result straight through.
 */
#include "platform/error_meanings.h"

#include "common/text_routines.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace gw {
namespace {

// The platform's documentation of its global return codes, the codes the
// gateway's calls (token, menu, customer-service messages) can meet.
constexpr std::array<std::pair<long long, std::string_view>, 30> kMeanings = {{
    {-1, "系统繁忙，请稍候再试"},
    {40001, "AppSecret错误，或者access_token无效，请核对AppSecret，或确认调用的是这个公众号"},
    {40002, "不合法的凭证类型（grant_type应为client_credential）"},
    {40013, "不合法的AppID，请检查AppID是否正确，注意大小写"},
    {40014, "不合法的access_token，请检查它是否过期，或是否属于这个公众号"},
    {40016, "不合法的按钮个数"},
    {40017, "不合法的按钮类型"},
    {40018, "不合法的按钮名字长度"},
    {40019, "不合法的按钮KEY长度"},
    {40020, "不合法的按钮URL长度"},
    {40023, "不合法的子菜单按钮个数"},
    {40024, "不合法的子菜单按钮类型"},
    {40025, "不合法的子菜单按钮名字长度"},
    {40026, "不合法的子菜单按钮KEY长度"},
    {40027, "不合法的子菜单按钮URL长度"},
    {40029, "不合法或已过期的code"},
    {40125, "不合法的AppSecret，请核对AppSecret"},
    {40164, "调用接口的IP地址不在白名单中，请在公众平台的接口IP白名单中设置"},
    {41001, "缺少access_token参数"},
    {41002, "缺少appid参数"},
    {41004, "缺少secret参数"},
    {42001, "access_token已过期，需要重新获取"},
    {43004, "需要接收者关注公众号"},
    {45009, "接口调用超过每日限额"},
    {45011, "接口调用太频繁，请稍候再试"},
    {45015, "回复时间超过限制：用户48小时内没有与公众号互动，或已取消关注"},
    {45047, "客服消息下行条数超过上限"},
    {46003, "不存在的菜单数据"},
    {48001, "接口功能未授权，请确认公众号已获得该接口的权限"},
    {50002, "用户受限，可能是用户的账号被封禁或注销"},
}};

} // namespace

std::string_view platform_error_meaning_utf8(long long code) {
    // A linear scan is enough for thirty rows. The first row with the code wins, and no code
    // appears twice in the table.
    const auto row = std::find_if(kMeanings.begin(), kMeanings.end(), [code](const auto& r) { return r.first == code; });
    // A code outside the table gives an empty view. Callers treat that as "no meaning".
    return row == kMeanings.end() ? std::string_view() : row->second;
}

std::string error_meaning_text(long long code) {
    const std::string_view meaning = platform_error_meaning_utf8(code);
    // An unknown code gives no line at all, rather than a bare prefix with nothing after it.
    if (meaning.empty()) return {};
    // The line is assembled in UTF-8 and converted once, so the prefix, the decimal code, the
    // full-width colon and the meaning all reach the log in the local encoding.
    return utf8_to_local("错误码" + std::to_string(code) + "：" + std::string(meaning));
}

} // namespace gw
