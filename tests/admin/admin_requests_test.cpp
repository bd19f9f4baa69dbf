// What the --admin listener makes of a request and of its own option.
#include "admin/admin_requests.h"

#include <gtest/gtest.h>

namespace gw {
namespace {

TEST(AdminPage, OnlyTwoPagesAreServed) {
    struct Case {
        const char* request;
        AdminPage page;
    };
    // Only an uppercase GET of exactly /healthz or /metrics is served. A query string after the
    // path still counts, and bare LF line ends are accepted.
    const Case cases[] = {
        {"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", AdminPage::health},
        {"GET /metrics HTTP/1.1\r\n\r\n", AdminPage::metrics},
        {"GET /metrics?name[]=x HTTP/1.0\n\n", AdminPage::metrics},
        {"GET /healthz/ HTTP/1.1\r\n\r\n", AdminPage::not_found},
        {"GET /metricsx HTTP/1.1\r\n\r\n", AdminPage::not_found},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", AdminPage::not_found},
        {"HEAD /healthz HTTP/1.1\r\n\r\n", AdminPage::not_found},
        {"get /healthz HTTP/1.1\r\n\r\n", AdminPage::not_found},
        {"GET / HTTP/1.1\r\n\r\n", AdminPage::not_found},
        {"", AdminPage::not_found},
    };
    // The request text is streamed with each failure, so the output names the failing case.
    for (const Case& c : cases) EXPECT_EQ(admin_page(c.request), c.page) << c.request;
}

TEST(AdminResponse, SaysItsLengthAndCloses) {
    const std::string body = "{\"status\":\"ok\"}\n";
    // Content-Length is the body's 16 bytes, and the reason phrase follows the status code.
    EXPECT_EQ(admin_response(503, "application/json; charset=utf-8", body),
              "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 16\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                  body);
    // These prefixes check only the status lines for 404 and 200.
    EXPECT_EQ(admin_response(404, "text/plain", "").substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
    EXPECT_EQ(admin_response(200, kMetricsContentType, "x").substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

TEST(AdminAddress, HostDefaultsToLoopback) {
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        unsigned port;
    };
    // A bare number is a port on loopback, an empty host also means loopback, and port 0 is
    // accepted. An IPv6 host needs brackets, which are stripped from the stored host. A port that
    // is above 65535, empty, signed or followed by other characters is refused, and so is empty
    // text.
    const Case cases[] = {
        {"9100", true, "127.0.0.1", 9100},
        {":0", true, "127.0.0.1", 0},
        {"0.0.0.0:9100", true, "0.0.0.0", 9100},
        {"[::1]:65535", true, "::1", 65535},
        {"::1:80", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto address = parse_admin_address(c.text);
        // ASSERT stops the test at the first validity mismatch, before an empty optional would be
        // read.
        ASSERT_EQ(address.has_value(), c.valid) << c.text;
        if (!address) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

} // namespace
} // namespace gw
