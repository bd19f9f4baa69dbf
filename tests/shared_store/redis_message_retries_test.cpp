// The shared record of messages, as two gateways (two records on one
// Redis) see it: one call per message, the reply on the newest connection
// wherever it is, the customer-service decision taken once, and each
// gateway alone while Redis is away.
#include "shared_store/redis_message_retries.h"

#include "crypto/message_crypt.h"
#include "callback/message_replies.h"
#include "callback/callback_handler.h"
#include "callback/open_callback_port.h"
#include "callback/text_worker.h"
#include "common/settings.h"
#include "shared_store/store_fixture.h"
#include "support/raw_http.h"
#include "support/recording_link.h"

#include <atomic>
#include <condition_variable>
#include <iostream>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

class SharedRetries : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        write_setting(core(), SettingKey::app_id, "wxRETRY");
    }

    std::shared_ptr<SharedStore> store(std::chrono::milliseconds check_every = 1000ms) {
        SharedStore::Options options;
        options.check_every = check_every;
        auto s = std::make_shared<SharedStore>(core(), *parse_redis_url(redis_->url()), options);
        EXPECT_TRUE(s->start());
        return s;
    }
    std::unique_ptr<RedisMessageRetries> gateway(RedisMessageRetries::Times times = {}) {
        return std::make_unique<RedisMessageRetries>(core(), store(), times);
    }
    Waiter on(ClientId client, std::shared_ptr<RecordingLink> link) {
        return Waiter{std::move(link), client, now(), 1};
    }
    // Moves the newest connection's arrival back by `by` on Redis's clock,
    // the one the shared record judges the platform's wait by.
    void age(const std::string& key, std::chrono::milliseconds by) {
        ASSERT_TRUE(redis({"HINCRBY", RedisMessageRetries::record_key(core(), key), "w", std::to_string(-by.count())}));
    }
    static SteadyTime now() { return std::chrono::steady_clock::now(); }
    // The body of the response sent to `client`, once it is there.
    static std::optional<std::string> body_sent(RecordingLink& link, ClientId client) {
        for (const auto& [to, bytes] : link.sent())
            if (to == client) {
                const std::size_t cut = bytes.find("\r\n\r\n");
                return cut == std::string::npos ? bytes : bytes.substr(cut + 4);
            }
        return std::nullopt;
    }

    std::shared_ptr<RecordingLink> link_a_ = std::make_shared<RecordingLink>();
    std::shared_ptr<RecordingLink> link_b_ = std::make_shared<RecordingLink>();
};

TEST_F(SharedRetries, ARetryOnAnotherGatewayGetsTheFirstGatewaysReply) {
    auto a = gateway();
    auto b = gateway();
    EXPECT_EQ(a->arrive("msg:1", on(1, link_a_)).state, MessageState::fresh);
    Arrival retry = b->arrive("msg:1", on(2, link_b_));
    EXPECT_EQ(retry.state, MessageState::in_progress);
    EXPECT_EQ(retry.attempt, 2);
    EXPECT_FALSE(retry.superseded) << "the older connection is on the other gateway";
    EXPECT_EQ(b->waiting(), 1u);

    Completion done = a->finish("msg:1", "<xml>reply</xml>", now(), true);
    EXPECT_EQ(done.outcome, FinishOutcome::answered_elsewhere);
    ASSERT_TRUE(done.waiter);
    EXPECT_EQ(done.waiter->client, 1u) << "the first connection, for the caller to close";

    ASSERT_TRUE(eventually([&] { return body_sent(*link_b_, 2).has_value(); }));
    EXPECT_EQ(*body_sent(*link_b_, 2), "<xml>reply</xml>");
    EXPECT_EQ(link_b_->closed(), std::vector<ClientId>{2});
    EXPECT_EQ(b->waiting(), 0u);

    // A later retry anywhere gets the kept reply.
    for (auto* g : {a.get(), b.get()}) {
        Arrival later = g->arrive("msg:1", on(3, link_a_));
        EXPECT_EQ(later.state, MessageState::finished);
        EXPECT_EQ(later.reply, "<xml>reply</xml>");
    }
    const long long ttl = redis({"PTTL", "wxRETRY:retry:msg:1"})->integer;
    EXPECT_GT(ttl, 25000);
    EXPECT_LE(ttl, 30000);
}

TEST_F(SharedRetries, TheReplyGoesOnTheNewestConnectionWhereverItIs) {
    auto a = gateway();
    auto b = gateway();
    a->arrive("msg:2", on(1, link_a_));
    b->arrive("msg:2", on(2, link_b_));
    // The third try comes back to the first gateway: the one on b is
    // dropped, the first one here superseded.
    Arrival third = a->arrive("msg:2", on(3, link_a_));
    EXPECT_EQ(third.state, MessageState::in_progress);
    EXPECT_EQ(third.attempt, 3);
    ASSERT_TRUE(third.superseded);
    EXPECT_EQ(third.superseded->client, 1u);
    ASSERT_TRUE(link_b_->wait_closed(1));
    EXPECT_FALSE(body_sent(*link_b_, 2)) << "dropped without an answer";
    EXPECT_EQ(b->waiting(), 0u);

    Completion done = a->finish("msg:2", "<xml>r2</xml>", now() + 1h, true);
    EXPECT_EQ(done.outcome, FinishOutcome::reply_on_newest) << "by Redis's clock the platform still waits";
    ASSERT_TRUE(done.waiter);
    EXPECT_EQ(done.waiter->client, 3u);
    EXPECT_EQ(done.waiter->attempt, 3);
}

TEST_F(SharedRetries, OnlyOneOfManyGatewaysTakesAMessageOn) {
    std::vector<std::unique_ptr<RedisMessageRetries>> gateways;
    for (int i = 0; i < 6; ++i) gateways.push_back(gateway());
    for (int round = 0; round < 20; ++round) {
        const std::string key = "msg:race" + std::to_string(round);
        std::atomic<int> fresh{0};
        std::vector<std::thread> threads;
        for (auto& g : gateways)
            threads.emplace_back([&, raw = g.get()] {
                if (raw->arrive(key, on(7, link_a_)).state == MessageState::fresh) ++fresh;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(fresh, 1) << key;
    }
}

TEST_F(SharedRetries, ThePlatformsWaitIsJudgedByRedissClock) {
    // Redis's clock only moves on: a connection found closed is closed,
    // and one found open has a second of room.
    struct Case {
        int tries;
        std::chrono::milliseconds age;
        FinishOutcome outcome;
    };
    const Case cases[] = {
        {1, 4000ms, FinishOutcome::reply_on_newest},
        {1, 5000ms, FinishOutcome::platform_gave_up},
        {2, 4000ms, FinishOutcome::reply_on_newest},
        {2, 4500ms, FinishOutcome::platform_gave_up},  // a retry is trusted 4.5 s
        {3, 9000ms, FinishOutcome::platform_gave_up},
    };
    auto a = gateway();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "try " << c.tries << ", " << c.age.count() << " ms old");
        const std::string key = "msg:wait" + std::to_string(++round);
        for (int i = 0; i < c.tries; ++i) a->arrive(key, on(static_cast<ClientId>(i + 1), link_a_));
        age(key, c.age);
        // This gateway's own steady time does not count while Redis answers.
        const SteadyTime local = c.outcome == FinishOutcome::reply_on_newest ? now() + 1h : now() - 1h;
        Completion done = a->finish(key, "<xml>r</xml>", local, true);
        EXPECT_EQ(done.outcome, c.outcome);
        ASSERT_TRUE(done.waiter);
        EXPECT_EQ(done.waiter->client, static_cast<ClientId>(c.tries));
    }
}

TEST_F(SharedRetries, ALateReplyIsClaimedForCustomerServiceOnce) {
    auto a = gateway();
    auto b = gateway();
    a->arrive("msg:3", on(1, link_a_));
    b->arrive("msg:3", on(2, link_b_));
    age("msg:3", 6s);  // the platform has stopped waiting on both

    Completion done = a->finish("msg:3", "<xml>late</xml>", now(), true);
    EXPECT_EQ(done.outcome, FinishOutcome::platform_gave_up) << "this gateway sends it";
    // The connection waiting on b gets the empty answer.
    ASSERT_TRUE(eventually([&] { return body_sent(*link_b_, 2).has_value(); }));
    EXPECT_EQ(*body_sent(*link_b_, 2), "");

    // A retry gets the empty answer.
    EXPECT_EQ(b->arrive("msg:3", on(3, link_b_)).state, MessageState::delivered);

    // A reply that cannot go another way is kept for a retry instead.
    a->arrive("msg:4", on(4, link_a_));
    age("msg:4", 6s);
    Completion kept = a->finish("msg:4", "<xml>music</xml>", now(), false);
    EXPECT_EQ(kept.outcome, FinishOutcome::platform_gave_up);
    Arrival retry = b->arrive("msg:4", on(5, link_b_));
    EXPECT_EQ(retry.state, MessageState::finished);
    EXPECT_EQ(retry.reply, "<xml>music</xml>");
}

TEST_F(SharedRetries, TwoGatewaysThatBothRanAMessageSendItsReplyOnce) {
    for (int round = 0; round < 10; ++round) {
        const std::string key = "msg:twice" + std::to_string(round);
        auto a = gateway();
        auto b = gateway();
        // The record of the first run expired (a plug-in slower than the
        // record lives), so a retry started the plug-ins again elsewhere.
        ASSERT_EQ(a->arrive(key, on(1, link_a_)).state, MessageState::fresh);
        redis({"DEL", RedisMessageRetries::record_key(core(), key)});
        ASSERT_EQ(b->arrive(key, on(2, link_b_)).state, MessageState::fresh);
        age(key, 6s);
        std::atomic<int> senders{0};
        std::thread ta([&] {
            if (a->finish(key, "<xml>x</xml>", now(), true).outcome != FinishOutcome::already_answered) ++senders;
        });
        std::thread tb([&] {
            if (b->finish(key, "<xml>x</xml>", now(), true).outcome != FinishOutcome::already_answered) ++senders;
        });
        ta.join();
        tb.join();
        EXPECT_EQ(senders, 1) << "the customer-service message is claimed once";
    }
}

TEST_F(SharedRetries, ASecondAnswerToAMessageChangesNothing) {
    // A worker answers once per XML reply of its plug-ins; the first counts.
    auto a = gateway();
    auto b = gateway();
    a->arrive("msg:12", on(1, link_a_));
    EXPECT_EQ(a->finish("msg:12", "<xml>first</xml>", now(), true).outcome, FinishOutcome::reply_on_newest);
    Completion second = a->finish("msg:12", "<xml>second</xml>", now(), true);
    EXPECT_EQ(second.outcome, FinishOutcome::already_answered);
    EXPECT_EQ(b->arrive("msg:12", on(2, link_b_)).reply, "<xml>first</xml>");

    // Late, so the first goes as a customer-service message: the second
    // must not go too, with Redis or without.
    a->arrive("msg:13", on(3, link_a_));
    age("msg:13", 6s);
    Completion late = a->finish("msg:13", "<xml>first</xml>", now(), true);
    EXPECT_EQ(late.outcome, FinishOutcome::platform_gave_up);
    EXPECT_EQ(a->finish("msg:13", "<xml>second</xml>", now(), true).outcome, FinishOutcome::already_answered);
    redis_->stop();
    EXPECT_EQ(a->finish("msg:13", "<xml>third</xml>", now(), true).outcome, FinishOutcome::already_answered);
    EXPECT_EQ(a->arrive("msg:13", on(4, link_a_)).state, MessageState::delivered);
    EXPECT_EQ(a->arrive("msg:12", on(5, link_a_)).reply, "<xml>first</xml>") << "kept here while Redis is away";
}

TEST_F(SharedRetries, SafeModeWaitersGetTheReplySealed) {
    auto a = gateway();
    auto b = gateway();
    a->arrive("msg:5:aes", on(1, link_a_));
    Waiter sealed = on(2, link_b_);
    sealed.seal = ReplySeal{*aes_key_of("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"), "wxRETRY", "tok"};
    b->arrive("msg:5:aes", sealed);
    a->finish("msg:5:aes", "<xml>plain</xml>", now(), true);
    ASSERT_TRUE(eventually([&] { return body_sent(*link_b_, 2).has_value(); }));
    const std::string body = *body_sent(*link_b_, 2);
    EXPECT_NE(body.find("<Encrypt><![CDATA["), std::string::npos) << body;
    EXPECT_EQ(body.find("plain"), std::string::npos) << body;
}

TEST_F(SharedRetries, WithoutRedisEachGatewayKeepsItsOwnRecord) {
    auto a = gateway();
    auto b = gateway();
    // In progress on a through Redis, then Redis goes.
    EXPECT_EQ(a->arrive("msg:6", on(1, link_a_)).state, MessageState::fresh);
    redis_->stop();
    // A retry on a is still known as in progress there: no second call.
    Arrival retry = a->arrive("msg:6", on(2, link_a_));
    EXPECT_EQ(retry.state, MessageState::in_progress);
    ASSERT_TRUE(retry.superseded);
    EXPECT_EQ(retry.superseded->client, 1u);
    // The reply goes on the newest connection, decided here.
    Completion done = a->finish("msg:6", "<xml>r6</xml>", now(), true);
    EXPECT_EQ(done.outcome, FinishOutcome::reply_on_newest);
    ASSERT_TRUE(done.waiter);
    EXPECT_EQ(done.waiter->client, 2u);
    // ...and is kept here for the next retry.
    Arrival kept = a->arrive("msg:6", on(3, link_a_));
    EXPECT_EQ(kept.state, MessageState::finished);
    EXPECT_EQ(kept.reply, "<xml>r6</xml>");

    // New messages are fresh on each gateway alone.
    EXPECT_EQ(a->arrive("msg:7", on(4, link_a_)).state, MessageState::fresh);
    EXPECT_EQ(a->arrive("msg:7", on(5, link_a_)).state, MessageState::in_progress);
    EXPECT_EQ(b->arrive("msg:8", on(6, link_b_)).state, MessageState::fresh);
}

TEST_F(SharedRetries, AConnectionWaitingForAnotherGatewayIsAnsweredWhenRedisGoes) {
    auto a = gateway();
    auto b = gateway();
    a->arrive("msg:9", on(1, link_a_));
    b->arrive("msg:9", on(2, link_b_));
    ASSERT_EQ(b->waiting(), 1u);
    redis_->stop();
    ASSERT_TRUE(eventually([&] { return body_sent(*link_b_, 2).has_value(); }));
    EXPECT_EQ(*body_sent(*link_b_, 2), "");
    EXPECT_EQ(b->waiting(), 0u);
    // The first gateway decides alone: its own connection is the only one
    // it knows of.
    Completion done = a->finish("msg:9", "<xml>r9</xml>", now(), true);
    EXPECT_EQ(done.outcome, FinishOutcome::reply_on_newest);
    ASSERT_TRUE(done.waiter);
    EXPECT_EQ(done.waiter->client, 1u);
}

TEST_F(SharedRetries, AMessageWhoseGatewayVanishedEndsTheWait) {
    RedisMessageRetries::Times times;
    times.in_progress = 300ms;
    auto a = gateway(times);
    auto b = gateway(times);
    a->arrive("msg:10", on(1, link_a_));
    a.reset();  // gone without finishing
    b->arrive("msg:10", on(2, link_b_));
    ASSERT_TRUE(eventually([&] { return body_sent(*link_b_, 2).has_value(); }));
    EXPECT_EQ(*body_sent(*link_b_, 2), "");
}

TEST_F(SharedRetries, KeysCarryTheAppId) {
    auto a = gateway();
    a->arrive("msg:11", on(1, link_a_));
    EXPECT_EQ(redis({"HGET", "wxRETRY:retry:msg:11", "s"})->as_text(), "p");
    write_setting(core(), SettingKey::app_id, "wxOTHER");
    // Another account's gateway knows nothing of it.
    EXPECT_EQ(gateway()->arrive("msg:11", on(2, link_b_)).state, MessageState::fresh);
}

// The callback server's thread never waits for Redis: while a text
// message's claim hangs on a frozen Redis, a verification on another
// connection is answered.
TEST_F(SharedRetries, AVerificationIsAnsweredWhileAMessageWaitsForAFrozenRedis) {
    write_setting(core(), SettingKey::token, "abcToken");
    SharedStore::Options options;
    // Long enough that the claim is still waiting when the verification
    // is answered, however busy the machine.
    options.timeout = 30s;
    options.check_every = 60s;
    auto shared = std::make_shared<SharedStore>(core(), *parse_redis_url(redis_->url()), options);
    ASSERT_TRUE(shared->start());
    core().record = std::make_shared<RedisMessageRetries>(core(), shared);
    ListenError error;
    const auto port = open_callback_port(core_->shared(), 0, &error);
    ASSERT_TRUE(port) << error.detail;

    const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oFROZEN]]>"
                            "</FromUserName><CreateTime>1514160000</CreateTime><MsgType><![CDATA[text]]></MsgType>"
                            "<Content><![CDATA[hi]]></Content><MsgId>9001</MsgId></xml>";
    const std::string text = "POST /?" + signed_query("abcToken") + " HTTP/1.1\r\nContent-Length: " +
                             std::to_string(xml.size()) + "\r\n\r\n" + xml;
    const std::string verification = "GET /?echostr=alive&" + signed_query("abcToken") + " HTTP/1.1\r\n\r\n";

    redis_->pause();
    std::atomic<bool> text_answered{false};
    Exchange text_exchange;
    std::thread platform([&] {
        text_exchange = http_exchange(port->port(), text, 60s);
        text_answered = true;
    });
    // The server has taken the message (its request line is logged) and
    // its claim now waits for Redis.
    const bool taken = eventually([&] { return log().find("<MsgId>9001</MsgId>") != std::string::npos; });
    const auto asked = std::chrono::steady_clock::now();
    const Exchange answered = taken ? http_exchange(port->port(), verification, 20s) : Exchange{};
    const auto took = std::chrono::steady_clock::now() - asked;
    const bool text_still_waits = !text_answered;
    redis_->resume();
    platform.join();

    ASSERT_TRUE(taken) << log();
    EXPECT_TRUE(answered.closed);
    EXPECT_EQ(body_of(answered.response), "alive");
    EXPECT_TRUE(text_still_waits) << "the verification was answered only after the message";
    std::cout << "verification answered in "
              << std::chrono::duration_cast<std::chrono::microseconds>(took).count() / 1000.0
              << " ms while the message's claim waited for the frozen Redis\n";
    // Once Redis answers, the message is claimed and answered (no
    // plug-ins: the empty answer), through the shared record.
    EXPECT_TRUE(text_exchange.closed);
    EXPECT_EQ(body_of(text_exchange.response), "");
    EXPECT_EQ(redis({"HGET", RedisMessageRetries::record_key(core(), "msg:oFROZEN:9001"), "s"})->as_text(), "f");
    EXPECT_EQ(log_count("收到文本消息：hi"), 1) << log();
}

// With the admission on the workers' threads, the worker limit still
// bounds the plug-in calls only: at the limit a retry of a message in
// progress is folded as always, and a first arrival is turned away; an
// event answered at once is claimed and kept through Redis too.
TEST_F(SharedRetries, AtTheWorkerLimitARetryIsFoldedAndANewMessageTurnedAway) {
    write_setting(core(), SettingKey::token, "abcToken");
    write_setting(core(), SettingKey::follow_reply, "hi");
    core().record = std::make_shared<RedisMessageRetries>(core(), store());
    core().workers.set_limit(1);
    // The one worker waits in its read of the plug-in list until opened.
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    int inside = 0;
    bool open = false;
    core().plugin_list = [&] {
        std::unique_lock lock(gate_mutex);
        ++inside;
        gate_changed.notify_all();
        gate_changed.wait(lock, [&] { return open; });
        return std::vector<std::string>{};
    };
    auto post = [](const std::string& xml) {
        return "POST /?" + signed_query("abcToken") + " HTTP/1.1\r\nContent-Length: " + std::to_string(xml.size()) +
               "\r\n\r\n" + xml;
    };
    auto text = [&](const std::string& msg_id) {
        return post("<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                    "<MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hi]]></Content><MsgId>" +
                    msg_id + "</MsgId></xml>");
    };
    auto link = std::make_shared<RecordingLink>();

    handle_callback(core(), link, 1, text("21"));
    {
        std::unique_lock lock(gate_mutex);
        ASSERT_TRUE(gate_changed.wait_for(lock, 10s, [&] { return inside == 1; }));
    }
    handle_callback(core(), link, 2, text("21"));  // the retry: waits for the first call's reply
    ASSERT_TRUE(eventually([&] { return log_count("收到重发消息：oU，MsgId 21，首次处理尚未完成，等待其回复") == 1; }))
        << log();
    ASSERT_TRUE(link->wait_closed(1));
    EXPECT_EQ(link->closed(), std::vector<ClientId>{1}) << "the connection the platform gave up on is dropped";
    EXPECT_FALSE(body_sent(*link, 1));

    handle_callback(core(), link, 3, text("22"));  // new, and no place for it
    ASSERT_TRUE(eventually([&] { return log_count("拒收文本消息：oU，正在处理的文本消息已达上限1条") == 1; }))
        << log();
    ASSERT_TRUE(link->wait_closed(2));
    EXPECT_EQ(body_sent(*link, 3), "");

    // A follow, answered at once, while the worker still holds its place.
    const std::string follow = post("<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]>"
                                    "</FromUserName><CreateTime>1514160000</CreateTime><MsgType><![CDATA[event]]>"
                                    "</MsgType><Event><![CDATA[subscribe]]></Event></xml>");
    handle_callback(core(), link, 4, follow);
    ASSERT_TRUE(link->wait_closed(3));
    const std::optional<std::string> follow_reply = body_sent(*link, 4);
    ASSERT_TRUE(follow_reply);
    EXPECT_NE(follow_reply->find("<Content><![CDATA[hi]]></Content>"), std::string::npos) << *follow_reply;
    EXPECT_EQ(redis({"HGET", RedisMessageRetries::record_key(core(), "event:oU:1514160000:subscribe"), "r"})->as_text(),
              *follow_reply);

    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_changed.notify_all();
    // The first call's answer (none from no plug-ins: the empty one) goes on the retry's connection.
    ASSERT_TRUE(link->wait_closed(4));
    EXPECT_EQ(body_sent(*link, 2), "");
    EXPECT_EQ(log_count("收到文本消息：hi"), 1) << log();
    EXPECT_TRUE(wait_for_text_workers(core(), 10s));
}

// While Redis hangs under a flood, the claims waiting for it stay bounded:
// with every worker and as many claims waiting, a further message is
// turned away unasked, at once, instead of taking a thread of its own.
TEST_F(SharedRetries, WithEveryWorkerAndClaimWaitingForRedisAMessageIsTurnedAwayAtOnce) {
    write_setting(core(), SettingKey::token, "abcToken");
    SharedStore::Options options;
    options.timeout = 30s;  // the claims wait until the test resumes Redis
    options.check_every = 60s;
    auto shared = std::make_shared<SharedStore>(core(), *parse_redis_url(redis_->url()), options);
    ASSERT_TRUE(shared->start());
    core().record = std::make_shared<RedisMessageRetries>(core(), shared);
    core().workers.set_limit(1);
    auto text = [](const std::string& msg_id) {
        const std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]>"
                                "</FromUserName><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hi]]></Content>"
                                "<MsgId>" + msg_id + "</MsgId></xml>";
        return "POST /?" + signed_query("abcToken") + " HTTP/1.1\r\nContent-Length: " + std::to_string(xml.size()) +
               "\r\n\r\n" + xml;
    };
    auto link = std::make_shared<RecordingLink>();

    redis_->pause();
    handle_callback(core(), link, 1, text("31"));  // a worker's place, its claim waiting
    handle_callback(core(), link, 2, text("32"));  // beside the limit, its claim waiting
    handle_callback(core(), link, 3, text("33"));  // no place of either kind
    const bool turned_away = link->wait_closed(1);
    const std::vector<ClientId> closed = link->closed();
    const std::string log_while_frozen = log();
    redis_->resume();

    ASSERT_TRUE(turned_away);
    EXPECT_EQ(closed, std::vector<ClientId>{3}) << "the first two still wait for their claims";
    EXPECT_EQ(body_sent(*link, 3), "");
    EXPECT_NE(log_while_frozen.find("]\r\n拒收文本消息：oU，正在处理的文本消息已达上限1条\r\n\r\n"), std::string::npos)
        << log_while_frozen;
    // Once Redis answers, the first goes to the plug-ins (none: the empty
    // answer) and the second, claimed beside a busy worker, is turned away.
    ASSERT_TRUE(link->wait_closed(3));
    EXPECT_EQ(body_sent(*link, 1), "");
    EXPECT_EQ(body_sent(*link, 2), "");
    EXPECT_TRUE(wait_for_text_workers(core(), 10s));
    EXPECT_EQ(log_count("收到文本消息：hi"), 1) << log();
    EXPECT_EQ(log_count("拒收文本消息：oU，正在处理的文本消息已达上限1条"), 2) << log();
    EXPECT_EQ(redis({"HGET", RedisMessageRetries::record_key(core(), "msg:oU:33"), "s"})->as_text(), "")
        << "the message turned away unasked is not in the record";
}

} // namespace
} // namespace gw::test
