#include "platform/access_token.h"

#include "common/core.h"
#include "common/metrics.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "http/http_client.h"
#include "platform/platform_call.h"
#include "script/json_text.h"

#include <array>
#include <utility>

namespace gw {
namespace {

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

} // namespace

const std::string& startup_wording() {
    static const std::string wording = utf8_to_local("access_token成功：");
    return wording;
}

const std::string& timer_wording() {
    static const std::string wording = utf8_to_local("access_token刷新成功：");
    return wording;
}

void refresh_access_token(const Core& core, const std::string& wording) {
    if (core.token_refresh) {
        core.token_refresh(wording, {});
        return;
    }
    fetch_access_token(core, wording);
}

std::string refresh_refused_token(const Core& core, const std::string& refused) {
    const std::string stored = read_setting(core, SettingKey::access_token);
    // Another call has renewed it meanwhile.
    if (stored != refused) return stored;
    if (!core.forced_refresh.pass()) return stored;
    if (core.token_refresh)
        core.token_refresh(timer_wording(), refused);
    else
        fetch_access_token(core, timer_wording(), true);
    return read_setting(core, SettingKey::access_token);
}

std::string fetch_access_token(const Core& core, const std::string& wording, bool forced) {
    const std::string app_id = read_setting(core, SettingKey::app_id);
    const std::string app_secret = read_setting(core, SettingKey::app_secret);
    std::string path;
    HttpRequest request;
    if (core.route.stable_token) {
        path = "/cgi-bin/stable_token";
        JsonValue body = JsonValue::object();
        body["grant_type"] = "client_credential";
        body["appid"] = local_to_utf8(app_id);
        body["secret"] = local_to_utf8(app_secret);
        body["force_refresh"] = forced;
        request.method = HttpMethod::post;
        request.post_data = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        request.extra_headers = "Content-Type: application/json; charset=utf-8";
    } else {
        // The values go in as they are; the platform's ids need no escaping.
        path = "/cgi-bin/token?grant_type=client_credential&appid=" + app_id + "&secret=" + app_secret;
    }
    route_through_proxy(core, request);
    const std::string reply = call_platform(core, path, [&](const std::string& url) {
        request.url = url;
        const HttpResult result = http_request(request);
        return PlatformAnswer{.answered = result.response_headers.has_value(), .body = result.text, .status_text = {}};
    }).body;

    const std::string code = text_between(reply, "errcode\":", ",");
    for (const ErrorRow& row : error_rows())
        if (code == row.code) core.log_event(row.text);

    const std::string token = text_between(reply, "access_token\":\"", "\",");
    if (core.metrics) core.metrics->token_refresh(!token.empty());
    if (!token.empty()) {
        // The line reports the fetch; a token that cannot be stored gets a
        // line of its own after it.
        core.log_event(wording + token);
        store_settings(core, {{SettingKey::access_token, token}});
    }
    return token;
}

} // namespace gw
