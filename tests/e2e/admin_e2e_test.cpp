// The headless gateway with --admin: its counters and health as an operator
// scrapes them, and the refusal of the callback port for the listener.
#include "e2e/e2e_fixture.h"

#include "support/child_process.h"
#include "support/eventually.h"
#include "support/metrics_page.h"
#include "support/mock_http_server.h"
#include "support/redis_server.h"
#include "support/test_socket.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

namespace gw::test {
namespace {

// rfind at 0 tests for a prefix, so any other target gets 404; a refusal still comes back as 200
// with an errcode in the JSON body.
MockReply token_reply(const MockRequest& request, bool refuse) {
    if (request.target().rfind("/cgi-bin/token?", 0) != 0) return http_reply("404 Not Found", "");
    if (refuse) return http_reply("200 OK", R"({"errcode":40013,"errmsg":"invalid appid"})");
    return http_reply("200 OK", R"({"access_token":"TOKEN_ADMIN","expires_in":7200})");
}

// Returns the raw response, head included, so status_of and body_of can take it apart.
std::string get(int port, const std::string& target) {
    return http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").response;
}

// The three digits after "HTTP/1.1 " sit at offset 9, so "HTTP/1.1 503 ..." gives 503; a response
// of 12 bytes or fewer, such as none at all, gives 0.
int status_of(const std::string& response) {
    return response.size() > 12 ? std::atoi(response.substr(9, 3).c_str()) : 0;
}

class AdminTest : public GatewayTest {
protected:
    // Port 0 lets the system pick the admin port, so the only way to learn it is to poll the
    // gateway's error output for the announcement line.
    void start_admin(const std::vector<std::string>& args = {}) {
        std::vector<std::string> all{"--api-base", platform_.base_url(), "--admin", "127.0.0.1:0"};
        all.insert(all.end(), args.begin(), args.end());
        start(all);
        ASSERT_NE(gateway_->port(), 0) << gateway_->errors();
        static const std::regex admin_line("admin listening on port ([0-9]+)");
        std::smatch m;
        ASSERT_TRUE(eventually([&] {
            const std::string errors = gateway_->errors();
            if (!std::regex_search(errors, m, admin_line)) return false;
            admin_port_ = std::stoi(m[1]);
            return true;
        })) << gateway_->errors();
        // The callback port and the admin port must be two different listeners.
        ASSERT_NE(admin_port_, gateway_->port());
    }
    // parse with exceptions off gives a discarded value for a body that is not JSON, so the
    // caller's checks fail instead of throwing.
    nlohmann::json health(int* status = nullptr) {
        const std::string response = get(admin_port_, "/healthz");
        if (status) *status = status_of(response);
        return nlohmann::json::parse(body_of(response), nullptr, false);
    }
    // Waits until /healthz answers `status`; the last document.
    nlohmann::json health_becomes(int status) {
        nlohmann::json doc;
        // The result of eventually is not checked: on a timeout the last document comes back, and
        // the caller's assertions report the mismatch.
        eventually([&] {
            int now = 0;
            doc = health(&now);
            return now == status;
        });
        return doc;
    }

    // This is atomic so a test can set it while the mock server's handler reads it.
    std::atomic<bool> refuse_token_{false};
    // It is declared after refuse_token_, so it is constructed after the flag its handler reads
    // through this.
    MockHttpServer platform_{[this](const MockRequest& request) { return token_reply(request, refuse_token_); }};
    int admin_port_ = 0;
};

TEST_F(AdminTest, EachCallbackMovesItsOwnCounterByOne) {
    write_config(home_.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s"}, {"回复内容", "欢迎"}});
    start_admin();
    ASSERT_TRUE(gateway_->wait_for_log("access_token成功：TOKEN_ADMIN")) << gateway_->log();
    // The snapshot is taken once the token has arrived; before.at below throws for any series
    // missing here, so every callback series must be on the page before its first callback.
    const auto before = series_of(body_of(get(admin_port_, "/metrics")));
    ASSERT_EQ(before.count(R"(gateway_callbacks_total{kind="text",outcome="answered"})"), 1u);

    // The four requests each fall into a different kind and outcome series.
    EXPECT_TRUE(is_gateway_response(http_exchange(gateway_->port(), verification_request(kToken, "e1")).response, "e1"));
    http_exchange(gateway_->port(), message_request(kToken, text_message_xml("hello")));
    // Refused: never answered, so the client stops waiting on its own.
    http_exchange(gateway_->port(), verification_request(kToken, "e2", "0000bad"), std::chrono::milliseconds(100));
    http_exchange(gateway_->port(), message_request(kToken, event_xml("subscribe")));

    std::map<std::string, std::string> after;
    std::map<std::string, std::string> moved;
    // The refused one is counted as it arrives, which the client cannot see.
    eventually([&] {
        after = series_of(body_of(get(admin_port_, "/metrics")));
        moved.clear();
        for (const auto& [name, value] : after)
            if (name.rfind("gateway_callbacks_total", 0) == 0 && before.at(name) != value) moved[name] = value;
        // The loop waits until four series have moved; the map compare then also catches a fifth
        // series, or one that moved by more than one.
        return moved.size() >= 4;
    });
    EXPECT_EQ(moved, (std::map<std::string, std::string>{
                         {R"(gateway_callbacks_total{kind="event",outcome="answered"})", "1"},
                         {R"(gateway_callbacks_total{kind="text",outcome="empty_answer"})", "1"},
                         {R"(gateway_callbacks_total{kind="verification",outcome="answered"})", "1"},
                         {R"(gateway_callbacks_total{kind="verification",outcome="refused_signature"})", "1"},
                     }));
    EXPECT_EQ(after.at(R"(gateway_token_refreshes_total{outcome="ok"})"), "1");
    EXPECT_EQ(after.at(R"(gateway_platform_calls_total{api="/cgi-bin/token",errcode="0"})"), "1");
    EXPECT_EQ(after.at("gateway_text_messages_in_flight"), "0");
    EXPECT_EQ(after.count("gateway_last_verified_callback_time_seconds"), 1u);
    EXPECT_EQ(after.count("gateway_process_start_time_seconds"), 1u);

    // On health, port is the callback port, not the admin one.
    int status = 0;
    const auto doc = health(&status);
    EXPECT_EQ(status, 200) << doc.dump();
    EXPECT_EQ(doc["port"], gateway_->port());
    EXPECT_EQ(doc["token"]["last_refresh"], "ok");
    EXPECT_TRUE(doc["last_verified_callback"].is_string()) << doc.dump();
    EXPECT_EQ(status_of(get(admin_port_, "/")), 404);
}

// The page is written to a file and fed to promtool on standard input; the test skips when
// promtool is absent.
TEST_F(AdminTest, PromtoolAcceptsThePage) {
    if (std::system("command -v promtool >/dev/null 2>&1") != 0) GTEST_SKIP() << "promtool is not installed";
    write_config(home_.path(), {{"Token", kToken}});
    start_admin();
    http_exchange(gateway_->port(), verification_request(kToken, "e1"));
    const std::string response = get(admin_port_, "/metrics");
    EXPECT_NE(response.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << response;
    const auto page = home_.path() / "metrics.txt";
    std::ofstream(page) << body_of(response);
    ChildProcess promtool({"/bin/sh", "-c", "promtool check metrics < '" + page.string() + "'"});
    EXPECT_EQ(exit_code(promtool.wait()), 0) << promtool.out() << promtool.err();
}

// The refused token must be the only problem, and it must turn health to 503 with status
// "failing".
TEST_F(AdminTest, HealthNamesARefusedToken) {
    refuse_token_ = true;
    write_config(home_.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s"}});
    start_admin();
    const auto doc = health_becomes(503);
    ASSERT_EQ(doc["problems"].size(), 1u) << doc.dump();
    EXPECT_NE(doc["problems"][0].get<std::string>().find("token"), std::string::npos) << doc.dump();
    EXPECT_EQ(doc["token"]["last_refresh"], "failed");
    EXPECT_EQ(doc["status"], "failing");
}

TEST_F(AdminTest, HealthNamesTheSharedStoreWhenRedisStops) {
    if (RedisServer::binary().empty()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis;
    write_config(home_.path(), {{"Token", kToken}, {"appID", "wxAPP"}, {"appsecret", "s"}});
    start_admin({"--redis", redis.url()});
    auto doc = health_becomes(200);
    ASSERT_EQ(doc["shared_store"], "connected") << doc.dump();

    // Stopping Redis alone does not change health; a message has to make the store use the
    // connection first.
    redis.stop();
    // The store finds Redis gone when it next speaks to it.
    http_exchange(gateway_->port(), message_request(kToken, text_message_xml("anyone there?")));
    doc = health_becomes(503);
    EXPECT_EQ(doc["shared_store"], "unreachable") << doc.dump();
    ASSERT_EQ(doc["problems"].size(), 1u) << doc.dump();
    EXPECT_NE(doc["problems"][0].get<std::string>().find("shared store"), std::string::npos) << doc.dump();
}

// A plug-in loaded into the gateway cannot be ended at its deadline: health
// is where the operator learns that it hangs.
TEST_F(AdminTest, HealthNamesAPlugInStuckPastItsDeadline) {
    write_config(home_.path(), {{"Token", kToken}});
    install_plugins(home_.path(), {{test_plugin("hang_on_marker"), "hang.dll"}});
    // The timeout of 1 is the "1-second deadline" that the problem text below quotes.
    start_admin({"--plugins-in-process", "--plugin-timeout", "1"});
    auto doc = health_becomes(200);
    ASSERT_EQ(doc["plugins"][0]["state"], "in process") << doc.dump();

    // Nobody waits for its answer; the call stays under way.
    http_exchange(gateway_->port(), message_request(kToken, text_message_xml("HANG", "oSTUCK")),
                  std::chrono::milliseconds(100));
    doc = health_becomes(503);
    ASSERT_EQ(doc["problems"].size(), 1u) << doc.dump();
    EXPECT_EQ(doc["problems"][0], "plug-in hang.dll: a call has run past its 1-second deadline");
    EXPECT_EQ(doc["plugins"][0]["state"], "stuck");
}

// The probe takes a free loopback port and releases it when its block ends, so the gateway is
// given a port that is free, on both flags at once.
TEST(AdminStart, TheCallbackPortIsRefused) {
    uint16_t port = 0;
    {
        TestSocket probe = TestSocket::listen_loopback(port);
    }
    TempDir home;
    write_config(home.path(), {{"Token", kToken}});
    const std::string p = std::to_string(port);
    ChildProcess gateway({GATEWAY_BINARY, "--headless", "--home", home.path().string(), "--port", p, "--admin",
                          "127.0.0.1:" + p});
    // Exit status 1 and no "listening on port" line: the gateway stops before any listener opens.
    EXPECT_EQ(exit_code(gateway.wait()), 1);
    EXPECT_NE(gateway.err().find("--admin cannot use the callback port " + p), std::string::npos) << gateway.err();
    EXPECT_EQ(gateway.err().find("listening on port"), std::string::npos) << gateway.err();
}

// Each address is malformed in its own way: no port, a port above 65535, and an IPv6 address
// without brackets; each must exit with status 2.
TEST(AdminStart, HelpNamesItAndAWrongAddressIsAWrongCommandLine) {
    ChildProcess help({GATEWAY_BINARY, "--help"});
    EXPECT_EQ(exit_code(help.wait()), 0);
    EXPECT_NE(help.out().find("--admin HOST:PORT"), std::string::npos) << help.out();
    for (const char* address : {"localhost", "127.0.0.1:99999", "::1:80"}) {
        ChildProcess gateway({GATEWAY_BINARY, "--headless", "--port", "0", "--admin", address});
        EXPECT_EQ(exit_code(gateway.wait()), 2) << address;
        EXPECT_NE(gateway.err().find("--admin takes HOST:PORT"), std::string::npos) << gateway.err();
    }
}

} // namespace
} // namespace gw::test
