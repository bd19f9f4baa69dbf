// Retries of one message through the handler, and where a reply goes when
// the platform no longer waits for it, against a transcript of log lines,
// sends and closes with the clock standing still.
#include "callback/message_replies.h"

#include "app/host_scope.h"
#include "callback/callback_handler.h"
#include "callback/memory_message_retries.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "support/answers.h"
#include "support/fixed_clock.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

#include <gtest/gtest.h>

namespace gw {
namespace {

using namespace std::chrono_literals;
using test::Entries;
using test::T;
using test::operator+;
using test::answered;

std::string post(const std::string& xml) {
    return "POST /?" + test::signed_query("abcToken") + " HTTP/1.1\r\nContent-Length: " + std::to_string(xml.size()) +
           "\r\n\r\n" + xml;
}

class MessageReplies : public testing::Test {
protected:
    void SetUp() override {
        Host host;
        host.program_directory = home_.path();
        host.clock = test::christmas_morning_clock();
        host.log = [t = transcript_](const std::string& text) { t->log(text); };
        host_ = std::make_unique<HostScope>(std::move(host));
        write_setting(SettingKey::token, "abcToken");
        write_setting(SettingKey::follow_reply, "hi");
    }
    void TearDown() override {
        set_reply_courier(nullptr);
        host_.reset();
    }

    // Runs one request and returns what followed its request line.
    Entries exchange(ClientId client, const std::string& request) {
        transcript_->clear();
        handle_callback(transcript_, client, request);
        EXPECT_TRUE(transcript_->wait_closed(1));
        Entries entries = transcript_->entries();
        EXPECT_FALSE(entries.empty());
        if (!entries.empty()) {
            EXPECT_EQ(entries.front(), "log: " + T + request + "\r\n\r\n\r\n");
            entries.erase(entries.begin());
        }
        return entries;
    }

    test::TempDir home_;
    const std::shared_ptr<test::Transcript> transcript_ = std::make_shared<test::Transcript>();
    std::unique_ptr<HostScope> host_;
};

TEST(PlatformStillWaits, TrustsTheFirstTryFiveSecondsAndARetryLess) {
    const SteadyTime t0 = SteadyTime{} + 100h;
    struct Case {
        int attempt;
        std::chrono::milliseconds age;
        bool waits;
    };
    const Case cases[] = {
        {1, 0ms, true},    {1, 4999ms, true},  {1, 5000ms, false}, {1, 7000ms, false},
        {2, 4499ms, true}, {2, 4500ms, false}, {3, 100ms, true},   {3, 6000ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attempt " << c.attempt << " after " << c.age.count() << " ms");
        EXPECT_EQ(platform_still_waits(Waiter{nullptr, 1, t0, c.attempt}, t0 + c.age), c.waits);
    }
}

TEST_F(MessageReplies, AnEventRetryGetsTheKeptReplyWithoutBeingHandledAgain) {
    const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                            "<CreateTime>1514160000</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[subscribe]]></Event></xml>";
    const Entries first = exchange(7, post(xml));
    ASSERT_EQ(first.size(), 5u);
    const std::string reply = first[2].substr(first[2].find("\r\n\r\n") + 4);
    EXPECT_EQ(first, (Entries{"log: \r\n" + T + "收到事件-----\r\n\r\n", "log: " + T + "收到关注事件：oU\r\n\r\n"} +
                      answered(7, reply) + Entries{"log: " + T + "回复关注事件：hi\r\n\r\n"}));

    EXPECT_EQ(exchange(8, post(xml)),
              Entries{"log: " + T + "收到重发消息：oU，CreateTime 1514160000，以保存的回复作答\r\n\r\n"} +
                  answered(8, reply));

    // The same second with another event is another event.
    const std::string click = xml.substr(0, xml.find("subscribe")) + "CLICK]]></Event></xml>";
    EXPECT_EQ(exchange(9, post(click)), Entries{"log: \r\n" + T + "收到事件-----\r\n\r\n"} + answered(9, ""));
}

TEST_F(MessageReplies, ATextRetryAfterTheAnswerIsNotOfferedToThePluginsAgain) {
    const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                            "<MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hi]]></Content>"
                            "<MsgId>42</MsgId></xml>";
    // No plug-ins: the worker answers empty.
    EXPECT_EQ(exchange(7, post(xml)), Entries{"log: " + T + "收到文本消息：hi\r\n\r\n"} + answered(7, ""));
    EXPECT_EQ(exchange(8, post(xml)),
              Entries{"log: " + T + "收到重发消息：oU，MsgId 42，以保存的回复作答\r\n\r\n"} + answered(8, ""));
    // Without a MsgId nothing is known of retries: each is a message.
    const std::string no_id = xml.substr(0, xml.find("<MsgId>")) + "</xml>";
    for (ClientId client : {9, 10})
        EXPECT_EQ(exchange(client, post(no_id)),
                  Entries{"log: " + T + "收到文本消息：hi\r\n\r\n"} + answered(client, ""));
}

TEST_F(MessageReplies, ARetryReplacesTheConnectionItRetries) {
    auto record = std::make_shared<MemoryMessageRetries>();
    set_message_retries(record);
    MessageAddress first{transcript_, 7, "msg:5", "oU", utf8_to_local("oU，MsgId 5")};
    ASSERT_TRUE(admit_message(first));
    transcript_->clear();
    MessageAddress retry = first;
    retry.client = 8;
    EXPECT_FALSE(admit_message(retry));
    EXPECT_EQ(transcript_->entries(),
              (Entries{"close 7", "log: " + T + "收到重发消息：oU，MsgId 5，首次处理尚未完成，等待其回复\r\n\r\n"}));
    transcript_->clear();
    deliver_reply(first, "<xml>the reply</xml>");
    EXPECT_EQ(transcript_->entries(), answered(8, "<xml>the reply</xml>"));
}

TEST_F(MessageReplies, AReplyThePlatformNoLongerWaitsForGoesByCourier) {
    const std::string text_reply = "<xml><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[late]]></Content></xml>";
    const std::string image_reply = "<xml><MsgType><![CDATA[image]]></MsgType></xml>";
    struct Case {
        const char* name;
        bool courier;
        std::string reply;
        Entries entries;       // after the reply is ready
        bool carried;          // the courier got it
        Entries retry_entries; // a retry afterwards
    };
    const Entries late_line = {"log: " + T + "平台已不再等待回复，改由客服消息发出：oU，MsgId 5\r\n\r\n"};
    const Case cases[] = {
        {"a text reply", true, text_reply, answered(7, "") + late_line, true,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，回复已由客服消息发出，回复空串\r\n\r\n"} + answered(8, "")},
        {"a reply type the courier cannot carry", true, image_reply,
         answered(7, "") + Entries{"log: " + T + "回复无法由客服消息发出：oU，MsgId 5，回复类型image\r\n\r\n"}, false,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，以保存的回复作答\r\n\r\n"} + answered(8, image_reply)},
        {"no courier", false, text_reply,
         answered(7, "") + Entries{"log: " + T + "回复无法由客服消息发出：oU，MsgId 5，没有客服消息通道\r\n\r\n"}, false,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，以保存的回复作答\r\n\r\n"} + answered(8, text_reply)},
        {"no reply at all", true, "", answered(7, ""), false,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，以保存的回复作答\r\n\r\n"} + answered(8, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> carried;
        set_reply_courier(nullptr);
        if (c.courier)
            set_reply_courier([&carried](const std::string& user, const std::string& reply) {
                carried.emplace_back(user, reply);
            });
        auto record = std::make_shared<MemoryMessageRetries>();
        set_message_retries(record);
        // The first try came 6 s ago and nothing retried it.
        record->arrive("msg:5", Waiter{transcript_, 7, std::chrono::steady_clock::now() - 6s, 1});
        transcript_->clear();
        deliver_reply(MessageAddress{transcript_, 7, "msg:5", "oU", utf8_to_local("oU，MsgId 5")}, c.reply);
        EXPECT_EQ(transcript_->entries(), c.entries);
        using Carried = std::vector<std::pair<std::string, std::string>>;
        const Carried expected = c.carried ? Carried{{"oU", c.reply}} : Carried{};
        EXPECT_EQ(carried, expected);

        transcript_->clear();
        EXPECT_FALSE(admit_message(MessageAddress{transcript_, 8, "msg:5", "oU", utf8_to_local("oU，MsgId 5")}));
        EXPECT_EQ(transcript_->entries(), c.retry_entries);
    }
}

} // namespace
} // namespace gw
