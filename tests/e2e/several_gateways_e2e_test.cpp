// Several headless gateways of one account on one Redis and one mock
// platform: one token request between them, a retry answered by another
// gateway with the first one's reply, and each gateway going on alone
// while Redis is away.
#include "e2e/e2e_fixture.h"

#include "common/text_routines.h"
#include "support/mock_http_server.h"
#include "support/redis_server.h"

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace gw::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Runs several gateways against one Redis and one mock platform. The tests are skipped where
// redis-server is not installed.
class SeveralGateways : public testing::Test {
protected:
    void SetUp() override {
        if (RedisServer::binary().empty()) GTEST_SKIP() << "redis-server is not installed";
        redis_ = std::make_unique<RedisServer>();
        ASSERT_TRUE(redis_->running());
        // The counter is atomic because the handler runs beside the test thread. The 500 ms delay
        // keeps the first token request open while the other gateways start. Each fetch is
        // numbered, so a second fetch would show up as SHARED_2.
        platform_ = std::make_unique<MockHttpServer>([this](const MockRequest& request) {
            if (request.target().rfind("/cgi-bin/token?", 0) == 0) {
                const int n = ++token_requests_;
                // Long enough for every gateway to come up meanwhile.
                std::this_thread::sleep_for(500ms);
                return http_reply("200 OK", R"({"access_token":"SHARED_)" + std::to_string(n) +
                                                R"(","expires_in":7200})");
            }
            if (request.target().rfind("/cgi-bin/message/custom/send?", 0) == 0)
                return http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
            return http_reply("404 Not Found", "");
        });
        // One calls file for all gateways, so a plug-in call on any of them ends up in the same
        // list.
        calls_file_ = calls_dir_.path() / "calls.txt";
        ::setenv("GW_TEST_CALLS_FILE", calls_file_.c_str(), 1);
    }
    void TearDown() override {
        for (auto& g : gateways_) {
            // Each gateway must exit normally with status 0; otherwise its errors are printed.
            const int status = g->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n"
                                                                       << g->errors();
        }
        gateways_.clear();
        ::unsetenv("GW_TEST_CALLS_FILE");
    }

    // Starts `n` gateways, each with a home of its own and `plugin`.
    void start(int n, const std::string& plugin) {
        // All homes get the same account settings and plug-in before any gateway starts.
        for (int i = 0; i < n; ++i) {
            homes_.push_back(std::make_unique<TempDir>());
            const auto& home = homes_.back()->path();
            write_config(home, {{"Token", kToken}, {"appID", "wxSEVERAL"}, {"appsecret", "s3cret"}});
            install_plugins(home, {{test_plugin(plugin), plugin + ".dll"}});
        }
        for (int i = 0; i < n; ++i) {
            gateways_.push_back(std::make_unique<GatewayProcess>(
                GATEWAY_BINARY, homes_[i]->path(),
                std::vector<std::string>{"--api-base", platform_->base_url(), "--redis", redis_->url()}));
            // A gateway that reports port 0 did not start. The assertion then stops the loop, so
            // no further gateways are started.
            ASSERT_NE(gateways_.back()->port(), 0) << "gateway " << i << " did not start";
        }
    }

    std::string stored_token(int i) const {
        // Converts the config from the local encoding, then takes the text after access_token= up
        // to the line's CRLF.
        const std::string config = local_to_utf8(read_file(homes_[i]->path() / "配置.ini"));
        return text_between(config, "access_token=", "\r\n");
    }

    std::vector<std::string> calls() const {
        std::ifstream in(calls_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    size_t customer_service_requests() const {
        size_t n = 0;
        for (const MockRequest& r : platform_->requests())
            n += r.target().find("/cgi-bin/message/custom/send") != std::string::npos;
        return n;
    }

    GatewayProcess& gateway(int i) { return *gateways_[i]; }

    std::unique_ptr<RedisServer> redis_;
    std::unique_ptr<MockHttpServer> platform_;
    std::atomic<int> token_requests_{0};
    TempDir calls_dir_;
    std::filesystem::path calls_file_;
    std::vector<std::unique_ptr<TempDir>> homes_;
    std::vector<std::unique_ptr<GatewayProcess>> gateways_;
};

// The two ways a gateway gets the token at start-up: fetched from the platform, or taken from the
// shared store. Both must be SHARED_1.
const std::string kFetched = "]\r\naccess_token成功：SHARED_1\r\n\r\n";
const std::string kTaken = "]\r\naccess_token取自共享存储：SHARED_1\r\n\r\n";

TEST_F(SeveralGateways, ThreeGatewaysMakeOneTokenRequestAndAllStoreItsToken) {
    start(3, "counted_reply");
    for (int i = 0; i < 3; ++i) {
        // Each gateway gets up to 10 s to log either line.
        const auto until = Steady::now() + 10s;
        while (count_of(gateway(i).log(), kFetched) + count_of(gateway(i).log(), kTaken) == 0 &&
               Steady::now() < until)
            std::this_thread::sleep_for(20ms);
    }
    int fetched = 0, taken = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string log = gateway(i).log();
        EXPECT_NE(log.find("共享存储已连接：" + redis_->url() + "/0"), std::string::npos) << log;
        fetched += count_of(log, kFetched);
        taken += count_of(log, kTaken);
    }
    // One request in total: one gateway fetched the token and the other two read it from Redis.
    EXPECT_EQ(token_requests_, 1);
    EXPECT_EQ(fetched, 1);
    EXPECT_EQ(taken, 2);
    for (int i = 0; i < 3; ++i) {
        std::string token;
        // Polls up to 200 × 10 ms, about 2 s, for the token to appear in each config file.
        for (int tries = 0; tries < 200 && token != "SHARED_1"; ++tries) {
            token = stored_token(i);
            if (token != "SHARED_1") std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(token, "SHARED_1") << "gateway " << i;
    }
}

TEST_F(SeveralGateways, ARetryOnAnotherGatewayIsAnsweredWithTheFirstOnesReply) {
    // slow_reply needs 7 s. The first try waits 5 s on gateway 0, and the retry on gateway 1 is
    // answered at about 7 s, about 2 s into its own wait.
    start(2, "slow_reply");
    const std::string request = message_request(kToken, text_message_xml("hello", "oSLOW", "gh_ACCOUNT", "8001"));
    const std::string reply = "<xml><ToUserName><![CDATA[oSLOW]]></ToUserName><FromUserName><![CDATA[gh_ACCOUNT]]>"
                              "</FromUserName><CreateTime>1514160007</CreateTime><MsgType><![CDATA[text]]></MsgType>"
                              "<Content><![CDATA[late answer to hello]]></Content></xml>";
    // The platform waits 5 s on the first gateway, then retries on the second.
    Exchange first = http_exchange(gateway(0).port(), request, 5s);
    EXPECT_FALSE(first.closed);
    Exchange retry = http_exchange(gateway(1).port(), request, 5s);
    ASSERT_TRUE(retry.closed) << "the second gateway answers with the first one's reply";
    EXPECT_TRUE(is_gateway_response(retry.response, reply));

    // A third try, back on the first gateway, gets the kept reply at once.
    Exchange third = http_exchange(gateway(0).port(), request, 2s);
    ASSERT_TRUE(third.closed);
    EXPECT_TRUE(is_gateway_response(third.response, reply));

    EXPECT_EQ(calls(), std::vector<std::string>{"hello"}) << "the slow plug-in is called once in all";
    ASSERT_TRUE(gateway(1).wait_for_log("收到重发消息：oSLOW，MsgId 8001，首次处理尚未完成，等待其回复\r\n\r\n"))
        << gateway(1).log();
    ASSERT_TRUE(gateway(0).wait_for_log("收到重发消息：oSLOW，MsgId 8001，以保存的回复作答\r\n\r\n"))
        << gateway(0).log();
    EXPECT_EQ(count_of(gateway(0).log(), "收到文本消息：hello"), 1);
    // Gateway 1 treated the message only as a retry and never logged it as a new arrival.
    EXPECT_EQ(count_of(gateway(1).log(), "收到文本消息：hello"), 0);
    EXPECT_EQ(customer_service_requests(), 0u) << "the reply reached the user on the retry";
}

TEST_F(SeveralGateways, ALateReplyGoesAsOneCustomerServiceMessage) {
    start(2, "slow_reply");
    const std::string request = message_request(kToken, text_message_xml("anyone", "oLATE", "gh_ACCOUNT", "8002"));
    // Both tries time out before the plug-in's 7 s are over.
    http_exchange(gateway(0).port(), request, 1s);
    Exchange retry = http_exchange(gateway(1).port(), request, 500ms);
    EXPECT_FALSE(retry.closed);
    // Gateway 0 ran the plug-in, so it sends the customer-service message; it gets up to 15 s.
    ASSERT_TRUE(gateway(0).wait_for_log("客服消息已发出：oLATE\r\n\r\n", 1, 15s)) << gateway(0).log();
    // This extra wait gives a second send from gateway 1 time to arrive before the count.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(customer_service_requests(), 1u);
    EXPECT_EQ(count_of(gateway(1).log(), "客服消息"), 0) << gateway(1).log();
    // A retry now, anywhere, gets the empty answer.
    Exchange late = http_exchange(gateway(1).port(), request, 2s);
    ASSERT_TRUE(late.closed);
    EXPECT_TRUE(is_gateway_response(late.response, ""));
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(SeveralGateways, WithoutRedisEachGoesOnAloneAndSharesAgainWhenItIsBack) {
    start(2, "counted_reply");
    // Both gateways first connect to Redis; then it is stopped.
    ASSERT_TRUE(gateway(0).wait_for_log("共享存储已连接："));
    redis_->stop();

    // Verifications and text messages are answered all the same.
    for (int i = 0; i < 2; ++i) {
        Exchange verified = http_exchange(gateway(i).port(), verification_request(kToken, "alone"), 5s);
        EXPECT_TRUE(is_gateway_response(verified.response, "alone"));
    }
    const std::string alone = message_request(kToken, text_message_xml("alone", "oU", "gh_ACCOUNT", "8101"));
    Exchange answered = http_exchange(gateway(0).port(), alone, 5s);
    ASSERT_TRUE(answered.closed);
    EXPECT_NE(body_of(answered.response).find("counted alone"), std::string::npos) << answered.response;
    // A retry on the same gateway is still known there.
    Exchange again = http_exchange(gateway(0).port(), alone, 5s);
    EXPECT_EQ(body_of(again.response), body_of(answered.response));
    for (int i = 0; i < 2; ++i) {
        // Each gateway logs once that it cannot reach Redis and is working alone.
        ASSERT_TRUE(gateway(i).wait_for_log("共享存储无法连接：" + redis_->url() + "/0，本网关暂且独自工作", 1, 5s))
            << gateway(i).log();
    }

    // After the restart, each gateway must log within 10 s that sharing has resumed.
    ASSERT_TRUE(redis_->restart());
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(gateway(i).wait_for_log("共享存储已恢复连接：" + redis_->url() + "/0，各网关重新共享", 1, 10s))
            << gateway(i).log();
    // Shared again: a message answered by one is known to the other.
    const std::string shared = message_request(kToken, text_message_xml("shared", "oU", "gh_ACCOUNT", "8102"));
    Exchange one = http_exchange(gateway(0).port(), shared, 5s);
    ASSERT_TRUE(one.closed);
    Exchange other = http_exchange(gateway(1).port(), shared, 5s);
    ASSERT_TRUE(other.closed);
    // Gateway 1 returns gateway 0's kept reply for MsgId 8102 without calling the plug-in.
    EXPECT_EQ(body_of(other.response), body_of(one.response));
    ASSERT_TRUE(gateway(1).wait_for_log("收到重发消息：oU，MsgId 8102，以保存的回复作答"));

    // One call for each message, so neither message was handled twice.
    EXPECT_EQ(calls(), (std::vector<std::string>{"alone", "shared"}));
    for (int i = 0; i < 2; ++i) {
        const std::string log = gateway(i).log();
        // Each gateway logs the loss and the recovery exactly once.
        EXPECT_EQ(count_of(log, "共享存储无法连接："), 1) << log;
        EXPECT_EQ(count_of(log, "共享存储已恢复连接："), 1) << log;
    }
}

TEST_F(SeveralGateways, UnreachableAtStartTheGatewayFetchesItsOwnToken) {
    const std::string url = redis_->url();
    // Redis is down before the gateway starts, so the gateway fetches the token from the platform
    // itself and gets the first number, SHARED_1.
    redis_->stop();
    start(1, "counted_reply");
    ASSERT_TRUE(gateway(0).wait_for_log("access_token成功：SHARED_1")) << gateway(0).log();
    EXPECT_EQ(count_of(gateway(0).log(), "共享存储无法连接：" + url + "/0"), 1);
    Exchange verified = http_exchange(gateway(0).port(), verification_request(kToken, "up"), 5s);
    EXPECT_TRUE(is_gateway_response(verified.response, "up"));
}

} // namespace
} // namespace gw::test
