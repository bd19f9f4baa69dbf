#pragma once
// The one path of every call to the platform's API (the token, the menu,
// customer-service messages): the API base and its backup host, the proxy,
// and a token the platform refuses (40001, 42001, 40014) renewed and the
// call repeated once with the new one.
#include <functional>
#include <string>
#include <string_view>

namespace gw {

struct Core;
struct HttpRequest;

// What one request brought back.
struct PlatformAnswer {
    bool answered = false;    // an HTTP answer came, whatever its status
    std::string body;         // as the caller's transport gives it
    std::string status_text;  // the HTTP client's status or error text, where it has one
};

// Sends one request to `url` (base + path, token included) and says what came.
using PlatformTransport = std::function<PlatformAnswer(const std::string& url)>;

// Calls `path` ("/cgi-bin/...") at the core's API base, and once at the
// backup host when the base gave no HTTP answer (logged). With
// `token_query` (as "?access_token=") the stored token is appended to the
// path (`token` instead when given: a command line that read it elsewhere);
// a refused token is renewed (refresh_refused_token) and the call repeated
// once when that brought another token.
PlatformAnswer call_platform(const Core& core, const std::string& path, const PlatformTransport& send,
                             std::string_view token_query = {}, const std::string* token = nullptr);

// The platform's error code in a JSON answer (raw bytes); 0 when it has none.
long long answer_errcode(std::string_view body);

// 40001, 42001 and 40014: the token is no longer, or never was, valid.
bool token_refused(long long errcode);

// The proxy of --proxy into an HTTP client request: the host and port,
// and the user and password (never logged).
struct ProxyParts {
    std::string host_port;
    std::string user_name;
    std::string password;
};
ProxyParts proxy_parts(std::string_view proxy_url);
void route_through_proxy(const Core& core, HttpRequest& request);

// The menu editor's request through the background web request (window
// events keep running): the body as it came, empty on failure; through
// the HTTP client instead when a proxy is set, since the web request
// takes a proxy for plain http only.
PlatformAnswer platform_web_request(const Core& core, const std::string& url, const std::string& method,
                                    const std::string& post_data = {});

} // namespace gw
