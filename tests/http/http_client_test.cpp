// http_request against loopback servers: what goes on the wire, what comes
// back in each output, and how each failure is reported.
#include "http/http_client.h"

#include "common/text_routines.h"
#include "support/case_names.h"
#include "support/local_text.h"
#include "support/scoped_env.h"
#include "support/mock_http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using gw::test::dropped_reply;
using gw::test::http_reply;
using gw::test::MockHttpServer;
using gw::test::MockReply;
using gw::test::MockRequest;
using gw::test::ScopedEnv;
using gw::test::silent_reply;
using namespace std::string_literals;

using gw::test::local;

using gw::test::PrintTo;  // failure messages name the case

// Builds a handler that ignores the request and answers every connection with the same reply; the
// lambda holds its own copy of `reply`, so the argument may be a temporary.
MockHttpServer::Handler always(MockReply reply) {
    return [reply](const MockRequest&) { return reply; };
}

// The arguments of one call; the outputs are taken separately.
struct Call {
    // Defaults are empty or zero, so each case sets only the arguments it is about; method 0 is
    // read as GET by the table further down.
    std::string url = {};
    int method = 0;
    std::string post_data = {};
    // Null means the cookies argument is omitted: `run` passes nullopt and `take` writes nothing
    // back. Non-null, even to empty text, passes a copy and receives the call's cookies back into
    // the same string.
    std::string* cookies = nullptr;
    std::string extra_headers = {};
    bool disable_redirects = false;
    std::string user_name = {};
    std::string password = {};
    std::string proxy = {};
    std::string proxy_user_name = {};
    std::string proxy_password = {};
    // Two seconds keeps a stalled case short; the time-out and short-body cases lower it to one.
    int timeout_seconds = 2;
    // Only acts when cookies are given: the merge table shows received cookies folded into the
    // given ones, and left raw when this is false.
    bool merge_received = true;
};

// Every output, primed with a marker so that a test sees which ones the
// call wrote. received_cookies starts empty, as callers pass it.
struct Outputs {
    // Any output still equal to this after a call was not reached; the failure cases compare
    // against it to prove which outputs were left alone.
    static constexpr const char* kUntouched = "(untouched)";
    // Starts empty, not with the marker, because `run` also sends it as the call's input; a
    // failure before any head leaves it as "".
    std::string received_cookies;
    std::string response_headers = kUntouched;
    std::string location = kUntouched;
    std::string status_text = kUntouched;
    std::string response_bytes = kUntouched;
};

// Writes each output the call reached over the primed value, as the
// pointer form does.
std::string take(gw::HttpResult result, std::string* cookies, Outputs& out) {
    // Moves the value only when the optional holds one, so an output the call never reached keeps
    // whatever the target held.
    auto give = [](std::optional<std::string>& value, std::string& target) {
        if (value) target = std::move(*value);
    };
    // The given cookies are written back through the caller's own pointer, so a case sees them in
    // the string it passed; with a null pointer the result's cookies are dropped.
    if (cookies) give(result.cookies, *cookies);
    give(result.received_cookies, out.received_cookies);
    give(result.response_headers, out.response_headers);
    give(result.location, out.location);
    give(result.status_text, out.status_text);
    give(result.response_bytes, out.response_bytes);
    // The text result is returned last, after every optional output has been moved out of
    // `result`.
    return result.text;
}

// Maps a `Call` onto the struct form of `http_request`: the int method goes through
// `http_method_of`, the cookie pointer becomes an optional copy, and `out.received_cookies` is
// passed in. `take` then writes the outputs back, so each case checks both forms' shape of
// results.
std::string run(const Call& c, Outputs& out) {
    return take(gw::http_request(gw::HttpRequest{
                    .url = c.url,
                    .method = gw::http_method_of(c.method),
                    .post_data = c.post_data,
                    .cookies = c.cookies ? std::optional<std::string>(*c.cookies) : std::nullopt,
                    .received_cookies = out.received_cookies,
                    .extra_headers = c.extra_headers,
                    .disable_redirects = c.disable_redirects,
                    .user_name = c.user_name,
                    .password = c.password,
                    .proxy = c.proxy,
                    .proxy_user_name = c.proxy_user_name,
                    .proxy_password = c.proxy_password,
                    .timeout_seconds = c.timeout_seconds,
                    .merge_received = c.merge_received,
                }),
                c.cookies, out);
}

// The Host line carries the mock server's port, which changes from run to run, so it is dropped
// and checked on its own; every other line keeps its order for exact comparison.
std::vector<std::string> lines_without_host(const MockRequest& request) {
    std::vector<std::string> lines;
    for (const std::string& line : request.header_lines)
        if (!line.starts_with("Host:")) lines.push_back(line);
    return lines;
}

// The default lines a request carries when the caller gives none of these headers.
const std::string kUserAgent = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAccept = "Accept: text/html, application/xhtml+xml, */*";
const std::string kAcceptEncoding = "Accept-Encoding: gbk, GB2312";
const std::string kAcceptLanguage = "Accept-Language: zh-cn";
const std::string kContentType = "Content-Type: application/x-www-form-urlencoded";
const std::string kCacheControl = "Cache-Control: no-cache";
// Order matters: the header table expects these six in this order after any caller lines.
const std::vector<std::string> kDefaultLines = {kUserAgent,      kAccept,     kAcceptEncoding,
                                                kAcceptLanguage, kContentType, kCacheControl};

// Takes `a` by value so it can be appended to and returned; `concat(kDefaultLines, {"Cookie: a=1;
// k=3"})` yields seven lines with the cookie last.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------- methods

struct MethodCase {
    const char* name;
    // The int handed to the call; the table maps 1, 2 and 3 to POST, HEAD and PUT and every other
    // value tried (0, 7, -1) to GET.
    int method;
    std::string post_data;
    std::string verb;
    // The body the server must receive, which may differ from `post_data` only by what the call
    // drops.
    std::string body_sent;
    // The text result expected; HEAD expects "" because no body is read.
    std::string result;
};

class HttpRequestMethod : public testing::TestWithParam<MethodCase> {};

TEST_P(HttpRequestMethod, SendsTheVerbAndTheBody) {
    const MethodCase& c = GetParam();
    MockHttpServer server(always(http_reply("200 OK", "done")));
    Outputs out;
    // The path "/m" lets the request line be checked in full as "<verb> /m HTTP/1.1".
    std::string result = run({.url = server.base_url() + "/m", .method = c.method, .post_data = c.post_data}, out);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, c.verb + " /m HTTP/1.1");
    EXPECT_EQ(requests[0].body, c.body_sent);
    // Content-Length is checked only when a body was sent or the verb is POST or PUT, so POST
    // without a body must still say "0", while a bodiless GET or HEAD is not checked.
    if (!c.body_sent.empty() || c.verb == "POST" || c.verb == "PUT") {
        EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(c.body_sent.size()));
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(out.status_text, "200 OK");
}

// The GET-with-body case shows a body is sent whatever the verb; the POST case sends text already
// converted to the local charset and expects the same bytes on the wire.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestMethod,
    testing::Values(MethodCase{"zero_is_get", 0, "", "GET", "", "done"},
                    MethodCase{"seven_is_get", 7, "", "GET", "", "done"},
                    MethodCase{"minus_one_is_get", -1, "", "GET", "", "done"},
                    MethodCase{"post_sends_local_bytes", 1, local("a=1&b=中文"), "POST", local("a=1&b=中文"), "done"},
                    MethodCase{"post_without_body", 1, "", "POST", "", "done"},
                    MethodCase{"head_reads_no_body", 2, "", "HEAD", "", ""},
                    MethodCase{"put_sends_body", 3, "x=1", "PUT", "x=1", "done"},
                    MethodCase{"get_sends_a_given_body_too", 0, "q=1", "GET", "q=1", "done"}),
    [](const testing::TestParamInfo<MethodCase>& info) { return std::string(info.param.name); });

TEST(HttpRequest, PostDataEndsAtItsNul) {
    MockHttpServer server(always(http_reply("200 OK", "")));
    Outputs out;
    // The data is five bytes with a NUL third; only the two before it reach the server, so post
    // data is treated as text ending at its first NUL.
    run({.url = server.base_url() + "/", .method = 1, .post_data = "ab\0cd"s}, out);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "ab");
}

// ---------------------------------------------------------------- target

struct TargetCase {
    const char* name;
    std::string url_rest;
    std::string target;
};

class HttpRequestTarget : public testing::TestWithParam<TargetCase> {};

// Escapes differ only in the letter case of their hex digits.
std::string upper_escapes(std::string target) {
    // For each '%' with two characters after it, lowers hex letters a to f into capitals: "%e4%b8"
    // becomes "%E4%B8". The loop stops at a '%' too near the end, and only the two characters
    // after each '%' change.
    for (size_t i = target.find('%'); i != std::string::npos && i + 2 < target.size(); i = target.find('%', i + 1))
        for (size_t j = i + 1; j <= i + 2; ++j)
            if (target[j] >= 'a' && target[j] <= 'f') target[j] = static_cast<char>(target[j] - 'a' + 'A');
    return target;
}

TEST_P(HttpRequestTarget, RequestsPathAndQuery) {
    MockHttpServer server(always(http_reply("200 OK", "")));
    Outputs out;
    run({.url = server.base_url() + GetParam().url_rest}, out);
    ASSERT_EQ(server.requests().size(), 1u);
    // Escapes are compared after raising their case, so either letter case from the client passes.
    EXPECT_EQ(upper_escapes(server.requests()[0].target()), GetParam().target);
}

// An empty rest still requests "/"; spaces become %20 in both path and query; local text is
// converted to UTF-8 before escaping, so one Chinese character yields three escaped bytes.
INSTANTIATE_TEST_SUITE_P(Table, HttpRequestTarget,
                         testing::Values(TargetCase{"nothing_after_host", "", "/"},
                                         TargetCase{"path_and_query", "/a/b?x=1&y=2", "/a/b?x=1&y=2"},
                                         TargetCase{"spaces_escaped", "/a b?c d", "/a%20b?c%20d"},
                                         TargetCase{"local_text_escaped_as_utf8", local("/中?q=中"),
                                                    "/%E4%B8%AD?q=%E4%B8%AD"}),
                         [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- header lines

struct HeaderCase {
    const char* name;
    std::string extra_headers;
    // nullopt stands for an omitted cookies argument; a value, even "", is passed by pointer.
    std::optional<std::string> cookies;
    // Host is excluded because its port varies; it is checked separately.
    std::vector<std::string> lines;  // every line but Host, in order
};

class HttpRequestHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(HttpRequestHeaders, SendsTheCallersLinesThenTheMissingDefaults) {
    const HeaderCase& c = GetParam();
    MockHttpServer server(always(http_reply("200 OK", "")));
    // A local copy gives the call a writable string to point at, since the parameter itself is
    // const.
    std::optional<std::string> cookies = c.cookies;
    Outputs out;
    run({.url = server.base_url() + "/", .cookies = cookies ? &*cookies : nullptr, .extra_headers = c.extra_headers},
        out);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Exactly one Host line, equal to the server's address with its port.
    EXPECT_EQ(requests[0].header_values("Host"), std::vector<std::string>{server.address()});
    EXPECT_EQ(lines_without_host(requests[0]), c.lines);
}

// Caller lines go first, in their given order, then each default not found in the caller's text.
// The cases show the search is case-blind for Accept-Encoding, User-Agent and Cookie, yet a
// lower-case content-type still lets the default Content-Type follow; a caller's Cookie line also
// stands in for the cookies argument.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestHeaders,
    testing::Values(
        HeaderCase{"six_defaults", "", std::nullopt, kDefaultLines},
        HeaderCase{"cookie_line_is_the_seventh", "", "a=1; k=3", concat(kDefaultLines, {"Cookie: a=1; k=3"})},
        HeaderCase{"empty_cookies_give_no_cookie_line", "", "", kDefaultLines},
        HeaderCase{"caller_lines_come_first", "X-Trace: 7\r\nX-Other: 8",
                   std::nullopt, concat({"X-Trace: 7", "X-Other: 8"}, kDefaultLines)},
        HeaderCase{"lower_case_accept_encoding_suppresses_the_default", "accept-encoding: identity", std::nullopt,
                   {"accept-encoding: identity", kUserAgent, kAccept, kAcceptLanguage, kContentType, kCacheControl}},
        HeaderCase{"lower_case_content_type_does_not", "content-type: text/plain", std::nullopt,
                   concat({"content-type: text/plain"}, kDefaultLines)},
        HeaderCase{"callers_user_agent_replaces_the_default", "User-Agent: probe", std::nullopt,
                   {"User-Agent: probe", kAccept, kAcceptEncoding, kAcceptLanguage, kContentType, kCacheControl}},
        HeaderCase{"callers_cookie_line_wins", "cookie: z=9", "a=1", concat({"cookie: z=9"}, kDefaultLines)},
        // The search runs over the whole text; the transport adds no
        // Accept line of its own either.
        HeaderCase{"search_finds_text_inside_a_line", "X-Note: Accept: all", std::nullopt,
                   {"X-Note: Accept: all", kUserAgent, kAcceptEncoding, kAcceptLanguage, kContentType,
                    kCacheControl}}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(HttpRequest, PostCarriesOnlyTheChosenContentType) {
    MockHttpServer server(always(http_reply("200 OK", "")));
    Outputs out;
    // Unlike the lower-case case in the table, a caller's "Content-Type:" in this exact case
    // replaces the default.
    run({.url = server.base_url() + "/", .method = 1, .post_data = "a=1", .extra_headers = "Content-Type: text/xml"},
        out);
    ASSERT_EQ(server.requests().size(), 1u);
    // Exactly one Content-Type value, the caller's.
    EXPECT_EQ(server.requests()[0].header_values("Content-Type"), std::vector<std::string>{"text/xml"});
    // No Expect line either, so the body is not held back waiting for a 100 Continue.
    EXPECT_TRUE(server.requests()[0].header_values("Expect").empty());
}

TEST(HttpRequest, HeaderLineWithoutColonFailsWith710) {
    MockHttpServer server(always(http_reply("200 OK", "")));
    Outputs out;
    // A header line without a colon is rejected before any connection is made: the result is
    // empty, the status is code 710 in local text, and the server counts no connection.
    EXPECT_EQ(run({.url = server.base_url() + "/", .extra_headers = "NoColonHere"}, out), "");
    EXPECT_EQ(out.status_text, local("710 设置协议头失败!"));
    EXPECT_EQ(server.connection_count(), 0u);
}

// ---------------------------------------------------------------- credentials

struct CredentialCase {
    const char* name;
    std::string user;
    std::string password;
    std::vector<std::string> authorization;
    std::string url_user_info = {};
};

class HttpRequestCredentials : public testing::TestWithParam<CredentialCase> {};

TEST_P(HttpRequestCredentials, SendsBasicCredentialsOnlyWhenBothAreGiven) {
    const CredentialCase& c = GetParam();
    MockHttpServer server(always(http_reply("200 OK", "")));
    Outputs out;
    run({.url = "http://" + c.url_user_info + server.address() + "/", .user_name = c.user, .password = c.password},
        out);
    ASSERT_EQ(server.requests().size(), 1u);
    // Authorization must match exactly: one Basic value when both user and password are given,
    // none otherwise.
    EXPECT_EQ(server.requests()[0].header_values("Authorization"), c.authorization);
}

// The "both" case expects the Basic value built from "user" and "pass"; a missing half sends
// nothing rather than a partial credential.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestCredentials,
    testing::Values(CredentialCase{"both", "user", "pass", {"Basic dXNlcjpwYXNz"}},
                    CredentialCase{"user_only", "user", "", {}}, CredentialCase{"password_only", "", "pass", {}},
                    // User info inside the URL is no credential.
                    CredentialCase{"from_url_ignored", "", "", {}, "url:secret@"}),
    [](const testing::TestParamInfo<CredentialCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- proxy

TEST(HttpRequestProxy, PlainUrlGoesToTheProxyInAbsoluteForm) {
    MockHttpServer proxy(always(http_reply("200 OK", "via proxy")));
    Outputs out;
    // The host lies under .invalid and cannot resolve, so an answer can only have come through the
    // proxy.
    std::string result = run({.url = "http://gateway-test.invalid/path?x=1",
                              .proxy = proxy.address(),
                              .proxy_user_name = "pu",
                              .proxy_password = "pp"},
                             out);
    EXPECT_EQ(result, "via proxy");
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A plain URL goes to the proxy in absolute form, the full URL taking the place of the path.
    EXPECT_EQ(requests[0].request_line, "GET http://gateway-test.invalid/path?x=1 HTTP/1.1");
    // The proxy credentials travel as a Basic Proxy-Authorization line built from "pu" and "pp".
    EXPECT_EQ(requests[0].header("Proxy-Authorization"), "Basic cHU6cHA=");
}

TEST(HttpRequestProxy, SecureUrlTunnelsThroughTheProxy) {
    MockHttpServer proxy(always(http_reply("403 Forbidden", "")));
    Outputs out;
    // A secure URL opens a CONNECT tunnel to port 443 first; the proxy's 403 ends the call with an
    // empty result and code 711.
    EXPECT_EQ(run({.url = "https://gateway-test.invalid/token", .proxy = proxy.address()}, out), "");
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "CONNECT gateway-test.invalid:443 HTTP/1.1");
    // The tunnel was refused before any request went out.
    EXPECT_EQ(out.status_text, local("711 发送请求失败!"));
}

TEST(HttpRequestProxy, NoProxyMeansNoneEvenWhenTheEnvironmentNamesOne) {
    MockHttpServer proxy(always(http_reply("200 OK", "via proxy")));
    MockHttpServer server(always(http_reply("200 OK", "direct")));
    // The environment names the mock proxy and clears both no_proxy spellings, so a client
    // honouring the environment would go through it.
    ScopedEnv http_proxy("http_proxy", "http://" + proxy.address());
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv NO_PROXY("NO_PROXY", std::nullopt);
    Outputs out;
    EXPECT_EQ(run({.url = server.base_url() + "/"}, out), "direct");
    // The direct answer and zero proxy connections show an empty proxy field means a direct
    // connection.
    EXPECT_EQ(proxy.connection_count(), 0u);
}

// ---------------------------------------------------------------- time-out

TEST(HttpRequestTimeout, SilentServerEndsWith712AfterTheTimeout) {
    MockHttpServer server(always(silent_reply()));
    Outputs out;
    auto start = std::chrono::steady_clock::now();
    // The mock reads the request but never answers; the one-second time-out must end the wait.
    std::string result = run({.url = server.base_url() + "/", .timeout_seconds = 1}, out);
    auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result, "");
    EXPECT_EQ(out.status_text, local("712 服务器未响应!"));
    // Neither head nor body arrived, so both keep the marker; only the status is written.
    EXPECT_EQ(out.response_headers, Outputs::kUntouched);
    EXPECT_EQ(out.response_bytes, Outputs::kUntouched);
    // The request did go out; the wait is bounded by the one second given,
    // not by the 30-second default.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    // The upper bound is loose so a slow machine passes, yet still below the 30-second default it
    // rules out.
    EXPECT_LT(elapsed, std::chrono::seconds(15));
}

// A body cut short (closed early, or stalled past the time-out) keeps what
// came; the status of the head replaces the read error.
struct ShortBodyCase {
    const char* name;
    // The flag in the reply separates the two cases the table names: the connection closed after
    // the partial body, or left open and stalled.
    MockReply reply;
};

class HttpRequestShortBody : public testing::TestWithParam<ShortBodyCase> {};

TEST_P(HttpRequestShortBody, KeepsThePartReadAndTheStatus) {
    MockHttpServer server(always(GetParam().reply));
    Outputs out;
    std::string result = run({.url = server.base_url() + "/", .timeout_seconds = 1}, out);
    // Content-Length promises 100 bytes but only 10 come; both the result and the raw bytes hold
    // those 10.
    EXPECT_EQ(result, "0123456789");
    EXPECT_EQ(out.response_bytes, "0123456789");
    EXPECT_EQ(out.status_text, "200 OK");
    // The head is returned as received, ending in its blank line, and its "200 OK" is the status
    // rather than a read error.
    EXPECT_EQ(out.response_headers, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestShortBody,
    testing::Values(ShortBodyCase{"closed", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false}},
                    ShortBodyCase{"stalled", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true}}),
    [](const testing::TestParamInfo<ShortBodyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failures

TEST(HttpRequestFailure, RefusedConnectionIs711) {
    Outputs out;
    // A loopback port with nothing listening: the refused connection is code 711, and no head,
    // Location or body output is touched.
    EXPECT_EQ(run({.url = "http://127.0.0.1:" + std::to_string(gw::test::closed_loopback_port()) + "/"}, out), "");
    EXPECT_EQ(out.status_text, local("711 发送请求失败!"));
    EXPECT_EQ(out.response_headers, Outputs::kUntouched);
    EXPECT_EQ(out.location, Outputs::kUntouched);
    EXPECT_EQ(out.response_bytes, Outputs::kUntouched);
    // Still "", its starting value, since no head was read.
    EXPECT_EQ(out.received_cookies, "");
}

TEST(HttpRequestFailure, UnresolvableHostIs711) {
    // A label longer than 63 characters fails in the local resolver, before
    // any query could leave the machine.
    Outputs out;
    // Seventy 'a' characters make one over-long label, so resolution fails locally and the call
    // reports 711 like a refused connection.
    EXPECT_EQ(run({.url = "http://" + std::string(70, 'a') + ".invalid/"}, out), "");
    EXPECT_EQ(out.status_text, local("711 发送请求失败!"));
}

TEST(HttpRequestFailure, ConnectionClosedWithoutAnswerIs712) {
    MockHttpServer server(always(dropped_reply()));
    Outputs out;
    // The mock accepts and closes without a byte of answer; the connection was made, so this is
    // 712 rather than 711.
    EXPECT_EQ(run({.url = server.base_url() + "/"}, out), "");
    EXPECT_EQ(out.status_text, local("712 服务器未响应!"));
    EXPECT_EQ(out.response_headers, Outputs::kUntouched);
}

class HttpRequestBadUrl : public testing::TestWithParam<std::string> {};

TEST_P(HttpRequestBadUrl, Is701) {
    Outputs out;
    std::string cookies = "a=1";
    // Cookies are given so the case can show a bad URL leaves them as they were.
    EXPECT_EQ(run({.url = GetParam(), .cookies = &cookies, .timeout_seconds = 1}, out), "");
    // Each URL fails in parsing with code 701, before any connection or cookie work.
    EXPECT_EQ(out.status_text, local("701 解析URL地址失败!"));
    EXPECT_EQ(cookies, "a=1");
    EXPECT_EQ(out.response_headers, Outputs::kUntouched);
}

// Covers an empty string, a missing scheme, the ftp and file schemes, no host, an empty authority,
// ports 99999 and 0, a port that is not a number, and plain words.
INSTANTIATE_TEST_SUITE_P(Table, HttpRequestBadUrl,
                         testing::Values("", "127.0.0.1/x", "ftp://127.0.0.1/", "file:///etc/hosts", "http://",
                                         "http:///x", "http://127.0.0.1:99999/", "http://127.0.0.1:0/",
                                         "https://127.0.0.1:port/", "not a url"));

// ---------------------------------------------------------------- positional form

TEST(HttpRequestPositional, WritesWhatTheCallReachedAndNothingElse) {
    // The reply sets cookie a=2 and a Location, so every pointer output has something to receive.
    MockHttpServer server(always(http_reply("200 OK", "body", {"Set-Cookie: a=2; path=/", "Location: /next"})));
    std::string cookies = "a=1; k=3", received, head, location, status, bytes;
    // The positional form takes pointers; each one the call reaches is written through, as `take`
    // does for the struct form.
    EXPECT_EQ(gw::http_request(server.base_url() + "/", 0, {}, &cookies, &received, {}, &head, true, {}, {}, {}, {},
                               {}, 2, &location, &status, &bytes),
              "body");
    // The received a=2 replaces the given a=1 while k=3 stays, and the received output holds the
    // same merged text.
    EXPECT_EQ(cookies, "a=2; k=3");
    EXPECT_EQ(received, "a=2; k=3");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(location, "/next");
    EXPECT_EQ(status, "200 OK");
    EXPECT_EQ(bytes, "body");

    // A failure writes only the status text.
    cookies = received = head = location = bytes = "(untouched)";
    EXPECT_EQ(gw::http_request("ftp://127.0.0.1/", 0, {}, &cookies, &received, {}, &head, false, {}, {}, {}, {}, {},
                               1, &location, &status, &bytes),
              "");
    // The ftp URL fails in parsing with 701, and only the status is written.
    EXPECT_EQ(status, local("701 解析URL地址失败!"));
    for (const std::string* untouched : {&cookies, &received, &head, &location, &bytes})
        EXPECT_EQ(*untouched, "(untouched)");
}

// ---------------------------------------------------------------- the head

struct HeadCase {
    const char* name;
    // The raw bytes the server sends, head and body together.
    std::string raw;
    std::string response_headers;
    std::string status_text;
};

class HttpRequestHead : public testing::TestWithParam<HeadCase> {};

// The head output always uses CRLF line ends and includes the blank line that closes it.
TEST_P(HttpRequestHead, IsReturnedWithCrLfLinesAndItsStatus) {
    const HeadCase& c = GetParam();
    MockHttpServer server(always({c.raw, false}));
    Outputs out;
    run({.url = server.base_url() + "/"}, out);
    EXPECT_EQ(out.response_headers, c.response_headers);
    EXPECT_EQ(out.status_text, c.status_text);
}

// Bare LF lines are rewritten with CRLF; a 100 Continue head is left out in favour of the final
// one; an HTTP/1.0 status keeps its whole multi-word reason as the status text.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestHead,
    testing::Values(
        HeadCase{"plain", "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\nok",
                 "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n", "200 OK"},
        HeadCase{"bare_line_feeds", "HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 2\n\nok",
                 "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n", "200 OK"},
        HeadCase{"interim_head_left_out",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n",
                 "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", "201 Created"},
        HeadCase{"http_1_0", "HTTP/1.0 202 Accepted For Now\r\n\r\nbody",
                 "HTTP/1.0 202 Accepted For Now\r\n\r\n", "202 Accepted For Now"}),
    [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

TEST(HttpRequest, ErrorStatusIsNoFailure) {
    MockHttpServer server(always(http_reply("404 Not Found", "<h1>no such page</h1>")));
    Outputs out;
    // A 404 is no failure: its body is the result and the server's status line is the status text.
    EXPECT_EQ(run({.url = server.base_url() + "/missing"}, out), "<h1>no such page</h1>");
    EXPECT_EQ(out.status_text, "404 Not Found");
}

TEST(HttpRequest, BodyWithNulEndsTheResultButNotTheBytes) {
    MockHttpServer server(always(http_reply("200 OK", "ab\0cd"s)));
    Outputs out;
    // Five body bytes with a NUL third: the text result stops at the NUL while the raw bytes keep
    // all five.
    EXPECT_EQ(run({.url = server.base_url() + "/"}, out), "ab");
    EXPECT_EQ(out.response_bytes, "ab\0cd"s);
}

// ---------------------------------------------------------------- redirects

MockHttpServer::Handler redirecting_handler() {
    // "/start" answers 302 with a lower-case location header and a cookie; any other target
    // answers 200 and echoes the Cookie header it got, so "final:" with nothing after it shows no
    // cookie was carried.
    return [](const MockRequest& request) {
        if (request.target() == "/start")
            return http_reply("302 Found", "moved", {"location: /end", "Set-Cookie: s=1"});
        return http_reply("200 OK", "final:" + request.header("Cookie"), {"X-Final: yes"});
    };
}

TEST(HttpRequestRedirect, FollowedByDefaultAndTheFinalHeadIsReturned) {
    MockHttpServer server(redirecting_handler());
    Outputs out;
    // Two requests reached the server, so the redirect was followed and the final body returned.
    EXPECT_EQ(run({.url = server.base_url() + "/start"}, out), "final:");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(out.status_text, "200 OK");
    EXPECT_TRUE(out.response_headers.starts_with("HTTP/1.1 200 OK\r\nX-Final: yes\r\n")) << out.response_headers;
    // The final head has no Location line: the caller's value stays.
    EXPECT_EQ(out.location, Outputs::kUntouched);
    // The 302's cookie is not collected; only the final head is read for cookies here.
    EXPECT_EQ(out.received_cookies, "");
}

TEST(HttpRequestRedirect, NotFollowedWhenDisabledAndLowerCaseLocationIsRead) {
    MockHttpServer server(redirecting_handler());
    Outputs out;
    // With redirects off, the 302 body is the result, the lower-case location is still read into
    // Location, and its cookie is collected.
    EXPECT_EQ(run({.url = server.base_url() + "/start", .disable_redirects = true}, out), "moved");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(out.status_text, "302 Found");
    EXPECT_EQ(out.location, "/end");
    EXPECT_EQ(out.received_cookies, "s=1");
}

TEST(HttpRequestRedirect, GivenCookiesCarryCookiesAcrossTheRedirect) {
    // Cookies given, even as empty text, turn the cookie engine on; omitted,
    // it stays off.
    MockHttpServer server(redirecting_handler());
    std::string cookies;
    Outputs with_engine;
    // Empty cookie text is enough to carry s=1 from the 302 into the second request.
    EXPECT_EQ(run({.url = server.base_url() + "/start", .cookies = &cookies}, with_engine), "final:s=1");
    Outputs without_engine;
    // Without cookies the same redirect arrives with no Cookie header.
    EXPECT_EQ(run({.url = server.base_url() + "/start"}, without_engine), "final:");
}

TEST(HttpRequestRedirect, TargetThatRefusesIs712) {
    uint16_t port = gw::test::closed_loopback_port();
    // The first server answers, so the failure happens only at the redirect target, on a closed
    // loopback port.
    MockHttpServer server(always(
        http_reply("302 Found", "", {"Location: http://127.0.0.1:" + std::to_string(port) + "/gone"})));
    Outputs out;
    EXPECT_EQ(run({.url = server.base_url() + "/"}, out), "");
    // A target that refuses after a redirect reports 712, not the 711 a first refused connection
    // gets.
    EXPECT_EQ(out.status_text, local("712 服务器未响应!"));
}

// ---------------------------------------------------------------- cookies

TEST(HttpRequestCookies, SetCookieLinesInAnyCaseAreCollected) {
    MockHttpServer server(always(http_reply(
        "200 OK", "", {"Set-Cookie: a=1; Path=/; HttpOnly", "set-cookie: b=2", "X-Other: c=3"})));
    Outputs out;
    run({.url = server.base_url() + "/"}, out);
    EXPECT_EQ(out.received_cookies, "a=1; b=2");
    // The head output spells the lower-case header as "Set-Cookie", and no lower-case spelling
    // remains anywhere in it.
    EXPECT_NE(out.response_headers.find("\r\nSet-Cookie: b=2\r\n"), std::string::npos) << out.response_headers;
    EXPECT_EQ(out.response_headers.find("set-cookie"), std::string::npos);
}

TEST(HttpRequestCookies, NoSetCookieLeavesReceivedCookiesEmpty) {
    MockHttpServer server(always(http_reply("200 OK", "")));
    Outputs out;
    run({.url = server.base_url() + "/"}, out);
    EXPECT_EQ(out.received_cookies, "");
}

struct CookieCase {
    const char* name;
    std::optional<std::string> cookies;
    bool merge;
    std::optional<std::string> cookies_after;
    std::string received_after;
};

class HttpRequestCookieMerge : public testing::TestWithParam<CookieCase> {};

// The server sends a=2 and an already expired d cookie, so each case shows replacement and expiry
// handling.
TEST_P(HttpRequestCookieMerge, MergesReceivedCookiesIntoGivenOnes) {
    const CookieCase& c = GetParam();
    MockHttpServer server(always(http_reply(
        "200 OK", "", {"Set-Cookie: a=2; Path=/", "Set-Cookie: d=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT"})));
    std::optional<std::string> cookies = c.cookies;
    Outputs out;
    // Cookies are passed by pointer only when the case gives them, so nullopt tests the omitted
    // argument.
    run({.url = server.base_url() + "/", .cookies = cookies ? &*cookies : nullptr, .merge_received = c.merge}, out);
    EXPECT_EQ(cookies, c.cookies_after);
    EXPECT_EQ(out.received_cookies, c.received_after);
}

// Merging replaces a=1 with a=2, keeps k=3 and leaves out the expired d, and received cookies then
// hold the merged text; with merging off, or cookies omitted, the given ones stay and received
// cookies list both raw pairs.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestCookieMerge,
    testing::Values(CookieCase{"merged", "a=1; k=3", true, "a=2; k=3", "a=2; k=3"},
                    CookieCase{"merge_off", "a=1; k=3", false, "a=1; k=3", "a=2; d=deleted"},
                    CookieCase{"empty_cookies_still_merge", "", true, "a=2", "a=2"},
                    CookieCase{"omitted_cookies_no_merge", std::nullopt, true, std::nullopt, "a=2; d=deleted"}),
    [](const testing::TestParamInfo<CookieCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- charset

struct CharsetCase {
    const char* name;
    std::string body;
    std::string result;
};

class HttpRequestCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(HttpRequestCharset, DecodesADeclaredCharsetOtherThanTheLocalOne) {
    const CharsetCase& c = GetParam();
    // The Content-Type names no charset, so only a meta tag in the body can declare one.
    MockHttpServer server(always(http_reply("200 OK", c.body, {"Content-Type: text/html"})));
    Outputs out;
    EXPECT_EQ(run({.url = server.base_url() + "/"}, out), c.result);
    // Whatever the result, the raw bytes are the body exactly as sent.
    EXPECT_EQ(out.response_bytes, c.body);
}

const std::string kUtf8Page = "<html><meta charset=\"utf-8\"><p>中文页面</p></html>";
// 1100 spaces push the meta tag past the first 1024 bytes, which are all that is searched for a
// charset.
const std::string kPadding(1100, ' ');

// A UTF-8 declaration, in either meta form, yields local text; lower-case gbk or gb2312 is
// returned as sent; capital GBK decodes local bytes to the same text; no meta, an unknown charset
// or a tag past 1024 bytes leave the body raw; decoded text stops at a NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestCharset,
    testing::Values(
        CharsetCase{"utf8_decoded", kUtf8Page, local(kUtf8Page)},
        CharsetCase{"content_attribute_form",
                    "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">中",
                    local("<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">中")},
        // Declared as the local charset: returned as it came, even if it lies.
        CharsetCase{"gbk_untouched", "<meta charset=gbk>中文", "<meta charset=gbk>中文"},
        CharsetCase{"gb2312_untouched", "<meta charset=\"gb2312\">中文", "<meta charset=\"gb2312\">中文"},
        CharsetCase{"capital_gbk_decoded_to_the_same_text", local("<meta charset=GBK>中文"),
                    local("<meta charset=GBK>中文")},
        CharsetCase{"json_without_meta_raw", "{\"name\":\"中文\"}", "{\"name\":\"中文\"}"},
        CharsetCase{"unknown_charset_raw", "<meta charset=x-no-such-set>中文", "<meta charset=x-no-such-set>中文"},
        CharsetCase{"meta_beyond_1024_bytes_ignored", kPadding + kUtf8Page, kPadding + kUtf8Page},
        CharsetCase{"decoded_result_ends_at_nul", "<meta charset=utf-8>中\0文"s, local("<meta charset=utf-8>中")}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

} // namespace
