// The HTTP client on the transfer core.
#include "http/http_client.h"

#include "common/text_routines.h"
#include "http/charset_decoder.h"
#include "http/cookie_merge.h"
#include "http/request_headers.h"
#include "http/response_head.h"
#include "http/transfer.h"
#include "system/blocking_runner.h"
#include "system/local_text.h"

#include <map>

namespace gw {
namespace {

// Builds the numbered error texts once, on first use. at() throws for a number that is not listed.
const std::string& error_text(int number) {
    static const std::map<int, std::string> texts = {
        {700, utf8_to_local("700 当前系统不支持WinHttp服务!")},
        {701, utf8_to_local("701 解析URL地址失败!")},
        {702, utf8_to_local("702 创建WinHttp会话失败!")},
        {703, utf8_to_local("703 创建WinHttp连接失败!")},
        {704, utf8_to_local("704 创建WinHttp请求失败!")},
        {705, utf8_to_local("705 设置超时时间失败!")},
        {707, utf8_to_local("707 设置代理凭证失败!")},
        {708, utf8_to_local("708 禁止自动设置Cookies失败!")},
        {709, utf8_to_local("709 重定向设置失败!")},
        {710, utf8_to_local("710 设置协议头失败!")},
        {711, utf8_to_local("711 发送请求失败!")},
        {712, utf8_to_local("712 服务器未响应!")},
        {713, utf8_to_local("713 读取数据失败!")},
    };
    return texts.at(number);
}

// Maps a failed step to its error number. Every step but none has a listed number; none gives 0.
int error_number(TransferStep step) {
    switch (step) {
    case TransferStep::service: return 700;
    case TransferStep::url: return 701;
    case TransferStep::session: return 702;
    case TransferStep::connect: return 703;
    case TransferStep::request: return 704;
    case TransferStep::timeouts: return 705;
    case TransferStep::credentials: return 707;
    case TransferStep::cookies: return 708;
    case TransferStep::redirects: return 709;
    case TransferStep::headers: return 710;
    case TransferStep::send: return 711;
    case TransferStep::receive: return 712;
    case TransferStep::read: return 713;
    case TransferStep::none: break;
    }
    return 0;
}

// Turns the caller's request into a transfer request: the method becomes a body kind, credentials
// pass only in pairs, and the header text gets the default lines and the caller's cookies.
TransferRequest transfer_of(const HttpRequest& r) {
    TransferRequest t;
    t.url = r.url;
    t.body = r.post_data;
    switch (r.method) {
    case HttpMethod::post: t.body_kind = TransferBody::post; break;
    case HttpMethod::head: t.body_kind = TransferBody::head_only; break;
    case HttpMethod::put: t.body_kind = TransferBody::upload; break;
    case HttpMethod::get:
        // A GET with a body sends it as a GET.
        if (!until_nul(r.post_data).empty()) {
            t.body_kind = TransferBody::post;
            t.verb = "GET";
        }
        break;
    }
    // WinHttp's "http=" proxy name for a plain URL and the bare name for a
    // secure one both come down to "this URL goes through the proxy".
    t.proxy = r.proxy;
    // Credentials count only when both halves are given.
    if (!until_nul(r.user_name).empty() && !until_nul(r.password).empty()) {
        t.user_name = r.user_name;
        t.password = r.password;
    }
    if (!until_nul(r.proxy_user_name).empty() && !until_nul(r.proxy_password).empty()) {
        t.proxy_user_name = r.proxy_user_name;
        t.proxy_password = r.proxy_password;
    }
    t.follow_redirects = !r.disable_redirects;
    // Given cookies (even empty ones) turn the cookie engine on; it keeps
    // what redirects set within this call.
    t.cookie_engine = r.cookies.has_value();
    t.cancelled = r.cancelled;
    // The connect limit and the stall limit take the same value: timeout_seconds 0 or -5 gives 30
    // seconds, and 10 gives 10.
    const auto seconds = std::chrono::seconds(r.timeout_seconds > 0 ? r.timeout_seconds : 30);
    t.connect_timeout = seconds;
    t.stall_timeout = seconds;
    // The cookie text reaches the header text only when cookies were given. Even then it is added
    // only when its text before the first NUL is not empty and the extra headers mention no Cookie
    // line.
    t.header_text = request_header_text(until_nul(r.extra_headers),
                                        r.cookies ? until_nul(*r.cookies) : std::string_view());
    return t;
}

} // namespace

HttpMethod http_method_of(int number) {
    switch (number) {
    case 1: return HttpMethod::post;
    case 2: return HttpMethod::head;
    case 3: return HttpMethod::put;
    default: return HttpMethod::get;
    }
}

HttpResult http_request(const HttpRequest& request) {
    HttpResult out;
    try {
        // On the event-loop thread the transfer runs on a helper thread
        // while the loop keeps turning.
        TransferResult transfer;
        const TransferRequest t = transfer_of(request);
        // The lambda writes transfer by reference, and the code reads it just after run_blocking
        // returns, so it relies on the lambda having finished by then.
        run_blocking([&] { transfer = perform_transfer(t); });

        if (transfer.failed_step != TransferStep::none) {
            // Reached only for a step other than none, each of which maps to a listed number, so
            // at() finds its text.
            out.status_text = error_text(error_number(transfer.failed_step));
            // A body that broke off stands; the status replaces 713 below.
            if (transfer.failed_step != TransferStep::read) return out;
        }

        // No head, nothing to show.
        if (!transfer.head_complete) return out;

        ResponseHeadOutputs head;
        // The caller's received text is the base that the new Set-Cookie values are appended to.
        head.received_cookies = request.received_cookies;
        process_response_head(transfer.head, head);
        out.response_headers = head.response_headers;
        out.status_text = head.status_text;
        if (head.location_found) out.location = head.location;

        // The cookie merge.
        std::string received = std::move(head.received_cookies);
        // Merges only when the caller gave cookies and asked for the merge. Otherwise out.cookies
        // stays nullopt, and the adapter leaves the caller's cookie text alone.
        if (request.merge_received && request.cookies) {
            // A copy of the caller's cookies goes to merge_cookies with the received text. The
            // returned text becomes the received output, and the copy becomes the cookies output.
            std::string merged = *request.cookies;
            received = merge_cookies(merged, received);
            out.cookies = std::move(merged);
        }
        out.received_cookies = received;

        // The body, and a charset declared in the page.
        out.text = std::string(until_nul(transfer.body));
        std::string charset = declared_charset(out.text);
        // An empty, gbk or gb2312 name keeps the body text as it is. Any other name hands the raw
        // bytes to decode_charset along with out.text, which is why the body is moved only on the
        // next line.
        if (!charset.empty() && charset != "gbk" && charset != "gb2312") decode_charset(transfer.body, charset, out.text);
        out.response_bytes = std::move(transfer.body);
        return out;
    } catch (...) {
        // Any exception gives an empty result, with every output at nullopt.
        return {};
    }
}

std::string http_request(const std::string& url,
                         int method,
                         const std::string& post_data,
                         std::string* cookies,
                         std::string* received_cookies,
                         const std::string& extra_headers,
                         std::string* response_headers,
                         bool disable_redirects,
                         const std::string& user_name,
                         const std::string& password,
                         const std::string& proxy,
                         const std::string& proxy_user_name,
                         const std::string& proxy_password,
                         int timeout_seconds,
                         std::string* location,
                         std::string* status_text,
                         std::string* response_bytes,
                         bool merge_received) {
    try {
        // A null cookies pointer becomes nullopt, unlike a pointer to empty text, which turns the
        // cookie engine on. cancelled stays empty, so a call through this form cannot be stopped.
        HttpRequest request{
            .url = url,
            .method = http_method_of(method),
            .post_data = post_data,
            .cookies = cookies ? std::optional<std::string>(*cookies) : std::nullopt,
            .received_cookies = received_cookies ? *received_cookies : std::string(),
            .extra_headers = extra_headers,
            .disable_redirects = disable_redirects,
            .user_name = user_name,
            .password = password,
            .proxy = proxy,
            .proxy_user_name = proxy_user_name,
            .proxy_password = proxy_password,
            .timeout_seconds = timeout_seconds,
            .merge_received = merge_received,
        };
        HttpResult result = http_request(request);
        // Writes an output back only when the caller passed its pointer and the path taken
        // produced it; otherwise the caller's text stays as it was.
        auto give = [](std::string* target, std::optional<std::string>& value) {
            if (target && value) *target = std::move(*value);
        };
        give(cookies, result.cookies);
        give(received_cookies, result.received_cookies);
        give(response_headers, result.response_headers);
        give(location, result.location);
        give(status_text, result.status_text);
        give(response_bytes, result.response_bytes);
        return std::move(result.text);
    } catch (...) {
        // Any exception gives empty text.
        return {};
    }
}

} // namespace gw
