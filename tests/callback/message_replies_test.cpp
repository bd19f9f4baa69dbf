// Retries of one message through the handler, and where a reply goes when
// the platform no longer waits for it, against a transcript of log lines,
// sends and closes with the clock standing still.
#include "callback/message_replies.h"

#include "callback/callback_handler.h"
#include "callback/memory_message_retries.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "support/answers.h"
#include "support/fixed_clock.h"
#include "support/raw_http.h"
#include "support/settable_steady_clock.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "support/transcript.h"

#include <gtest/gtest.h>

namespace gw {
namespace {

using namespace std::chrono_literals;
using test::Entries;
using test::T;
using test::operator+;
using test::answered;

// A raw POST signed with the token SetUp stores, its Content-Length counted in bytes of the body
// as given.
std::string post(const std::string& xml) {
    return "POST /?" + test::signed_query("abcToken") + " HTTP/1.1\r\nContent-Length: " + std::to_string(xml.size()) +
           "\r\n\r\n" + xml;
}

class MessageReplies : public testing::Test {
protected:
    void SetUp() override {
        // The core logs into the transcript and runs on a fixed clock, so every log line carries
        // the same time head T. The token must match the one post signs with, and "hi" is what a
        // subscribe event is answered with.
        core_ = std::make_unique<test::TestCore>(
            home_.path(), [t = transcript_](const std::string& text) { t->log(text); }, test::christmas_morning_clock());
        write_setting(core(), SettingKey::token, "abcToken");
        write_setting(core(), SettingKey::follow_reply, "hi");
    }
    void TearDown() override { core_.reset(); }
    Core& core() const { return **core_; }

    // Runs one request and returns what followed its request line.
    Entries exchange(ClientId client, const std::string& request) {
        // The transcript is cleared first so that only this request's entries count;
        // wait_closed(1) waits for its connection to close. The first entry must be the request's
        // own log line, and it is dropped so each test compares only what followed.
        transcript_->clear();
        handle_callback(core(), transcript_, client, request);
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
    std::unique_ptr<test::TestCore> core_;
};

// The first try is trusted while it is under 5000 ms old and any later attempt while under 4500
// ms; both ends are exclusive, so 4999 ms waits and 5000 ms does not, 4499 ms waits and 4500 ms
// does not.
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

// Text and news replies can go by courier, and the image reply cannot, as the table below shows.
const std::string kTextReply = "<xml><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[late]]></Content></xml>";
const std::string kNewsReply = "<xml><MsgType><![CDATA[news]]></MsgType><ArticleCount>1</ArticleCount></xml>";
const std::string kImageReply = "<xml><MsgType><![CDATA[image]]></MsgType></xml>";

// Only platform_gave_up depends on the body and the courier. Its connection always gets the empty
// answer. An empty body logs nothing; text or news with a courier goes by courier with the late
// line; with no courier the line is no_courier; an image with a courier gets cannot_carry.
TEST(PlanReply, EveryOutcomeWithEveryKindOfReply) {
    using O = FinishOutcome;
    using C = ReplyPlan::Connection;
    using L = ReplyPlan::Line;
    struct Case {
        O outcome;
        const std::string& body;
        bool courier;
        ReplyPlan plan;
    };
    const std::string empty;
    const Case cases[] = {
        // The platform waits on the newest connection here: the reply goes on it.
        {O::reply_on_newest, empty, false, {C::send_reply, false, L::none}},
        {O::reply_on_newest, empty, true, {C::send_reply, false, L::none}},
        {O::reply_on_newest, kTextReply, false, {C::send_reply, false, L::none}},
        {O::reply_on_newest, kTextReply, true, {C::send_reply, false, L::none}},
        {O::reply_on_newest, kNewsReply, false, {C::send_reply, false, L::none}},
        {O::reply_on_newest, kNewsReply, true, {C::send_reply, false, L::none}},
        {O::reply_on_newest, kImageReply, false, {C::send_reply, false, L::none}},
        {O::reply_on_newest, kImageReply, true, {C::send_reply, false, L::none}},
        // Untracked: its one connection takes whatever came.
        {O::not_tracked, empty, false, {C::send_reply, false, L::none}},
        {O::not_tracked, empty, true, {C::send_reply, false, L::none}},
        {O::not_tracked, kTextReply, false, {C::send_reply, false, L::none}},
        {O::not_tracked, kTextReply, true, {C::send_reply, false, L::none}},
        {O::not_tracked, kNewsReply, false, {C::send_reply, false, L::none}},
        {O::not_tracked, kNewsReply, true, {C::send_reply, false, L::none}},
        {O::not_tracked, kImageReply, false, {C::send_reply, false, L::none}},
        {O::not_tracked, kImageReply, true, {C::send_reply, false, L::none}},
        // A second answer: a connection left here gets the empty answer, nothing else.
        {O::already_answered, empty, false, {C::send_empty, false, L::none}},
        {O::already_answered, empty, true, {C::send_empty, false, L::none}},
        {O::already_answered, kTextReply, false, {C::send_empty, false, L::none}},
        {O::already_answered, kTextReply, true, {C::send_empty, false, L::none}},
        {O::already_answered, kNewsReply, false, {C::send_empty, false, L::none}},
        {O::already_answered, kNewsReply, true, {C::send_empty, false, L::none}},
        {O::already_answered, kImageReply, false, {C::send_empty, false, L::none}},
        {O::already_answered, kImageReply, true, {C::send_empty, false, L::none}},
        // Another gateway answers: the dropped connection here is closed.
        {O::answered_elsewhere, empty, false, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, empty, true, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, kTextReply, false, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, kTextReply, true, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, kNewsReply, false, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, kNewsReply, true, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, kImageReply, false, {C::disconnect, false, L::none}},
        {O::answered_elsewhere, kImageReply, true, {C::disconnect, false, L::none}},
        // Too late for any connection: text and news go by courier when there is one.
        {O::platform_gave_up, empty, false, {C::send_empty, false, L::none}},
        {O::platform_gave_up, empty, true, {C::send_empty, false, L::none}},
        {O::platform_gave_up, kTextReply, false, {C::send_empty, false, L::no_courier}},
        {O::platform_gave_up, kTextReply, true, {C::send_empty, true, L::late}},
        {O::platform_gave_up, kNewsReply, false, {C::send_empty, false, L::no_courier}},
        {O::platform_gave_up, kNewsReply, true, {C::send_empty, true, L::late}},
        {O::platform_gave_up, kImageReply, false, {C::send_empty, false, L::no_courier}},
        {O::platform_gave_up, kImageReply, true, {C::send_empty, false, L::cannot_carry}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "outcome " << static_cast<int>(c.outcome) << ", reply \"" << c.body
                                        << "\", courier " << c.courier);
        const ReplyPlan plan = plan_reply(c.outcome, c.body, c.courier);
        EXPECT_EQ(static_cast<int>(plan.connection), static_cast<int>(c.plan.connection));
        EXPECT_EQ(plan.by_courier, c.plan.by_courier);
        EXPECT_EQ(static_cast<int>(plan.line), static_cast<int>(c.plan.line));
        // What goes to the record as deliverable is what the plan hands to the courier.
        if (c.outcome == O::platform_gave_up) {
            // The flag that tells the record the reply was deliverable elsewhere must match the
            // plan, or a retry would find delivered for a reply no courier took.
            EXPECT_EQ(courier_takes(c.body, c.courier), plan.by_courier);
        }
    }
}

// Only a fresh arrival goes on to be handled. A retry in progress drops the connection it
// displaced when that connection is on this gateway, and otherwise only logs that it waits. A
// finished message answers with its kept reply, even an empty one, and a delivered one answers
// empty.
TEST(PlanAdmission, WhatEachArrivalFinds) {
    using S = MessageState;
    using L = AdmissionPlan::Line;
    struct Case {
        const char* name;
        Arrival arrival;
        AdmissionPlan plan;
    };
    const Case cases[] = {
        {"the first arrival", {S::fresh, "", 1, std::nullopt}, {true, false, std::nullopt, L::none}},
        {"a retry while in progress", {S::in_progress, "", 2, Waiter{nullptr, 7}},
         {false, true, std::nullopt, L::waits}},
        {"a retry whose older connection is on another gateway", {S::in_progress, "", 2, std::nullopt},
         {false, false, std::nullopt, L::waits}},
        {"a retry of an answered message", {S::finished, "<xml>kept</xml>", 3, std::nullopt},
         {false, false, std::string("<xml>kept</xml>"), L::kept}},
        {"a retry of a message answered empty", {S::finished, "", 2, std::nullopt},
         {false, false, std::string(), L::kept}},
        {"a retry of a message answered by courier", {S::delivered, "", 2, std::nullopt},
         {false, false, std::string(), L::delivered}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdmissionPlan plan = plan_admission(c.arrival);
        EXPECT_EQ(plan.go_on, c.plan.go_on);
        EXPECT_EQ(plan.drop_superseded, c.plan.drop_superseded);
        EXPECT_EQ(plan.body, c.plan.body);
        EXPECT_EQ(static_cast<int>(plan.line), static_cast<int>(c.plan.line));
    }
}

// The event is keyed by sender and CreateTime, as the retry's log line shows. The second exchange
// is answered with the first one's reply and none of the event's handling lines appear again.
TEST_F(MessageReplies, AnEventRetryGetsTheKeptReplyWithoutBeingHandledAgain) {
    const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                            "<CreateTime>1514160000</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[subscribe]]></Event></xml>";
    const Entries first = exchange(7, post(xml));
    ASSERT_EQ(first.size(), 5u);
    // The third entry is the answer as sent; the reply body is what follows the header's blank
    // line.
    const std::string reply = first[2].substr(first[2].find("\r\n\r\n") + 4);
    EXPECT_EQ(first, (Entries{"log: \r\n" + T + "收到事件-----\r\n\r\n", "log: " + T + "收到关注事件：oU\r\n\r\n"} +
                      answered(7, reply) + Entries{"log: " + T + "回复关注事件：hi\r\n\r\n"}));

    EXPECT_EQ(exchange(8, post(xml)),
              Entries{"log: " + T + "收到重发消息：oU，CreateTime 1514160000，以保存的回复作答\r\n\r\n"} +
                  answered(8, reply));

    // The same second with another event is another event.
    const std::string click = xml.substr(0, xml.find("subscribe")) + "CLICK]]></Event></xml>";
    // Same sender and second but a different event: it is handled afresh and answered empty.
    EXPECT_EQ(exchange(9, post(click)), Entries{"log: \r\n" + T + "收到事件-----\r\n\r\n"} + answered(9, ""));
}

TEST_F(MessageReplies, ATextRetryAfterTheAnswerIsNotOfferedToThePluginsAgain) {
    const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                            "<MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hi]]></Content>"
                            "<MsgId>42</MsgId></xml>";
    // No plug-ins: the worker answers empty.
    EXPECT_EQ(exchange(7, post(xml)), Entries{"log: " + T + "收到文本消息：hi\r\n\r\n"} + answered(7, ""));
    // With MsgId 42 the retry is answered from the kept reply, which is empty because no plug-in
    // answered.
    EXPECT_EQ(exchange(8, post(xml)),
              Entries{"log: " + T + "收到重发消息：oU，MsgId 42，以保存的回复作答\r\n\r\n"} + answered(8, ""));
    // Without a MsgId nothing is known of retries: each is a message.
    const std::string no_id = xml.substr(0, xml.find("<MsgId>")) + "</xml>";
    // Without a MsgId, clients 9 and 10 are both handled in full and both log the text.
    for (ClientId client : {9, 10})
        EXPECT_EQ(exchange(client, post(no_id)),
                  Entries{"log: " + T + "收到文本消息：hi\r\n\r\n"} + answered(client, ""));
}

// The retry is not handled. It closes connection 7, which it displaces, and it is the one that
// gets the reply delivered for the first address.
TEST_F(MessageReplies, ARetryReplacesTheConnectionItRetries) {
    auto record = std::make_shared<MemoryMessageRetries>();
    core().record = record;
    // The address holds the waiter, the record key, the user a courier would send to and the label
    // the log lines use, in the local encoding.
    MessageAddress first{Waiter{transcript_, 7}, "msg:5", "oU", utf8_to_local("oU，MsgId 5")};
    ASSERT_TRUE(admit_message(core(), first));
    transcript_->clear();
    MessageAddress retry = first;
    retry.waiter.client = 8;
    EXPECT_FALSE(admit_message(core(), retry));
    EXPECT_EQ(transcript_->entries(),
              (Entries{"close 7", "log: " + T + "收到重发消息：oU，MsgId 5，首次处理尚未完成，等待其回复\r\n\r\n"}));
    transcript_->clear();
    deliver_reply(core(), first, "<xml>the reply</xml>");
    EXPECT_EQ(transcript_->entries(), answered(8, "<xml>the reply</xml>"));
}

// Reply time is measured from admission on the settable clock. At 5000 ms the first try is no
// longer waited for, so connection 7 gets the empty answer, and the courier set below carries the
// text with the late line.
TEST_F(MessageReplies, AReplyGoesOnTheConnectionWhileThePlatformWaits) {
    struct Case {
        std::chrono::milliseconds took;
        Entries entries;
    };
    const Entries late_line = {"log: " + T + "平台已不再等待回复，改由客服消息发出：oU，MsgId 5\r\n\r\n"};
    const Case cases[] = {
        {0ms, answered(7, kTextReply)},
        {4999ms, answered(7, kTextReply)},
        {5000ms, answered(7, "") + late_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "the reply took " << c.took.count() << " ms");
        core().courier = [](const std::string&, const std::string&) {};
        test::SettableSteadyClock clock;
        // A new record on its own clock for each case, so every case admits at the clock's start.
        core().record = std::make_shared<MemoryMessageRetries>(MemoryMessageRetries::Limits{}, clock.function());
        const MessageAddress address{Waiter{transcript_, 7}, "msg:5", "oU", utf8_to_local("oU，MsgId 5")};
        ASSERT_TRUE(admit_message(core(), address));
        clock.advance(c.took);
        transcript_->clear();
        deliver_reply(core(), address, kTextReply);
        EXPECT_EQ(transcript_->entries(), c.entries);
    }
}

// A lone first try answered 6 s later is too late for its connection. What a retry finds
// afterwards depends on whether the courier took the reply: delivered and empty if it did,
// otherwise the kept reply.
TEST_F(MessageReplies, AReplyThePlatformNoLongerWaitsForGoesByCourier) {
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
        {"a text reply", true, kTextReply, answered(7, "") + late_line, true,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，回复已由客服消息发出，回复空串\r\n\r\n"} + answered(8, "")},
        {"a news reply", true, kNewsReply, answered(7, "") + late_line, true,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，回复已由客服消息发出，回复空串\r\n\r\n"} + answered(8, "")},
        {"a reply type the courier cannot carry", true, kImageReply,
         answered(7, "") + Entries{"log: " + T + "回复无法由客服消息发出：oU，MsgId 5，回复类型image\r\n\r\n"}, false,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，以保存的回复作答\r\n\r\n"} + answered(8, kImageReply)},
        {"no courier", false, kTextReply,
         answered(7, "") + Entries{"log: " + T + "回复无法由客服消息发出：oU，MsgId 5，没有客服消息通道\r\n\r\n"}, false,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，以保存的回复作答\r\n\r\n"} + answered(8, kTextReply)},
        {"no reply at all", true, "", answered(7, ""), false,
         Entries{"log: " + T + "收到重发消息：oU，MsgId 5，以保存的回复作答\r\n\r\n"} + answered(8, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> carried;
        // Cleared for every case, so the no-courier case does not inherit the courier from the one
        // before.
        core().courier = nullptr;
        if (c.courier)
            core().courier = [&carried](const std::string& user, const std::string& reply) {
                carried.emplace_back(user, reply);
            };
        test::SettableSteadyClock clock;
        core().record = std::make_shared<MemoryMessageRetries>(MemoryMessageRetries::Limits{}, clock.function());
        const MessageAddress first{Waiter{transcript_, 7}, "msg:5", "oU", utf8_to_local("oU，MsgId 5")};
        ASSERT_TRUE(admit_message(core(), first));
        // The reply comes 6 s later and nothing retried the message.
        clock.advance(6s);
        transcript_->clear();
        deliver_reply(core(), first, c.reply);
        EXPECT_EQ(transcript_->entries(), c.entries);
        using Carried = std::vector<std::pair<std::string, std::string>>;
        const Carried expected = c.carried ? Carried{{"oU", c.reply}} : Carried{};
        EXPECT_EQ(carried, expected);

        transcript_->clear();
        // A retry by client 8 is not handled again; its answer is the empty string or the kept
        // reply, as the case says.
        EXPECT_FALSE(admit_message(core(), MessageAddress{Waiter{transcript_, 8}, "msg:5", "oU", utf8_to_local("oU，MsgId 5")}));
        EXPECT_EQ(transcript_->entries(), c.retry_entries);
    }
}

// A record that finishes every message as it is told, for what the
// delivery does with each outcome a shared record can report.
class ToldRecord : public MessageRetries {
public:
    Arrival arrive(const std::string&, Waiter) override { return {}; }
    // Ignores the key and the time; it returns the preset outcome and keeps the deliverable flag
    // for the test to check.
    Completion finish(const std::string&, const std::string&, SteadyTime, bool deliverable_elsewhere) override {
        deliverable = deliverable_elsewhere;
        return told;
    }
    Completion told;
    bool deliverable = false;
};

// Connection 7 of the address is never answered here; only the record's waiter, client 9, is. A
// given-up reply goes by courier with the late line even when no waiter is left, and
// answered_elsewhere closes the waiter's connection.
TEST_F(MessageReplies, DeliveryCarriesOutWhatTheRecordFound) {
    using O = FinishOutcome;
    struct Case {
        O outcome;
        bool waiter;
        Entries entries;
        bool carried;
    };
    const Entries late_line = {"log: " + T + "平台已不再等待回复，改由客服消息发出：oU，MsgId 5\r\n\r\n"};
    const Case cases[] = {
        {O::reply_on_newest, true, answered(9, kTextReply), false},
        {O::already_answered, true, answered(9, ""), false},
        {O::already_answered, false, {}, false},
        {O::answered_elsewhere, true, {"close 9"}, false},
        {O::answered_elsewhere, false, {}, false},
        {O::platform_gave_up, true, answered(9, "") + late_line, true},
        {O::platform_gave_up, false, late_line, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "outcome " << static_cast<int>(c.outcome) << ", waiter " << c.waiter);
        int carried = 0;
        core().courier = [&carried](const std::string&, const std::string&) { ++carried; };
        auto record = std::make_shared<ToldRecord>();
        record->told.outcome = c.outcome;
        if (c.waiter) record->told.waiter = Waiter{transcript_, 9};
        core().record = record;
        transcript_->clear();
        deliver_reply(core(), MessageAddress{Waiter{transcript_, 7}, "msg:5", "oU", utf8_to_local("oU，MsgId 5")}, kTextReply);
        EXPECT_EQ(transcript_->entries(), c.entries);
        EXPECT_EQ(carried, c.carried ? 1 : 0);
        // With a courier set, a text reply counts as deliverable elsewhere whatever the outcome.
        EXPECT_TRUE(record->deliverable) << "a text reply can go by courier";
    }
}

} // namespace
} // namespace gw
