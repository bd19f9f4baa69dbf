// The platform's retries against the real gateway: it waits 5 s for an
// answer, drops the connection and sends the same message again. A plug-in
// that needs 7 s is called once, and its reply reaches the user once: on
// the retry's connection, or as a customer-service message when no
// connection is left.
#include "e2e/e2e_fixture.h"

#include "support/mock_http_server.h"

#include <cstdlib>
#include <fstream>

namespace gw::test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Access token written into the config. The mock answers the start-up refresh with an error, so
// the gateway keeps this stored token, and the customer-service send has to carry it in its query.
const std::string kAccessToken = "CS_TOKEN_E2E";

// Runs one gateway with two slow plug-ins installed against a mock platform. The plug-ins record
// each call as a line in a file named by an environment variable.
class RetryE2E : public GatewayTest {
protected:
    void SetUp() override {
        // The mock routes by the target's prefix. A token refresh gets an error code, a
        // customer-service send gets errcode 0, and any other target gets 404 with an empty body.
        platform_ = std::make_unique<MockHttpServer>([](const MockRequest& request) {
            // The start-up refresh fails, so the stored token stays.
            if (request.target().rfind("/cgi-bin/token?", 0) == 0)
                return http_reply("200 OK", R"({"errcode":40013,"errmsg":"invalid appid"})");
            if (request.target().rfind("/cgi-bin/message/custom/send?", 0) == 0)
                return http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
            return http_reply("404 Not Found", "");
        });
        write_config(home_.path(), {{"Token", kToken}, {"回复内容", "欢迎"}, {"access_token", kAccessToken}});
        install_plugins(home_.path(),
                        {{test_plugin("slow_reply"), "slow.dll"}, {test_plugin("slow_message"), "slow_whole.dll"}});
        // The variable is set before start(), so the gateway process launched there can inherit
        // it.
        calls_file_ = home_.path() / "calls.txt";
        ::setenv("GW_TEST_CALLS_FILE", calls_file_.c_str(), 1);
        start({"--api-base", platform_->base_url()});
    }
    void TearDown() override {
        // The variable is removed only after the base teardown, so it does not carry over into
        // later tests in the same process.
        GatewayTest::TearDown();
        ::unsetenv("GW_TEST_CALLS_FILE");
    }

    // The plug-in's calls, one content per line.
    std::vector<std::string> calls() const {
        // If the file was never written, the stream fails at once and the result is empty, which
        // means no plug-in call.
        std::ifstream in(calls_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Matches on the path alone, wherever it occurs in the target, so the access_token query does
    // not affect the match.
    std::vector<MockRequest> customer_service_requests() const {
        std::vector<MockRequest> found;
        for (const MockRequest& r : platform_->requests())
            if (r.target().find("/cgi-bin/message/custom/send") != std::string::npos) found.push_back(r);
        return found;
    }

    // Tries the request as the platform does: waits up to 5 s, then drops it.
    Exchange platform_try(const std::string& request) {
        // When the gateway has sent nothing by the deadline, the Exchange comes back with closed
        // false and an empty response. This is what the platform sees before it retries.
        return http_exchange(gateway_->port(), request, 5s);
    }

    std::unique_ptr<MockHttpServer> platform_;
    std::filesystem::path calls_file_;
};

// Timeline: the first try gives up at 5 s and the retry starts then. The plug-in finishes at about
// 7 s, so the retry is answered about 2 s into its wait. A second plug-in call started by the
// retry would only end near 12 s, after the retry's 5 s window has closed.
TEST_F(RetryE2E, SlowReplyGoesToTheRetryAndIsKeptForALaterOne) {
    // The retry is recognised by user and MsgId (7001 here), as the log lines below show.
    const std::string request = message_request(kToken, text_message_xml("hello", "oSLOW", "gh_ACCOUNT", "7001"));
    // What slow_reply returns: "late answer to" plus the content, with a fixed CreateTime.
    const std::string reply = "<xml><ToUserName><![CDATA[oSLOW]]></ToUserName><FromUserName><![CDATA[gh_ACCOUNT]]>"
                              "</FromUserName><CreateTime>1514160007</CreateTime><MsgType><![CDATA[text]]></MsgType>"
                              "<Content><![CDATA[late answer to hello]]></Content></xml>";
    const auto start = Steady::now();
    Exchange first = platform_try(request);
    EXPECT_FALSE(first.closed);
    EXPECT_EQ(first.response, "");

    Exchange retry = platform_try(request);
    const auto answered_after = Steady::now() - start;
    ASSERT_TRUE(retry.closed) << "the retry must get the first call's reply";
    EXPECT_TRUE(is_gateway_response(retry.response, reply));
    // The plug-in's 7 s, not a second call after the retry came.
    EXPECT_GE(answered_after, 6500ms);
    EXPECT_LT(answered_after, 9500ms);

    // A fourth try, after the reply was sent, must be served from the kept reply well inside its 2
    // s limit.
    const auto again_at = Steady::now();
    Exchange later = http_exchange(gateway_->port(), request, 2s);
    ASSERT_TRUE(later.closed) << "a retry after the reply gets it at once";
    EXPECT_LT(Steady::now() - again_at, 1500ms);
    EXPECT_TRUE(is_gateway_response(later.response, reply));

    // Three tries in all, yet only one line in the calls file.
    EXPECT_EQ(calls(), std::vector<std::string>{"hello"});
    // The log reaches standard output a moment later.
    ASSERT_TRUE(gateway_->wait_for_log("，以保存的回复作答"));
    const std::string log = gateway_->log();
    // Each line appears exactly once: one arrival, one reply, one retry that waited for the first
    // handling, and one retry served from the kept reply.
    EXPECT_EQ(count_of(log, "收到文本消息：hello"), 1) << log;
    EXPECT_EQ(count_of(log, "回复文文消息：" + reply), 1) << log;
    EXPECT_EQ(count_of(log, "收到重发消息：oSLOW，MsgId 7001，首次处理尚未完成，等待其回复\r\n\r\n"), 1) << log;
    EXPECT_EQ(count_of(log, "收到重发消息：oSLOW，MsgId 7001，以保存的回复作答\r\n\r\n"), 1) << log;
    // The reply went out on a connection, so the platform's customer-service endpoint was never
    // hit.
    EXPECT_TRUE(customer_service_requests().empty());
}

// No retry follows the first try. The plug-in ends at about 7 s with no connection waiting, so the
// gateway has to push the reply itself; the 10 s wait covers that.
TEST_F(RetryE2E, ReplyWithoutARetryGoesAsCustomerServiceMessage) {
    const std::string request = message_request(kToken, text_message_xml("are you there", "oLATE", "gh_ACCOUNT", "7002"));
    Exchange first = platform_try(request);
    EXPECT_FALSE(first.closed);

    ASSERT_TRUE(gateway_->wait_for_log("客服消息已发出：oLATE\r\n\r\n", 1, 10s)) << gateway_->log();
    const auto sent = customer_service_requests();
    ASSERT_EQ(sent.size(), 1u);
    // The query carries the stored token because the start-up refresh failed.
    EXPECT_EQ(sent[0].request_line, "POST /cgi-bin/message/custom/send?access_token=" + kAccessToken + " HTTP/1.1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json; charset=utf-8");
    // The JSON content is the same text the plug-in would have put into the XML reply.
    EXPECT_EQ(sent[0].body,
              R"({"touser":"oLATE","msgtype":"text","text":{"content":"late answer to are you there"}})");
    EXPECT_EQ(count_of(gateway_->log(), "平台已不再等待回复，改由客服消息发出：oLATE，MsgId 7002\r\n\r\n"), 1);

    // A retry now would show the reply twice: it gets the empty answer.
    Exchange late_retry = http_exchange(gateway_->port(), request, 2s);
    ASSERT_TRUE(late_retry.closed);
    // Closed, with an empty body: the reply is not sent a second time.
    EXPECT_TRUE(is_gateway_response(late_retry.response, ""));
    EXPECT_TRUE(gateway_->wait_for_log("收到重发消息：oLATE，MsgId 7002，回复已由客服消息发出，回复空串"));
    // The late retry neither calls the plug-in again nor sends another customer-service message.
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(customer_service_requests().size(), 1u);
}

// A CLICK event has no MsgId. As the expected log line shows, its retry is identified by user and
// CreateTime 1514160001.
TEST_F(RetryE2E, ASlowAnswerToAMenuClickGoesToTheRetry) {
    const std::string xml = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oCLICK]]>"
                            "</FromUserName><CreateTime>1514160001</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[CLICK]]></Event><EventKey><![CDATA[V1001]]></EventKey></xml>";
    const std::string request = message_request(kToken, xml);
    const auto start = Steady::now();
    Exchange first = platform_try(request);
    EXPECT_FALSE(first.closed);
    Exchange retry = platform_try(request);
    const auto answered_after = Steady::now() - start;
    ASSERT_TRUE(retry.closed) << "the retry must get the first call's reply";
    // slow_message wraps the whole received XML in a Late element, so the reply proves the plug-in
    // saw the event unchanged.
    EXPECT_TRUE(is_gateway_response(retry.response, "<xml><Late>" + xml + "</Late></xml>"));
    EXPECT_GE(answered_after, 6500ms);
    EXPECT_LT(answered_after, 9500ms);
    // The call is recorded as "message", not as the event's content.
    EXPECT_EQ(calls(), std::vector<std::string>{"message"});
    ASSERT_TRUE(gateway_->wait_for_log("回复消息："));
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, "收到CLICK事件：oCLICK，EventKey：V1001\r\n\r\n"), 1) << log;
    EXPECT_EQ(count_of(log, "收到重发消息：oCLICK，CreateTime 1514160001，首次处理尚未完成，等待其回复\r\n\r\n"), 1)
        << log;
    EXPECT_TRUE(customer_service_requests().empty());
}

// The gateway answers a subscribe event itself with the configured reply text, so no plug-in is
// called and the calls file stays empty.
TEST_F(RetryE2E, EventRetryGetsTheKeptFollowReply) {
    const std::string request = message_request(kToken, event_xml("subscribe", "oFAN", "gh_ACCOUNT", "1514169999"));
    Exchange first = http_exchange(gateway_->port(), request);
    ASSERT_TRUE(first.closed);
    const std::string body = body_of(first.response);
    EXPECT_NE(body.find("<Content><![CDATA[欢迎]]></Content>"), std::string::npos) << body;

    // The same event again, as if the answer had been lost on the way:
    // the same reply, CreateTime inside it included.
    Exchange retry = http_exchange(gateway_->port(), request);
    ASSERT_TRUE(retry.closed);
    // The retry's response equals the first response byte for byte.
    EXPECT_TRUE(is_gateway_response(retry.response, body));

    // Another second is another event.
    Exchange other =
        http_exchange(gateway_->port(), message_request(kToken, event_xml("subscribe", "oFAN", "gh_ACCOUNT", "1514170000")));
    // CreateTime 1514170000 differs from 1514169999, so this counts as a new event and gets a
    // fresh reply.
    ASSERT_TRUE(other.closed);
    ASSERT_TRUE(gateway_->wait_for_log("回复关注事件：欢迎", 2));
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, "收到关注事件：oFAN"), 2) << log;
    EXPECT_EQ(count_of(log, "回复关注事件：欢迎"), 2) << log;
    // Two arrivals and two replies are logged, but only the true retry gets the kept-reply line.
    EXPECT_EQ(count_of(log, "收到重发消息：oFAN，CreateTime 1514169999，以保存的回复作答\r\n\r\n"), 1) << log;
    EXPECT_TRUE(calls().empty());
}

} // namespace
} // namespace gw::test
