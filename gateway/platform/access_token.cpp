/*
 * Fetches the access token. It reads the app id and secret from the settings, requests the token
 * URL at the core's API base, and logs the text of any known error code. When a token arrives, it
 * logs the wording followed by the token, then stores it. refresh_access_token hands the work to
 * core.token_refresh when one is set, instead of fetching here.
 */
#include "platform/access_token.h"

#include "common/core.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "http/http_client.h"

#include <array>
#include <utility>

namespace gw {
namespace {

struct ErrorRow {
    std::string code;
    std::string text;  // local text
};

// Built once, on first use, as local text. Codes are matched as text: a reply with "errcode":40001
// yields "40001".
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
        core.token_refresh(wording);
        return;
    }
    fetch_access_token(core, wording);
}

std::string fetch_access_token(const Core& core, const std::string& wording) {
    const std::string app_id = read_setting(core, SettingKey::app_id);
    const std::string app_secret = read_setting(core, SettingKey::app_secret);
    // The values go in as they are; the platform's ids need no escaping.
    const std::string url = core.api_base + "/cgi-bin/token?grant_type=client_credential&appid=" + app_id +
                            "&secret=" + app_secret;
    const std::string reply = http_request(HttpRequest{.url = url}).text;

    // Takes the text after errcode": up to the next comma. A code that is absent or not in the
    // table logs nothing here.
    const std::string code = text_between(reply, "errcode\":", ",");
    for (const ErrorRow& row : error_rows())
        if (code == row.code) core.log_event(row.text);

    // Empty when the reply carries no token; nothing is then logged or stored, and empty text is
    // returned.
    const std::string token = text_between(reply, "access_token\":\"", "\",");
    if (!token.empty()) {
        // The line reports the fetch; a token that cannot be stored gets a
        // line of its own after it.
        core.log_event(wording + token);
        store_settings(core, {{SettingKey::access_token, token}});
    }
    return token;
}

} // namespace gw
