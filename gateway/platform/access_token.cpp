#include "platform/access_token.h"

#include "common/log_entry.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "common/time_texts.h"
#include "http/http_client.h"
#include "system/hook.h"
#include "common/log_sink.h"

#include <array>
#include <mutex>
#include <utility>

namespace gw {
namespace {

std::mutex g_api_base_mutex;
std::string g_api_base = "https://api.weixin.qq.com";

struct ErrorRow {
    std::string code;
    std::string text;  // local text
};

const std::array<ErrorRow, 4>& error_rows() {
    static const std::array<ErrorRow, 4> rows = {{
        {"-1", utf8_to_local("access_token更新失败：系统繁忙")},
        {"40001", utf8_to_local("access_token更新失败：AppSecret错误或者AppSecret不属于这个公众号，"
                                "请开发者确认AppSecret的正确性")},
        {"40002", utf8_to_local("access_token更新失败：请确保grant_type字段值为client_credential")},
        {"40164", utf8_to_local("access_token更新失败：调用接口的IP地址不在白名单中，"
                                "请在接口IP白名单中进行设置")},
    }};
    return rows;
}

Hook<TokenRefresh>& shared_refresh() {
    static Hook<TokenRefresh>* hook = new Hook<TokenRefresh>;
    return *hook;
}

} // namespace

void set_token_refresh(TokenRefresh refresh) {
    shared_refresh().set(std::move(refresh));
}

void set_api_base(const std::string& base) {
    std::lock_guard lock(g_api_base_mutex);
    g_api_base = base;
}

std::string api_base() {
    std::lock_guard lock(g_api_base_mutex);
    return g_api_base;
}

const std::string& startup_wording() {
    static const std::string wording = utf8_to_local("access_token成功：");
    return wording;
}

const std::string& timer_wording() {
    static const std::string wording = utf8_to_local("access_token刷新成功：");
    return wording;
}

void refresh_access_token(const std::string& wording) {
    if (auto refresh = shared_refresh().get()) {
        (*refresh)(wording);
        return;
    }
    fetch_access_token(wording);
}

std::string fetch_access_token(const std::string& wording) {
    const std::string app_id = read_setting(SettingKey::app_id);
    const std::string app_secret = read_setting(SettingKey::app_secret);
    // The values go in as they are; the platform's ids need no escaping.
    const std::string url = api_base() + "/cgi-bin/token?grant_type=client_credential&appid=" + app_id +
                            "&secret=" + app_secret;
    const std::string reply = http_request(HttpRequest{.url = url}).text;

    const std::string code = text_between(reply, "errcode\":", ",");
    for (const ErrorRow& row : error_rows())
        if (code == row.code) log_event(row.text);

    const std::string token = text_between(reply, "access_token\":\"", "\",");
    if (!token.empty()) {
        // The line reports the fetch; a token that cannot be stored gets a
        // line of its own after it.
        log_event(wording + token);
        store_settings({{SettingKey::access_token, token}});
    }
    return token;
}

} // namespace gw
