// The background web request against loopback servers: the URL parts, the
// header lines on the wire, the result rule, the cookie store and the
// time-out; and the exchange stream's records. TLS is in
// web_request_tls_test.cpp.
#include "http/web_request.h"

#include "common/text_routines.h"
#include "http/cookie_store.h"
#include "http/exchange_stream.h"
#include "http/url_parts.h"
#include "support/system_traits.h"
#include "support/mock_http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace gw::test;
using namespace std::chrono_literals;
using gw::WebRequest;

const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
const std::string kUserAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const std::string kLanguage = "Accept-Language: zh-cn";

std::vector<std::string> lines_without_host(const MockRequest& request) {
    std::vector<std::string> lines;
    for (const std::string& line : request.header_lines) {
        if (line.starts_with("Host:")) continue;
        // The transport's own lines, which it adds on sending.
        if (gw::test::system_traits().web_transport_adds_cache_lines && !request.request_line.starts_with("GET ") &&
            (line == "Cache-Control: no-cache" || (line == "Content-Length: 0" && request.body.empty() &&
                                                   !request.request_line.starts_with("POST "))))
            continue;
        lines.push_back(line);
    }
    return lines;
}

// Waits until every worker, late ones included, has ended.
bool workers_ended() { return gw::wait_for_web_request_workers(10s); }

// ---------------------------------------------------------------- URL parts

TEST(WebUrlParts, HostPathAndPort) {
    struct Case {
        std::string url;
        std::string host;
        std::string host_with_port;
        std::string path;
        int port;
    };
    const Case cases[] = {
        {"http://API.Example.com/cgi-bin/menu/get?access_token=x", "api.example.com", "api.example.com",
         "/cgi-bin/menu/get?access_token=x", 80},
        {"https://api.weixin.qq.com/cgi-bin/menu/create?access_token=t", "api.weixin.qq.com", "api.weixin.qq.com",
         "/cgi-bin/menu/create?access_token=t", 443},
        {"http://127.0.0.1:8080/a", "127.0.0.1", "127.0.0.1:8080", "/a", 8080},
        {"https://h:8443", "h", "h:8443", "/", 8443},
        {"http://host", "host", "host", "/", 80},
        {"http://h:abc/", "h", "h:abc", "/", 0},
        {"http://h:99999/", "h", "h:99999", "/", 0},
        // Capitals are no scheme: the host begins at the first character.
        {"HTTP://Example.com/x", "http", "http:", "//Example.com/x", 0},
        {"example.com/x?y", "example.com", "example.com", "/x?y", 80},
        // Only a scheme at the start counts; a URL in the query is no host.
        {"https://a.com/login?next=http://b.com/", "a.com", "a.com", "/login?next=http://b.com/", 443},
        // A host that also occurs in the scheme keeps its own object name.
        {"http://t/x", "t", "t", "/x", 80},
        {"", "", "", "/", 80},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gw::url_host(c.url), c.host) << c.url;
        EXPECT_EQ(gw::url_host(c.url, true), c.host_with_port) << c.url;
        EXPECT_EQ(gw::url_path(c.url), c.path) << c.url;
        EXPECT_EQ(gw::url_port(c.url), c.port) << c.url;
    }
    // Double-byte characters of local text are never folded.
    const std::string chinese = gw::utf8_to_local("http://Ab.中文.cn/");
    EXPECT_EQ(gw::url_host(chinese), gw::utf8_to_local("ab.中文.cn"));
}

// ---------------------------------------------------------------- exchange stream

TEST(WebExchangeStream, RecordsAsTheyAreLaidOut) {
    gw::ExchangeStream s;
    s.write_text("Velkary_OK");
    s.write_text("HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_TRUE(s.write_bytes(std::string("a\0b", 3)));
    EXPECT_EQ(s.contents(), std::string("Velkary_OK\0HTTP/1.1 200 OK\r\n\r\n\0\x03\0\0\0a\0b", 38));

    s.seek_start();
    EXPECT_EQ(s.read_text(), "Velkary_OK");
    EXPECT_EQ(s.read_text(), "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(s.read_bytes(), std::string("a\0b", 3));
    EXPECT_EQ(s.read_text(), "") << "past the end";
    EXPECT_EQ(s.read_bytes(), "");

    // A text ends at its first NUL; a length longer than the rest reads empty.
    gw::ExchangeStream t;
    t.write_text(std::string("ab\0cd", 5));
    t.write_bytes(std::string(300, 'x'));
    EXPECT_EQ(t.contents().substr(0, 7), std::string("ab\0\x2c\x01\0\0", 7));
    gw::ExchangeStream cut;
    cut.write_text(t.contents().substr(0, 100));
    cut.seek_start();
    cut.read_text();
    EXPECT_EQ(cut.read_bytes(), "");
    gw::ExchangeStream no_nul;
    no_nul.write_bytes("");
    no_nul.clear();
    EXPECT_EQ(no_nul.contents(), "");
    EXPECT_EQ(no_nul.read_text(), "");
}

TEST(WebExchangeStream, WorkerLeavesAForeignStreamAlone) {
    EXPECT_FALSE(gw::web_request_worker(nullptr));
    auto exchange = std::make_shared<gw::WebExchange>();
    exchange->stream.write_text("Other");
    exchange->stream.write_text("http://127.0.0.1:1/");
    const std::string before = exchange->stream.contents();
    EXPECT_FALSE(gw::web_request_worker(exchange));
    EXPECT_EQ(exchange->stream.contents(), before);
    EXPECT_TRUE(exchange->finished);
}

TEST(WebExchangeStream, FailedRequestLeavesTheStreamEmpty) {
    auto exchange = std::make_shared<gw::WebExchange>();
    for (const char* field : {"Velkary", "http://127.0.0.1:1/", "GET", "", "", "", "", "", ""})
        exchange->stream.write_text(field);
    EXPECT_FALSE(gw::web_request_worker(exchange));
    EXPECT_EQ(exchange->stream.contents(), "");
}

// ---------------------------------------------------------------- on the wire

class WebRequestWire : public testing::Test {
protected:
    void SetUp() override { gw::web_cookie_store().clear(); }
    void TearDown() override { gw::web_cookie_store().clear(); }

    MockHttpServer server_{[](const MockRequest&) { return http_reply("200 OK", "reply"); }};
};

TEST_F(WebRequestWire, HeaderLinesAndBodies) {
    const std::string url = server_.base_url() + "/cgi-bin/menu/get?access_token=T";
    struct Case {
        const char* name;
        WebRequest request;
        std::string request_line;
        std::vector<std::string> lines;  // without Host
        std::string body;
    };
    const Case cases[] = {
        {"get", {.url = url, .method = "GET"}, "GET /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, kAccept, "Referer: " + url, kLanguage}, ""},
        {"empty method is GET", {.url = url}, "GET /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, kAccept, "Referer: " + url, kLanguage}, ""},
        {"get in lower case goes as written", {.url = url, .method = "get"},
         "get /cgi-bin/menu/get?access_token=T HTTP/1.1", {kUserAgent, kAccept, "Referer: " + url, kLanguage}, ""},
        {"post with data", {.url = url, .method = "POST", .post_data = "{\"button\":[]}"},
         "POST /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, kAccept, "Referer: " + url, kLanguage, "Content-Type: application/x-www-form-urlencoded",
          "Content-Length: 13"},
         "{\"button\":[]}"},
        {"post in lower case", {.url = url, .method = "post", .post_data = "a=1"},
         "post /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, kAccept, "Referer: " + url, kLanguage, "Content-Type: application/x-www-form-urlencoded",
          "Content-Length: 3"},
         "a=1"},
        // No lines of its own; libcurl says the body is empty.
        {"post without data", {.url = url, .method = "POST"}, "POST /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, kAccept, "Referer: " + url, kLanguage, "Content-Length: 0"}, ""},
        {"caller's lines suppress the defaults, letter case aside",
         {.url = url,
          .method = "Post",
          .extra_headers = "accept: text/plain\r\nREFERER: http://x/\r\ncontent-type: application/json\r\n",
          .post_data = "{}"},
         "Post /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, "accept: text/plain", "REFERER: http://x/", "content-type: application/json", kLanguage,
          "Content-Length: 2"},
         "{}"},
        {"cookies", {.url = url, .cookies = "a=1; b=2"}, "GET /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {kUserAgent, kAccept, "Referer: " + url, kLanguage, "Cookie: a=1; b=2"}, ""},
        {"blank cookies are none", {.url = url, .cookies = gw::utf8_to_local("  　 ")},
         "GET /cgi-bin/menu/get?access_token=T HTTP/1.1", {kUserAgent, kAccept, "Referer: " + url, kLanguage}, ""},
        {"credentials", {.url = url, .user_name = "u", .password = "p"},
         "GET /cgi-bin/menu/get?access_token=T HTTP/1.1",
         {"Authorization: Basic dTpw", kUserAgent, kAccept, "Referer: " + url, kLanguage}, ""},
        {"blank credentials are none", {.url = url, .user_name = "  ", .password = " "},
         "GET /cgi-bin/menu/get?access_token=T HTTP/1.1", {kUserAgent, kAccept, "Referer: " + url, kLanguage}, ""},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        gw::WebResult result = gw::web_request(c.request);
        EXPECT_EQ(result.body, "reply") << c.name;
        EXPECT_FALSE(result.timed_out) << c.name;
        auto requests = server_.requests();
        ASSERT_EQ(requests.size(), ++seen) << c.name;
        const MockRequest& r = requests.back();
        EXPECT_EQ(r.request_line, c.request_line) << c.name;
        EXPECT_EQ(lines_without_host(r), c.lines) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.header("Host"), server_.address()) << c.name;
    }
}

TEST_F(WebRequestWire, OtherVerbsSendNothing) {
    for (const char* verb : {"PUT", "DELETE", "HEAD", "GETX"}) {
        std::string head = "(untouched)";
        EXPECT_EQ(gw::web_request(server_.base_url() + "/", verb, {}, {}, {}, {}, "x", 5, &head), "") << verb;
        EXPECT_EQ(head, "") << verb;
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebRequestWire, ResultRule) {
    struct Case {
        const char* name;
        MockReply reply;
        std::string body;
        bool has_head;
    };
    const Case cases[] = {
        {"ok", http_reply("200 OK", "{\"menu\":{}}"), "{\"menu\":{}}", true},
        {"error statuses are no failure", http_reply("404 Not Found", "missing"), "missing", true},
        {"bytes stay bytes", http_reply("200 OK", std::string("a\0b\xff", 4)), std::string("a\0b\xff", 4), true},
        {"empty body", http_reply("204 No Content", ""), "", true},
        {"dropped connection", dropped_reply(), "", false},
    };
    for (const auto& c : cases) {
        server_.set_handler([&c](const MockRequest&) { return c.reply; });
        std::string head = "(untouched)";
        EXPECT_EQ(gw::web_request(server_.base_url() + "/x", "GET", {}, {}, {}, {}, {}, 5, &head), c.body) << c.name;
        if (c.has_head) {
            EXPECT_TRUE(head.starts_with("HTTP/1.1 ")) << c.name;
            EXPECT_TRUE(head.ends_with("\r\n\r\n")) << c.name;
        } else {
            EXPECT_EQ(head, "") << c.name;
        }
    }
    // Nothing listening at all.
    std::string head = "(untouched)";
    EXPECT_EQ(gw::web_request("http://127.0.0.1:1/", "GET", {}, {}, {}, {}, {}, 5, &head), "");
    EXPECT_EQ(head, "");
}

TEST_F(WebRequestWire, LargeHeadIsKeptWholeWithItsCookies) {
    const std::string big(3000, 'h');
    server_.set_handler([&big](const MockRequest&) {
        return http_reply("200 OK", "body", {"X-Big: " + big, "Set-Cookie: sid=abc; path=/"});
    });
    std::string head;
    EXPECT_EQ(gw::web_request(server_.base_url() + "/", "GET", {}, {}, {}, {}, {}, 5, &head), "body");
    EXPECT_GT(head.size(), 3000u);
    EXPECT_NE(head.find("X-Big: " + big + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("Set-Cookie: sid=abc; path=/\r\n"), std::string::npos);
    EXPECT_EQ(gw::web_cookie_store().cookie_data("http://127.0.0.1", "sid"), "abc; path=/");
}

TEST_F(WebRequestWire, HeadPastTheLimitIsNoResponse) {
    std::string head;
    const std::string huge(gw::web_head_limit, 'h');
    server_.set_handler([&huge](const MockRequest&) {
        return http_reply("200 OK", "body", {"X-Huge: " + huge, "Set-Cookie: other=1"});
    });
    EXPECT_EQ(gw::web_request(server_.base_url() + "/", "GET", {}, {}, {}, {}, {}, 5, &head), "");
    EXPECT_EQ(head, "");
    EXPECT_FALSE(gw::web_cookie_store().cookie_data("http://127.0.0.1", "other"));
}

TEST_F(WebRequestWire, CookieOfOneResponseGoesWithTheNextRequest) {
    server_.set_handler([](const MockRequest& r) {
        if (r.target() == "/login")
            return http_reply("200 OK", "in", {"set-cookie: sid=abc; path=/", "Set-Cookie:  =blank-name"});
        return http_reply("200 OK", "page");
    });
    const std::string base = server_.base_url();
    EXPECT_EQ(gw::web_request(WebRequest{.url = base + "/login"}).body, "in");
    EXPECT_EQ(gw::web_cookie_store().cookie_data("http://127.0.0.1", "sid"), "abc; path=/");
    EXPECT_EQ(gw::web_cookie_store().cookie_line("http://127.0.0.1/"), "sid=abc") << "the blank name is not stored";

    // With cookies of its own the request also carries the stored ones...
    EXPECT_EQ(gw::web_request(WebRequest{.url = base + "/next", .cookies = "x=1"}).body, "page");
    // ...but a stored name the caller gives goes only once, as the caller wrote it.
    EXPECT_EQ(gw::web_request(WebRequest{.url = base + "/again", .cookies = "sid=mine"}).body, "page");
    // Blank cookies: no Cookie line at all.
    EXPECT_EQ(gw::web_request(WebRequest{.url = base + "/plain", .cookies = "   "}).body, "page");

    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header_values("Cookie"), std::vector<std::string>{});
    EXPECT_EQ(requests[1].header_values("Cookie"), std::vector<std::string>{"x=1; sid=abc"});
    EXPECT_EQ(requests[2].header_values("Cookie"), std::vector<std::string>{"sid=mine"});
    EXPECT_EQ(requests[3].header_values("Cookie"), std::vector<std::string>{});
}

TEST_F(WebRequestWire, ProxyForPlainUrls) {
    MockHttpServer proxy([](const MockRequest&) { return http_reply("200 OK", "via proxy"); });
    // The proxy is asked in absolute form; the origin is never reached.
    EXPECT_EQ(gw::web_request(WebRequest{.url = "http://origin.invalid/x?y=1", .proxy = proxy.address()}).body,
              "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].request_line, gw::test::system_traits().proxy_form_names_default_port
                                                    ? "GET http://origin.invalid:80/x?y=1 HTTP/1.1"
                                                    : "GET http://origin.invalid/x?y=1 HTTP/1.1");
    // A blank proxy is none.
    EXPECT_EQ(gw::web_request(WebRequest{.url = server_.base_url() + "/", .proxy = "   "}).body, "reply");
    EXPECT_EQ(server_.requests().size(), 1u);
}

// The Referer line holds the whole URL, access token and all: a redirect
// is followed on the same origin only, and nothing reaches another one.
TEST_F(WebRequestWire, RedirectsStayOnTheOriginWithTheToken) {
    if (!gw::test::system_traits().web_redirects_stay_on_origin) GTEST_SKIP() << "not on this transport yet";
    MockHttpServer elsewhere([](const MockRequest&) { return http_reply("200 OK", "elsewhere"); });
    const std::string url = server_.base_url() + "/cgi-bin/menu/get?access_token=SECRET";
    struct Case {
        const char* name;
        std::string location;
        std::string body;        // the result; empty when refused
        size_t elsewhere_seen;   // requests that reached the other server
    };
    const Case cases[] = {
        {"same origin, other path", server_.base_url() + "/moved", "here", 0},
        {"relative location", "/moved", "here", 0},
        {"other port", elsewhere.base_url() + "/x", "", 0},
        {"other host name, same server", "http://localhost:" + std::to_string(server_.port()) + "/moved", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.set_handler([&c](const MockRequest& request) {
            if (request.target() == "/moved") return http_reply("200 OK", "here");
            return http_reply("302 Found", "", {"Location: " + c.location});
        });
        const size_t before = server_.requests().size();
        EXPECT_EQ(gw::web_request(WebRequest{.url = url, .method = "GET"}).body, c.body);
        EXPECT_EQ(elsewhere.requests().size(), c.elsewhere_seen);
        const auto requests = server_.requests();
        // Only a followed redirect reaches this server a second time.
        ASSERT_EQ(requests.size(), before + (c.body.empty() ? 1 : 2));
        for (size_t i = before; i < requests.size(); ++i) EXPECT_EQ(requests[i].header("Host"), server_.address());
    }
}

TEST_F(WebRequestWire, TimeOutCountsFromTheStart) {
    server_.set_handler([](const MockRequest&) { return silent_reply(); });
    const auto start = std::chrono::steady_clock::now();
    gw::WebResult result = gw::web_request(WebRequest{.url = server_.base_url() + "/", .timeout_seconds = 1});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.response_headers, "");
    EXPECT_TRUE(result.timed_out);
    EXPECT_GE(waited, 900ms);
    // Where closing the handles does not end a blocking receive, the late
    // worker ends at the transport's own receive time-out, writing nothing.
    if (gw::test::system_traits().closing_ends_blocking_receive) {
        EXPECT_TRUE(workers_ended()) << "the late worker ends its transfer";
    }
}

TEST_F(WebRequestWire, ZeroOrNegativeTimeoutIsTheDefaultWait) {
    server_.set_handler([](const MockRequest&) {
        std::this_thread::sleep_for(300ms);
        return http_reply("200 OK", "slow");
    });
    for (int seconds : {0, -5}) {
        gw::WebResult result = gw::web_request(WebRequest{.url = server_.base_url() + "/", .timeout_seconds = seconds});
        EXPECT_EQ(result.body, "slow") << seconds;
        EXPECT_FALSE(result.timed_out) << seconds;
    }
}

TEST_F(WebRequestWire, LateResultIsDropped) {
    // The answer comes after the wait has run out; its cookie must not land.
    server_.set_handler([](const MockRequest&) {
        std::this_thread::sleep_for(1500ms);
        return http_reply("200 OK", "late", {"Set-Cookie: late=1"});
    });
    std::string head = "(untouched)";
    EXPECT_EQ(gw::web_request(server_.base_url() + "/", "GET", {}, {}, {}, {}, {}, 1, &head), "");
    EXPECT_EQ(head, "");
    EXPECT_TRUE(workers_ended());
    EXPECT_FALSE(gw::web_cookie_store().cookie_data("http://127.0.0.1", "late"));
}

TEST_F(WebRequestWire, NestedRequestsKeepTheirOwnResults) {
    // A second request made while the first waits (as a window handler
    // nested in the wait would) gets its own result.
    MockHttpServer other([](const MockRequest&) { return http_reply("200 OK", "inner"); });
    server_.set_handler([](const MockRequest&) {
        std::this_thread::sleep_for(300ms);
        return http_reply("200 OK", "outer");
    });
    std::string inner;
    std::thread nested([&] { inner = gw::web_request(WebRequest{.url = other.base_url() + "/"}).body; });
    EXPECT_EQ(gw::web_request(WebRequest{.url = server_.base_url() + "/"}).body, "outer");
    nested.join();
    EXPECT_EQ(inner, "inner");
}

// ---------------------------------------------------------------- cookie store

TEST(WebCookieStore, PathsExpiryAndSecureCookies) {
    gw::CookieStore store;
    store.set_cookie("http://shop.example", "a", "1");
    store.set_cookie("http://shop.example", "p", "2; Path=/cgi-bin");
    store.set_cookie("http://shop.example", "s", "3; secure");
    store.set_cookie("http://shop.example", "gone", "4; max-age=0");
    store.set_cookie("http://shop.example", "old", "5; expires=Thu, 01 Jan 1970 00:00:00 GMT");
    store.set_cookie("http://shop.example", "later", "6; expires=Fri, 01 Jan 2100 00:00:00 GMT");
    store.set_cookie("http://elsewhere.example", "x", "7");
    struct Case {
        const char* url;
        const char* line;
    };
    const Case cases[] = {
        {"http://shop.example/", "a=1; later=6"},
        {"http://SHOP.example:8080/cgi-bin/menu?x=1", "a=1; p=2; later=6"},
        {"http://shop.example/cgi-binary", "a=1; later=6"},
        {"https://shop.example/cgi-bin", "a=1; p=2; s=3; later=6"},
        {"http://other.example/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(store.cookie_line(c.url), c.line) << c.url;

    store.set_cookie("http://shop.example", "a", "changed");
    store.set_cookie("http://shop.example", "later", "x; max-age=-1");
    EXPECT_EQ(store.cookie_line("http://shop.example/"), "a=changed");
    EXPECT_EQ(store.cookie_data("http://shop.example", "p"), "2; Path=/cgi-bin");
}

TEST(WebCookieStore, ConcurrentRequestsShareOneStore) {
    gw::CookieStore store;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                store.set_cookie("http://h", "c" + std::to_string(t) + "_" + std::to_string(i % 10), "v");
                store.cookie_line("http://h/");
            }
        });
    for (auto& thread : threads) thread.join();
    std::string line = store.cookie_line("http://h/");
    EXPECT_EQ(std::count(line.begin(), line.end(), '='), 40);
}

} // namespace
