// Two gateways in one process: two cores, two ports, two Tokens. Each
// answers the signatures of its own Token alone, from its own settings,
// into its own log.
#include "callback/callback_handler.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "server/callback_port.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/test_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gw {
namespace {

using namespace std::chrono_literals;

// One gateway: its program directory, core, log and callback port.
class Gateway {
public:
    Gateway(const std::string& token, const std::string& follow_reply)
        : core_(home_.path(), [this](const std::string& text) {
              std::lock_guard lock(mutex_);
              log_ += local_to_utf8(text);
          }) {
        EXPECT_TRUE(write_setting(*core_, SettingKey::token, token));
        EXPECT_TRUE(write_setting(*core_, SettingKey::follow_reply, utf8_to_local(follow_reply)));
        auto link = port_.link();
        port_.on_data_arrived([core = core_.shared(), link](ClientId client, const std::string& bytes) {
            handle_callback(*core, link, client, bytes);
        });
        EXPECT_TRUE(port_.listen("127.0.0.1", 0));
    }

    int port() const { return port_.port(); }
    std::string log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    test::TempDir home_;
    mutable std::mutex mutex_;
    std::string log_;
    test::TestCore core_;
    CallbackPort port_;
};

std::string verification(const std::string& token, const std::string& echostr) {
    return "GET /?echostr=" + echostr + "&" + test::signed_query(token) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

std::string follow(const std::string& token) {
    const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                            "<CreateTime>1514160000</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[subscribe]]></Event></xml>";
    return "POST /?" + test::signed_query(token) + " HTTP/1.1\r\nContent-Length: " + std::to_string(xml.size()) +
           "\r\n\r\n" + xml;
}

std::string body_of(const std::string& response) {
    const size_t blank = response.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : response.substr(blank + 4);
}

TEST(TwoGateways, EachAnswersOnlyItsOwnTokenFromItsOwnSettings) {
    Gateway a("tokenA", "欢迎来到A");
    Gateway b("tokenB", "欢迎来到B");
    ASSERT_NE(a.port(), 0);
    ASSERT_NE(b.port(), 0);
    ASSERT_NE(a.port(), b.port());

    struct Case {
        const char* name;
        Gateway& gateway;
        std::string token;
        bool answered;
    };
    const Case cases[] = {
        {"A with A's Token", a, "tokenA", true},
        {"A with B's Token", a, "tokenB", false},
        {"B with B's Token", b, "tokenB", true},
        {"B with A's Token", b, "tokenA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A request nobody answers is held open until the port's deadline:
        // the exchange gives up first and finds nothing said.
        const test::Exchange exchange =
            test::http_exchange(c.gateway.port(), verification(c.token, "echo-" + c.token), c.answered ? 10s : 500ms);
        if (c.answered) {
            EXPECT_TRUE(exchange.closed);
            EXPECT_EQ(body_of(exchange.response), "echo-" + c.token);
        } else {
            EXPECT_EQ(exchange.response, "");
        }
    }

    // The follow reply comes from each gateway's own 配置.ini.
    EXPECT_NE(body_of(test::http_exchange(a.port(), follow("tokenA")).response).find("欢迎来到A"), std::string::npos);
    EXPECT_NE(body_of(test::http_exchange(b.port(), follow("tokenB")).response).find("欢迎来到B"), std::string::npos);

    // Each log holds its own gateway's lines and none of the other's.
    for (const auto& [own, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        const std::string log = own->log();
        EXPECT_EQ(log.find("验证成功"), log.rfind("验证成功")) << "one verification each:\n" << log;
        EXPECT_NE(log.find("验证成功"), std::string::npos) << log;
        EXPECT_NE(log.find(own == &a ? "欢迎来到A" : "欢迎来到B"), std::string::npos) << log;
        EXPECT_EQ(log.find(other == &a ? "欢迎来到A" : "欢迎来到B"), std::string::npos) << log;
    }
}

} // namespace
} // namespace gw
