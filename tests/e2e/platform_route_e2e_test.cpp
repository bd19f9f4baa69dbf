// How the real program reaches the platform: --stable-token, --api-backup
// and --proxy, each seen at the start-up token fetch.
#include "e2e/e2e_fixture.h"

#include "common/text_routines.h"
#include "support/child_process.h"
#include "support/mock_http_server.h"
#include "support/test_proxy.h"

namespace gw::test {
namespace {

MockReply token_reply(const std::string& token) {
    return http_reply("200 OK", R"({"access_token":")" + token + R"(","expires_in":7200})",
                      {"Content-Type: application/json"});
}

TEST(PlatformRouteE2E, StableTokenPostsTheJsonForm) {
    MockHttpServer platform([](const MockRequest& request) {
        if (request.target() != "/cgi-bin/stable_token") return http_reply("404 Not Found", "");
        return token_reply("STABLE");
    });
    TempDir home;
    write_config(home.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s3cr&t"}});
    GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--api-base", platform.base_url(), "--stable-token"});
    ASSERT_NE(gateway.port(), 0);
    ASSERT_TRUE(gateway.wait_for_log("access_token成功：STABLE\r\n\r\n")) << gateway.log();
    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request_line, "POST /cgi-bin/stable_token HTTP/1.1");
    EXPECT_EQ(requests[0].body,
              R"({"grant_type":"client_credential","appid":"wxAPP","secret":"s3cr&t","force_refresh":false})");
    EXPECT_EQ(gateway.stop(), 0) << gateway.errors();
}

TEST(PlatformRouteE2E, ABaseThatRefusesConnectionsIsFollowedByTheNamedBackupOnly) {
    MockHttpServer backup([](const MockRequest&) { return token_reply("FROM_BACKUP"); });
    const std::string refusing = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        size_t backup_asked;
    };
    const Case cases[] = {
        {"--api-base alone is taken as given", {"--api-base", refusing}, 0},
        {"--api-backup names a second base", {"--api-base", refusing, "--api-backup", backup.base_url()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        write_config(home.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s"}});
        const size_t before = backup.requests().size();
        GatewayProcess gateway(GATEWAY_BINARY, home.path(), c.arguments);
        ASSERT_NE(gateway.port(), 0);
        if (c.backup_asked) {
            ASSERT_TRUE(gateway.wait_for_log("access_token成功：FROM_BACKUP\r\n\r\n")) << gateway.log();
            EXPECT_NE(gateway.log().find("平台接口没有应答，改由备用主机再试一次：" + backup.base_url() + "\r\n"),
                      std::string::npos)
                << gateway.log();
        } else {
            // A callback answered after the start-up refresh has run its course.
            auto ex = http_exchange(gateway.port(), verification_request(kToken, "after"));
            EXPECT_TRUE(is_gateway_response(ex.response, "after"));
            EXPECT_EQ(gateway.log().find("备用主机"), std::string::npos) << gateway.log();
        }
        EXPECT_EQ(gateway.stop(), 0) << gateway.errors();
        EXPECT_EQ(backup.requests().size() - before, c.backup_asked);
    }
}

TEST(PlatformRouteE2E, TheTokenIsFetchedThroughTheProxyWhosePasswordIsNeverLogged) {
    MockHttpServer platform([](const MockRequest&) { return token_reply("VIA_PROXY"); });
    TestProxy proxy;
    TempDir home;
    write_config(home.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s"}});
    GatewayProcess gateway(GATEWAY_BINARY, home.path(),
                           {"--api-base", platform.base_url(), "--proxy", "http://proxy-user:Pr0xyPa55@" + proxy.address()});
    ASSERT_NE(gateway.port(), 0);
    ASSERT_TRUE(gateway.wait_for_log("access_token成功：VIA_PROXY\r\n\r\n")) << gateway.log();
    const std::string target = "/cgi-bin/token?grant_type=client_credential&appid=wxAPP&secret=s";
    const auto asked = proxy.requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].request_line, "GET " + platform.base_url() + target + " HTTP/1.1");
    EXPECT_EQ(asked[0].header("Proxy-Authorization"), "Basic cHJveHktdXNlcjpQcjB4eVBhNTU=");
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].request_line, "GET " + target + " HTTP/1.1");
    EXPECT_EQ(gateway.stop(), 0) << gateway.errors();
    EXPECT_EQ(gateway.log().find("Pr0xyPa55"), std::string::npos) << gateway.log();
    EXPECT_EQ(gateway.errors().find("Pr0xyPa55"), std::string::npos) << gateway.errors();
}

TEST(PlatformRouteE2E, HelpNamesTheOptionsOfThePlatformRoute) {
    ChildProcess gateway({GATEWAY_BINARY, "--help"});
    EXPECT_EQ(exit_code(gateway.wait()), 0);
    for (const char* text : {"--stable-token", "--api-backup URL", "--proxy URL", "https://api2.weixin.qq.com"})
        EXPECT_NE(gateway.out().find(text), std::string::npos) << text << "\n" << gateway.out();
}

} // namespace
} // namespace gw::test
