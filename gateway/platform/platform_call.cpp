/*
 * Sends every platform API request through call_platform. Each attempt is counted by API path and
 * errcode. A request that gets no HTTP answer is repeated once at the backup host. A token-bearing
 * call refused with a token errcode is repeated once with a renewed token. The caller's
 * PlatformTransport does the sending, so the same logic serves any transport. platform_web_request
 * is one such transport: it picks the background web request or the HTTP client depending on
 * whether a proxy is set, and proxy_parts splits the proxy URL for the client.
 */
#include "platform/platform_call.h"

#include "common/core.h"
#include "common/metrics.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "http/http_client.h"
#include "http/web_request.h"
#include "platform/access_token.h"
#include "script/json_text.h"

namespace gw {
namespace {

// The errcode label of one request: an answer that is no JSON object did
// not come from the platform's API, so it counts as none.
std::string errcode_label(const PlatformAnswer& answer) {
    JsonValue document;
    // No HTTP answer, unparsable text and a body that is no object all give "none". This keeps
    // transport failures apart from API errors in the metric.
    if (!answer.answered || !parse_json(answer.body, document) || !document.is_object()) return "none";
    // An object without an integer errcode is an ordinary answer and is labelled "0".
    if (!document.contains("errcode") || !document["errcode"].is_number_integer()) return "0";
    return std::to_string(document["errcode"].get<long long>());
}

} // namespace

PlatformAnswer call_platform(const Core& core, const std::string& path, const PlatformTransport& send,
                             std::string_view token_query, const std::string* token_given) {
    // Each request is counted, a retry at the backup host or with a renewed
    // token included; the query (with its token or secret) is left out.
    const std::string api = path.substr(0, path.find('?'));
    const auto counted = [&](const std::string& url) {
        PlatformAnswer answer = send(url);
        if (core.metrics) core.metrics->platform_call(api, errcode_label(answer));
        return answer;
    };
    const auto attempt = [&](const std::string& rest) {
        PlatformAnswer answer = counted(core.api_base + rest);
        const std::string& backup = core.route.backup_base;
        // The backup is tried only when the base gave no HTTP answer at all; an HTTP error status
        // still counts as an answer. An empty backup, or one equal to the base, would only repeat
        // the same request.
        if (answer.answered || backup.empty() || backup == core.api_base) return answer;
        core.log_event(utf8_to_local("平台接口没有应答，改由备用主机再试一次：") + backup);
        return counted(backup + rest);
    };
    // Without a token query there is no refusal handling; the attempt's answer goes back as it is.
    if (token_query.empty()) return attempt(path);

    const std::string query = path + std::string(token_query);
    // The token is read once per call. A given token takes the place of the stored one.
    const std::string token = token_given ? *token_given : read_setting(core, SettingKey::access_token);
    PlatformAnswer answer = attempt(query + token);
    // Renewal follows only the three refused-token codes. Any other errcode, or no answer at all,
    // is returned unchanged.
    if (!token_refused(answer_errcode(answer.body))) return answer;
    const std::string renewed = refresh_refused_token(core, token);
    // Once only: a renewed token refused again is the caller's failure.
    if (renewed.empty() || renewed == token) return answer;
    // Either attempt can fall back to the backup host, so one call sends at most four requests.
    return attempt(query + renewed);
}

long long answer_errcode(std::string_view body) {
    JsonValue answer;
    // Text that is not a JSON object with an errcode, or an errcode that is not an integer, reads
    // as 0, the same as an answer without error.
    if (!parse_json(body, answer) || !answer.is_object() || !answer.contains("errcode")) return 0;
    const JsonValue& code = answer["errcode"];
    return code.is_number_integer() ? code.get<long long>() : 0;
}

bool token_refused(long long errcode) {
    return errcode == 40001 || errcode == 42001 || errcode == 40014;
}

namespace {

// The user and password of a URL are percent-encoded.
std::string percent_decoded(std::string_view text) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' followed by two hex digits is decoded; any other '%' is kept as it is.
        if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
            // For example, "%40" gives 4*16+0 = 64, the byte '@'.
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

ProxyParts proxy_parts(std::string_view proxy_url) {
    ProxyParts parts;
    if (const auto scheme = proxy_url.find("://"); scheme != std::string_view::npos)
        proxy_url.remove_prefix(scheme + 3);
    if (const auto slash = proxy_url.find('/'); slash != std::string_view::npos) proxy_url = proxy_url.substr(0, slash);
    // rfind is used so that the host is taken after the last '@'.
    if (const auto at = proxy_url.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = proxy_url.substr(0, at);
        // Only the first ':' splits user from password, so a password may contain ':'. With no
        // ':', the whole part is the user name and the password stays empty.
        const auto colon = credentials.find(':');
        parts.user_name = percent_decoded(credentials.substr(0, colon));
        if (colon != std::string_view::npos) parts.password = percent_decoded(credentials.substr(colon + 1));
        proxy_url.remove_prefix(at + 1);
    }
    parts.host_port = std::string(proxy_url);
    return parts;
}

void route_through_proxy(const Core& core, HttpRequest& request) {
    // With no proxy configured, the request is left untouched.
    if (core.route.proxy.empty()) return;
    ProxyParts parts = proxy_parts(core.route.proxy);
    request.proxy = std::move(parts.host_port);
    request.proxy_user_name = std::move(parts.user_name);
    request.proxy_password = std::move(parts.password);
}

PlatformAnswer platform_web_request(const Core& core, const std::string& url, const std::string& method,
                                    const std::string& post_data) {
    if (core.route.proxy.empty()) {
        // No proxy, credentials, extra headers or cookies; the default wait.
        const WebResult result = web_request(WebRequest{.url = url, .method = method, .post_data = post_data});
        // answered is judged by whether any response headers came back. This path has no status
        // text.
        return {.answered = !result.response_headers.empty(), .body = result.body, .status_text = {}};
    }
    // Any method other than "POST" is sent as GET.
    HttpRequest request{.url = url,
                        .method = method == "POST" ? HttpMethod::post : HttpMethod::get,
                        .post_data = post_data,
                        .timeout_seconds = 90};
    route_through_proxy(core, request);
    const HttpResult result = http_request(request);
    // Missing response bytes or a missing status become empty strings.
    return {.answered = result.response_headers.has_value(),
            .body = result.response_bytes.value_or(std::string()),
            .status_text = result.status_text.value_or(std::string())};
}

} // namespace gw
