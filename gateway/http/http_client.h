#pragma once
// http/: outgoing HTTP. The transfer core has one back-end per system
// (libcurl; WinHttp, and WinINet for the web request), chosen in CMake; the
// header lines, response head, cookies, URL parts and charset step are
// shared by all of them.
//
// One synchronous HTTP or HTTPS request with browser-like default header
// lines, cookie collection and merge, and charset decoding of the body.
// Texts are local text. A failure leaves a numbered error text in
// `status_text` and gives empty text; nothing throws.
#include <functional>
#include <optional>
#include <string>

namespace gw {

enum class HttpMethod { get, post, head, put };

// The number the positional form takes: 0 GET, 1 POST, 2 HEAD, 3 PUT; any
// other number GET.
HttpMethod http_method_of(int number);

struct HttpRequest {
    std::string url = {};
    HttpMethod method = HttpMethod::get;  // a GET with post data sends it too
    std::string post_data = {};
    // Given (even empty): the platform's cookie handling stays on, and the
    // received cookies are merged into it.
    std::optional<std::string> cookies = {};
    // The text the received cookies are appended to; callers pass it empty.
    std::string received_cookies = {};
    std::string extra_headers = {};  // lines separated by CR LF, no final CR LF
    bool disable_redirects = false;
    std::string user_name = {};
    std::string password = {};
    std::string proxy = {};  // host:port; empty: no proxy
    std::string proxy_user_name = {};
    std::string proxy_password = {};
    int timeout_seconds = 0;  // each phase; 0 or less: 30
    bool merge_received = true;
    // Polled while the transfer runs; true ends it as a failure.
    std::function<bool()> cancelled = {};
};

// Every output; one that the path taken does not reach stays empty
// (std::nullopt), so that an adapter can leave the caller's value alone.
struct HttpResult {
    std::string text = {};  // the body as local text, after the charset step
    std::optional<std::string> cookies = {};  // merged, when cookies were given
    std::optional<std::string> received_cookies = {};
    std::optional<std::string> response_headers = {};
    std::optional<std::string> location = {};
    std::optional<std::string> status_text = {};
    std::optional<std::string> response_bytes = {};
};

HttpResult http_request(const HttpRequest& request);

// The eighteen-argument form. Out and in/out arguments are pointers: null
// means the argument was omitted, which for `cookies` differs from an
// empty text.
std::string http_request(const std::string& url,
                         int method = 0,
                         const std::string& post_data = {},
                         std::string* cookies = nullptr,
                         std::string* received_cookies = nullptr,
                         const std::string& extra_headers = {},
                         std::string* response_headers = nullptr,
                         bool disable_redirects = false,
                         const std::string& user_name = {},
                         const std::string& password = {},
                         const std::string& proxy = {},
                         const std::string& proxy_user_name = {},
                         const std::string& proxy_password = {},
                         int timeout_seconds = 0,
                         std::string* location = nullptr,
                         std::string* status_text = nullptr,
                         std::string* response_bytes = nullptr,
                         bool merge_received = true);

} // namespace gw
