// The shared record of messages, as two gateways (two records on one
// Redis) see it: one call per message, the reply on the newest connection
// wherever it is, the customer-service decision taken once, and each
// gateway alone while Redis is away.
#include "shared_store/redis_message_retries.h"

#include "crypto/message_crypt.h"
#include "callback/message_replies.h"
#include "common/settings.h"
#include "shared_store/store_fixture.h"
#include "support/recording_link.h"

#include <atomic>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

auto open_always = [](const Waiter&) { return true; };
auto open_never = [](const Waiter&) { return false; };

class SharedRetries : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        write_setting(SettingKey::app_id, "wxRETRY");
    }

    std::shared_ptr<SharedStore> store(std::chrono::milliseconds check_every = 1000ms) {
        SharedStore::Options options;
        options.check_every = check_every;
        auto s = std::make_shared<SharedStore>(*parse_redis_url(redis_->url()), options);
        EXPECT_TRUE(s->start());
        return s;
    }
    std::unique_ptr<RedisMessageRetries> gateway(RedisMessageRetries::Times times = {}) {
        return std::make_unique<RedisMessageRetries>(store(), times);
    }
    Waiter on(ClientId client, std::shared_ptr<RecordingLink> link) {
        return Waiter{std::move(link), client, std::chrono::steady_clock::now(), 1};
    }
    std::optional<RedisValue> redis(const RedisCommand& command) {
        auto connection = RedisConnection::open(*parse_redis_url(redis_->url()), 1000ms);
        return connection ? connection->run(command) : std::nullopt;
    }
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

    Completion done = a->finish("msg:1", "<xml>reply</xml>", std::chrono::steady_clock::now(), open_never, true);
    EXPECT_TRUE(done.answered_elsewhere);
    EXPECT_FALSE(done.reply_on_waiter);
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

    Completion done = a->finish("msg:2", "<xml>r2</xml>", std::chrono::steady_clock::now(), open_never, true);
    EXPECT_TRUE(done.reply_on_waiter) << "by Redis's clock the platform still waits";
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

TEST_F(SharedRetries, ALateReplyIsClaimedForCustomerServiceOnce) {
    RedisMessageRetries::Times times;
    times.platform_wait = 200ms;
    times.retry_wait = 150ms;
    auto a = gateway(times);
    auto b = gateway(times);
    a->arrive("msg:3", on(1, link_a_));
    b->arrive("msg:3", on(2, link_b_));
    std::this_thread::sleep_for(300ms);  // the platform has stopped waiting on both

    Completion done = a->finish("msg:3", "<xml>late</xml>", std::chrono::steady_clock::now(), open_always, true);
    EXPECT_FALSE(done.reply_on_waiter) << "Redis's clock decides, not this gateway's";
    EXPECT_FALSE(done.answered_elsewhere);
    EXPECT_FALSE(done.already_answered) << "this gateway sends it";
    // The connection waiting on b gets the empty answer.
    ASSERT_TRUE(eventually([&] { return body_sent(*link_b_, 2).has_value(); }));
    EXPECT_EQ(*body_sent(*link_b_, 2), "");

    // A retry gets the empty answer.
    EXPECT_EQ(b->arrive("msg:3", on(3, link_b_)).state, MessageState::delivered);

    // A reply that cannot go another way is kept for a retry instead.
    a->arrive("msg:4", on(4, link_a_));
    std::this_thread::sleep_for(300ms);
    Completion kept = a->finish("msg:4", "<xml>music</xml>", std::chrono::steady_clock::now(), open_always, false);
    EXPECT_FALSE(kept.reply_on_waiter);
    Arrival retry = b->arrive("msg:4", on(5, link_b_));
    EXPECT_EQ(retry.state, MessageState::finished);
    EXPECT_EQ(retry.reply, "<xml>music</xml>");
}

TEST_F(SharedRetries, TwoGatewaysThatBothRanAMessageSendItsReplyOnce) {
    RedisMessageRetries::Times times;
    times.platform_wait = 100ms;
    times.retry_wait = 100ms;
    for (int round = 0; round < 10; ++round) {
        const std::string key = "msg:twice" + std::to_string(round);
        auto a = gateway(times);
        auto b = gateway(times);
        // The record of the first run expired (a plug-in slower than the
        // record lives), so a retry started the plug-ins again elsewhere.
        ASSERT_EQ(a->arrive(key, on(1, link_a_)).state, MessageState::fresh);
        redis({"DEL", RedisMessageRetries::record_key(key)});
        ASSERT_EQ(b->arrive(key, on(2, link_b_)).state, MessageState::fresh);
        std::this_thread::sleep_for(150ms);
        std::atomic<int> senders{0};
        std::thread ta([&] {
            if (!a->finish(key, "<xml>x</xml>", std::chrono::steady_clock::now(), open_always, true).already_answered)
                ++senders;
        });
        std::thread tb([&] {
            if (!b->finish(key, "<xml>x</xml>", std::chrono::steady_clock::now(), open_always, true).already_answered)
                ++senders;
        });
        ta.join();
        tb.join();
        EXPECT_EQ(senders, 1) << "the customer-service message is claimed once";
    }
}

TEST_F(SharedRetries, ASecondAnswerToAMessageChangesNothing) {
    // A worker answers once per XML reply of its plug-ins; the first counts.
    RedisMessageRetries::Times times;
    times.platform_wait = 200ms;
    times.retry_wait = 200ms;
    auto a = gateway(times);
    auto b = gateway(times);
    a->arrive("msg:12", on(1, link_a_));
    EXPECT_TRUE(a->finish("msg:12", "<xml>first</xml>", std::chrono::steady_clock::now(), open_always, true)
                    .reply_on_waiter);
    Completion second = a->finish("msg:12", "<xml>second</xml>", std::chrono::steady_clock::now(), open_always, true);
    EXPECT_TRUE(second.already_answered);
    EXPECT_EQ(b->arrive("msg:12", on(2, link_b_)).reply, "<xml>first</xml>");

    // Late, so the first goes as a customer-service message: the second
    // must not go too, with Redis or without.
    a->arrive("msg:13", on(3, link_a_));
    std::this_thread::sleep_for(300ms);
    Completion late = a->finish("msg:13", "<xml>first</xml>", std::chrono::steady_clock::now(), open_always, true);
    EXPECT_FALSE(late.already_answered);
    EXPECT_FALSE(late.reply_on_waiter);
    EXPECT_TRUE(a->finish("msg:13", "<xml>second</xml>", std::chrono::steady_clock::now(), open_always, true)
                    .already_answered);
    redis_->stop();
    EXPECT_TRUE(a->finish("msg:13", "<xml>third</xml>", std::chrono::steady_clock::now(), open_always, true)
                    .already_answered);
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
    a->finish("msg:5:aes", "<xml>plain</xml>", std::chrono::steady_clock::now(), open_never, true);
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
    Completion done = a->finish("msg:6", "<xml>r6</xml>", std::chrono::steady_clock::now(), open_always, true);
    EXPECT_TRUE(done.reply_on_waiter);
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
    Completion done = a->finish("msg:9", "<xml>r9</xml>", std::chrono::steady_clock::now(), open_always, true);
    EXPECT_TRUE(done.reply_on_waiter);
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
    write_setting(SettingKey::app_id, "wxOTHER");
    // Another account's gateway knows nothing of it.
    EXPECT_EQ(gateway()->arrive("msg:11", on(2, link_b_)).state, MessageState::fresh);
}

} // namespace
} // namespace gw::test
