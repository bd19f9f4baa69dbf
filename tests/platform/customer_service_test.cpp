// Customer-service messages: the JSON form of a reply, and the send against
// a loopback mock of the platform, with what it asks and what it logs.
#include "platform/customer_service.h"
#include "platform/customer_service_sender.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "support/answers.h"
#include "support/fixed_clock.h"
#include "support/mock_http_server.h"
#include "support/temp_dir.h"
#include "support/test_core.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace gw::test;
using namespace std::chrono_literals;

// Builds a full text reply around the given Content body. The body goes in verbatim, so each case
// can supply its own CDATA or entity form. ToUserName is fixed and never shows in the expected
// JSON, where touser comes from the separate user argument instead.
std::string text_reply(const std::string& content_xml) {
    return "<xml><ToUserName><![CDATA[oU]]></ToUserName><FromUserName><![CDATA[gh]]></FromUserName>"
           "<CreateTime>1</CreateTime><MsgType><![CDATA[text]]></MsgType><Content>" +
           content_xml + "</Content></xml>";
}

// Each case compares the whole JSON string, so key order and escaping are checked byte for byte.
// An empty expected string marks the replies custom_message_json declines: an image type, no
// MsgType at all, or a MsgType that appears only as text inside CDATA content.
TEST(CustomMessageJson, TurnsTextAndNewsRepliesIntoThePlatformsForm) {
    struct Case {
        const char* name;
        std::string user;  // UTF-8 here, local text for the call
        std::string reply;
        std::string json;
    };
    // In the split case, the first section holds "a]]" and the second ">b", so the joined content
    // is "a]]>b". In the news case, the second item gives Url before Title and has no Description
    // or PicUrl. The JSON still lists title, description, url and picurl in that order and fills
    // the absent ones with empty strings.
    const Case cases[] = {
        {"a text reply", "oU", text_reply("<![CDATA[你好 \"world\"\n]]>"),
         R"({"touser":"oU","msgtype":"text","text":{"content":"你好 \"world\"\n"}})"},
        {"content written with entities", "oU", text_reply("a &lt;b&gt; &amp; &#20320;&#x597D;"),
         R"({"touser":"oU","msgtype":"text","text":{"content":"a <b> & 你好"}})"},
        {"a CDATA section split at ]]>", "oU", text_reply("<![CDATA[a]]]]><![CDATA[>b]]>"),
         R"({"touser":"oU","msgtype":"text","text":{"content":"a]]>b"}})"},
        {"an end tag inside CDATA is content", "oU", text_reply("<![CDATA[x</Content>y]]>"),
         R"({"touser":"oU","msgtype":"text","text":{"content":"x</Content>y"}})"},
        {"MsgType without CDATA", "oU", "<xml><MsgType>text</MsgType><Content>plain</Content></xml>",
         R"({"touser":"oU","msgtype":"text","text":{"content":"plain"}})"},
        {"bytes that are no UTF-8", "oU", text_reply("<![CDATA[a\xff" "b]]>"),
         R"({"touser":"oU","msgtype":"text","text":{"content":"a�b"}})"},
        {"a news reply, articles in order", "o用户",
         "<xml><MsgType><![CDATA[news]]></MsgType><ArticleCount>2</ArticleCount><Articles>"
         "<item><Title><![CDATA[One]]></Title><Description><![CDATA[d1]]></Description>"
         "<PicUrl><![CDATA[https://p/1.jpg]]></PicUrl><Url><![CDATA[https://u/1]]></Url></item>"
         "<item><Url><![CDATA[https://u/2]]></Url><Title><![CDATA[Two]]></Title></item></Articles></xml>",
         R"({"touser":"o用户","msgtype":"news","news":{"articles":[)"
         R"({"title":"One","description":"d1","url":"https://u/1","picurl":"https://p/1.jpg"},)"
         R"({"title":"Two","description":"","url":"https://u/2","picurl":""}]}})"},
        {"news without articles", "oU", "<xml><MsgType><![CDATA[news]]></MsgType></xml>",
         R"({"touser":"oU","msgtype":"news","news":{"articles":[]}})"},
        {"an image reply is not carried", "oU",
         "<xml><MsgType><![CDATA[image]]></MsgType><Image><MediaId><![CDATA[m]]></MediaId></Image></xml>", ""},
        {"no MsgType", "oU", "<xml><Content>x</Content></xml>", ""},
        {"a MsgType only inside CDATA is none", "oU", "<xml><Content><![CDATA[<MsgType>text</MsgType>]]></Content></xml>",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user goes through utf8_to_local because the call takes local text, while the
        // expected JSON is UTF-8. The "o用户" case therefore checks the conversion back to UTF-8 as
        // well.
        EXPECT_EQ(gw::custom_message_json(gw::utf8_to_local(c.user), c.reply), c.json);
    }
}

// A program directory with a stored access token, a log that records every
// line, and the platform's customer-service interface on a loopback port.
class CustomerService : public testing::Test {
protected:
    // The handler answers only the customer-service send path and gives 404 to anything else. It
    // reads reply_ under mutex_, which answer_with also takes, so a reply swapped between cases is
    // never read half-written.
    void SetUp() override {
        platform_.set_handler([this](const MockRequest& request) {
            if (!request.target().starts_with("/cgi-bin/message/custom/send?")) return http_reply("404 Not Found", "");
            std::lock_guard lock(mutex_);
            return reply_;
        });
        core_ = std::make_unique<gw::test::TestCore>(
            home_.path(),
            [this](const std::string& text) {
                // The logger takes the same mutex as log(), since lines can arrive from the
                // CustomerServiceSender's background sends while the test thread reads them.
                std::lock_guard lock(mutex_);
                log_.push_back(gw::local_to_utf8(text));
            },
            christmas_morning_clock());
        core().api_base = platform_.base_url();
        // With a token already stored, sends go out with TOKEN-9 at once and no token request
        // appears; the send test checks it in the query string.
        gw::write_setting(core(), gw::SettingKey::access_token, "TOKEN-9");
    }
    // Members are destroyed in reverse order, which would end mutex_ and log_ before core_.
    // Resetting core_ here ends the core while the logger's mutex and vector still exist.
    void TearDown() override { core_.reset(); }
    // Valid only between SetUp and TearDown, while core_ is set.
    gw::Core& core() const { return **core_; }

    void answer_with(MockReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    // Returns a copy taken under the lock, so callers can compare it freely while the logger keeps
    // appending.
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    MockHttpServer platform_;
    TempDir home_;
    std::unique_ptr<gw::test::TestCore> core_;
    std::mutex mutex_;
    MockReply reply_;
    std::vector<std::string> log_;
};

// The request is the same in every case; only the logged line changes with the answer. A JSON
// errcode is logged with its errmsg, a non-JSON answer with its status line, and no answer with
// the 712 text.
TEST_F(CustomerService, SendsWithTheStoredTokenAndLogsTheOutcome) {
    struct Case {
        const char* name;
        MockReply answer;
        std::string line;
    };
    const Case cases[] = {
        {"sent", http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})"), "客服消息已发出：oU"},
        {"the user wrote more than 48 hours ago",
         http_reply("200 OK", R"({"errcode":45015,"errmsg":"response out of time limit or subscription is canceled"})"),
         "客服消息发送失败：oU，错误码45015：response out of time limit or subscription is canceled"},
        {"the account lacks the permission", http_reply("200 OK", R"({"errcode":48001,"errmsg":"api unauthorized"})"),
         "客服消息发送失败：oU，错误码48001：api unauthorized"},
        {"a message in Chinese", http_reply("200 OK", R"({"errcode":-1,"errmsg":"系统繁忙"})"),
         "客服消息发送失败：oU，错误码-1：系统繁忙"},
        {"no JSON", http_reply("502 Bad Gateway", "<html>bad gateway</html>"), "客服消息发送失败：oU，502 Bad Gateway"},
        {"no answer at all", dropped_reply(), "客服消息发送失败：oU，712 服务器未响应!"},
    };
    const std::string reply = text_reply("<![CDATA[hello]]>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_with(c.answer);
        // Counts are taken before the send because the cases share one fixture, so each check
        // looks only at what this send added.
        const size_t asked = platform_.requests().size();
        const size_t logged = log().size();
        gw::send_custom_message(core(), "oU", reply);
        const auto requests = platform_.requests();
        ASSERT_EQ(requests.size(), asked + 1);
        const MockRequest& r = requests.back();
        EXPECT_EQ(r.request_line, "POST /cgi-bin/message/custom/send?access_token=TOKEN-9 HTTP/1.1");
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.body, R"({"touser":"oU","msgtype":"text","text":{"content":"hello"}})");
        const auto lines = log();
        ASSERT_EQ(lines.size(), logged + 1);
        // Each logged line ends with a blank line, "\r\n\r\n".
        EXPECT_EQ(lines.back(), T + c.line + "\r\n\r\n");
    }
}

TEST_F(CustomerService, AReplyOfAnotherTypeIsNotSent) {
    // A music reply has no customer-service form. Nothing reaches the platform, and a single line
    // naming the reply type is logged.
    gw::send_custom_message(core(), "oU", "<xml><MsgType><![CDATA[music]]></MsgType></xml>");
    EXPECT_TRUE(platform_.requests().empty());
    EXPECT_EQ(log(), std::vector<std::string>{T + "回复无法由客服消息发出：oU，回复类型music\r\n\r\n"});
}

TEST_F(CustomerService, TheSenderSendsInTheBackgroundInOrder) {
    answer_with(http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})"));
    gw::CustomerServiceSender sender(core());
    sender.post("o1", text_reply("<![CDATA[one]]>"));
    sender.post("o2", text_reply("<![CDATA[two]]>"));
    // stop() returns only after both queued posts were sent, so the requests and log lines can be
    // read without waiting. They match the order of the post calls.
    sender.stop();
    const auto requests = platform_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("\"o1\""), std::string::npos);
    EXPECT_NE(requests[1].body.find("\"o2\""), std::string::npos);
    EXPECT_EQ(log(), (std::vector<std::string>{T + "客服消息已发出：o1\r\n\r\n", T + "客服消息已发出：o2\r\n\r\n"}));
    // Once stopped it takes no more, and says so.
    sender.post("o3", text_reply("<![CDATA[three]]>"));
    // The refusal is checked right after post with no wait, so post logs it itself instead of
    // queuing the message.
    EXPECT_EQ(log().back(), T + "客服消息发送失败：o3，程序正在退出\r\n\r\n");
}

// The second constructor argument bounds the queue to one message. o1 is taken and hangs on the
// silent platform, o2 fills the single slot, and o3 is refused at once. stop(200ms) then cuts o1's
// transfer short and refuses o2 unsent, which leaves the platform with one request.
TEST_F(CustomerService, TheSenderBoundsItsQueueAndGivesUpOnASilentPlatformWhenStopped) {
    answer_with(silent_reply());
    gw::CustomerServiceSender sender(core(), 1);
    sender.post("o1", text_reply("<![CDATA[one]]>"));
    // Polls for up to about five seconds until o1's request has arrived. Only then is o1 out of
    // the queue, so o2 lands in the slot instead of being picked up.
    for (int i = 0; i < 500 && platform_.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(platform_.requests().size(), 1u);
    sender.post("o2", text_reply("<![CDATA[two]]>"));    // waits in the queue
    sender.post("o3", text_reply("<![CDATA[three]]>"));  // finds it full
    EXPECT_EQ(log(), std::vector<std::string>{T + "客服消息发送失败：o3，待发的客服消息过多\r\n\r\n"});
    sender.stop(200ms);  // ends well before the transfer's own time-out
    const auto lines = log();
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 is a prefix test. The text after the comma depends on how the transfer
    // ended, so only the prefix is pinned.
    EXPECT_EQ(lines[1].rfind(T + "客服消息发送失败：o1，", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], T + "客服消息发送失败：o2，程序正在退出\r\n\r\n");
    EXPECT_EQ(platform_.requests().size(), 1u);
}

} // namespace
