// The in-memory record of messages in progress and answered: what a retry
// finds, when kept replies go, and the bound on what is kept.
#include "callback/memory_message_retries.h"

#include "support/recording_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace gw {
namespace {

using namespace std::chrono_literals;

// A fixed base time far past the steady clock's zero; every arrival, finish and expiry below is an
// offset from it, so no test reads a real clock.
const SteadyTime t0 = SteadyTime{} + 1000h;

// Each waiter gets its own recording link and is passed with attempt 0; the attempts checked below
// are the ones the record assigns: 1 for the first arrival and one more for each retry.
Waiter waiter(ClientId client, SteadyTime at) {
    return Waiter{std::make_shared<test::RecordingLink>(), client, at, 0};
}

// Three arrivals under one key: each retry displaces the connection before it (client 1, then
// client 2), and the finish 2 s after the third arrival hands the reply to client 3 on attempt 3.
TEST(MemoryMessageRetries, RetriesOfAMessageInProgressWaitAndTheNewestGetsTheReply) {
    MemoryMessageRetries record;
    Arrival first = record.arrive("msg:1", waiter(1, t0));
    EXPECT_EQ(first.state, MessageState::fresh);
    EXPECT_EQ(first.attempt, 1);

    Arrival retry = record.arrive("msg:1", waiter(2, t0 + 5s));
    EXPECT_EQ(retry.state, MessageState::in_progress);
    EXPECT_EQ(retry.attempt, 2);
    ASSERT_TRUE(retry.superseded);
    EXPECT_EQ(retry.superseded->client, 1u);

    Arrival third = record.arrive("msg:1", waiter(3, t0 + 10s));
    EXPECT_EQ(third.state, MessageState::in_progress);
    ASSERT_TRUE(third.superseded);
    EXPECT_EQ(third.superseded->client, 2u);

    // Another key is another message.
    EXPECT_EQ(record.arrive("msg:2", waiter(9, t0 + 10s)).state, MessageState::fresh);

    Completion done = record.finish("msg:1", "<xml>r</xml>", t0 + 12s, true);
    EXPECT_EQ(done.outcome, FinishOutcome::reply_on_newest);
    ASSERT_TRUE(done.waiter);
    EXPECT_EQ(done.waiter->client, 3u);
    EXPECT_EQ(done.waiter->attempt, 3);

    // Once finished, a retry gets the kept reply and displaces nobody; a later second finish
    // neither replaces that reply nor returns a waiter.
    Arrival after = record.arrive("msg:1", waiter(4, t0 + 13s));
    EXPECT_EQ(after.state, MessageState::finished);
    EXPECT_EQ(after.reply, "<xml>r</xml>");
    EXPECT_FALSE(after.superseded);

    // A second answer changes nothing.
    Completion twice = record.finish("msg:1", "<xml>other</xml>", t0 + 14s, true);
    EXPECT_EQ(twice.outcome, FinishOutcome::already_answered);
    EXPECT_FALSE(twice.waiter);
    EXPECT_EQ(record.arrive("msg:1", waiter(5, t0 + 15s)).reply, "<xml>r</xml>");
}

TEST(MemoryMessageRetries, AReplyNoConnectionWaitsForIsDeliveredOrKept) {
    struct Case {
        const char* name;
        bool deliverable_elsewhere;
        MessageState retry_finds;
        std::string retry_reply;
    };
    const Case cases[] = {
        {"sent another way: a retry gets the empty answer", true, MessageState::delivered, ""},
        {"no other way: a retry gets the reply", false, MessageState::finished, "<xml>late</xml>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMessageRetries record;
        record.arrive("k", waiter(1, t0));
        // A finish 7 s after the only try is past the first try's 5 s, so the platform has given
        // up; the waiter still comes back. The flag only decides whether a retry later finds it
        // delivered with an empty reply or finished with the kept one.
        Completion done = record.finish("k", "<xml>late</xml>", t0 + 7s, c.deliverable_elsewhere);
        EXPECT_EQ(done.outcome, FinishOutcome::platform_gave_up);
        ASSERT_TRUE(done.waiter);
        EXPECT_EQ(done.waiter->client, 1u);
        Arrival retry = record.arrive("k", waiter(2, t0 + 8s));
        EXPECT_EQ(retry.state, c.retry_finds);
        EXPECT_EQ(retry.reply, c.retry_reply);
    }
}

// The wait is judged from the newest waiter's own arrival and attempt. With a retry at t0 + 1 s, a
// finish 4499 ms later still replies on it, though the first try is then 5.499 s old; at 4500 ms
// it is too late.
TEST(MemoryMessageRetries, ThePlatformsWaitIsJudgedOnTheNewestConnectionAndItsAttempt) {
    // The first try at t0, its retry a second later.
    struct Case {
        std::chrono::milliseconds after_retry;
        FinishOutcome outcome;
    };
    const Case cases[] = {
        {0ms, FinishOutcome::reply_on_newest},
        {4400ms, FinishOutcome::reply_on_newest},  // the first try is 5.4 s old: the retry counts
        {4499ms, FinishOutcome::reply_on_newest},
        {4500ms, FinishOutcome::platform_gave_up},  // a retry is trusted 4.5 s, not 5
        {4600ms, FinishOutcome::platform_gave_up},
        {9000ms, FinishOutcome::platform_gave_up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.after_retry.count() << " ms after the retry");
        MemoryMessageRetries record;
        record.arrive("k", waiter(1, t0));
        record.arrive("k", waiter(2, t0 + 1s));
        Completion done = record.finish("k", "r", t0 + 1s + c.after_retry, true);
        EXPECT_EQ(done.outcome, c.outcome);
        ASSERT_TRUE(done.waiter);
        EXPECT_EQ(done.waiter->client, 2u);
        EXPECT_EQ(done.waiter->attempt, 2);
    }
}

TEST(MemoryMessageRetries, AnAnswerDecidedElsewhereIsKeptOnce) {
    struct Case {
        const char* name;
        bool answered_before;
        bool delivered;
        MessageState retry_finds;
        std::string retry_reply;
    };
    const Case cases[] = {
        {"went on a connection", false, false, MessageState::finished, "<xml>r</xml>"},
        {"went as a customer-service message", false, true, MessageState::delivered, ""},
        {"a second answer changes nothing", true, true, MessageState::finished, "<xml>first</xml>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryMessageRetries record;
        if (c.answered_before) {
            record.arrive("k", waiter(1, t0));
            record.finish("k", "<xml>first</xml>", t0, false);
        }
        record.keep_answer("k", "<xml>r</xml>", t0 + 1s, c.delivered);
        Arrival retry = record.arrive("k", waiter(2, t0 + 2s));
        EXPECT_EQ(retry.state, c.retry_finds);
        EXPECT_EQ(retry.reply, c.retry_reply);
    }
}

TEST(MemoryMessageRetries, KeptRepliesExpire) {
    // Limits are, in order, how long a reply is kept, the entry bound and the reply-byte bound.
    // Finished at t0 + 2 s, the reply is 29 s old at t0 + 31 s and still found; at t0 + 32 s it is
    // 30 s old and gone.
    MemoryMessageRetries record(MemoryMessageRetries::Limits{30s, 1000, 1 << 20});
    record.arrive("k", waiter(1, t0));
    record.finish("k", "r", t0 + 2s, true);
    EXPECT_EQ(record.arrive("k", waiter(2, t0 + 31s)).state, MessageState::finished);
    // 30 s after the reply, the message is forgotten.
    EXPECT_EQ(record.arrive("k", waiter(3, t0 + 32s)).state, MessageState::fresh);
}

TEST(MemoryMessageRetries, KeptEntriesAreBoundedOldestFirst) {
    // Four entries for each shard. Fifty messages stay in progress throughout, so the check allows
    // the cap plus those fifty.
    const std::size_t cap = 4 * MemoryMessageRetries::kShards;
    MemoryMessageRetries record(MemoryMessageRetries::Limits{30s, cap, 1 << 30});
    // Messages still in progress are never dropped: their plug-ins run.
    for (int i = 0; i < 50; ++i) record.arrive("busy:" + std::to_string(i), waiter(1, t0));
    // Finish times rise with i, so eviction by age must keep done:1999 and must have dropped
    // done:0, which a new arrival then finds fresh.
    for (int i = 0; i < 2000; ++i) {
        const std::string key = "done:" + std::to_string(i);
        record.arrive(key, waiter(2, t0 + std::chrono::milliseconds(i)));
        record.finish(key, "reply", t0 + std::chrono::milliseconds(i), true);
    }
    EXPECT_LE(record.entries(), cap + 50);
    EXPECT_EQ(record.arrive("done:1999", waiter(3, t0 + 3s)).state, MessageState::finished);
    EXPECT_EQ(record.arrive("done:0", waiter(3, t0 + 3s)).state, MessageState::fresh);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(record.arrive("busy:" + std::to_string(i), waiter(4, t0 + 3s)).state, MessageState::in_progress);
}

TEST(MemoryMessageRetries, KeptReplyBytesAreBounded) {
    // 2048 bytes for each shard, filled with 500-byte replies. The kept bytes must stay at or
    // under the cap and above half of it, so eviction trims rather than empties, and no more than
    // cap / 500 entries may remain.
    const std::size_t cap = 2048 * MemoryMessageRetries::kShards;
    MemoryMessageRetries record(MemoryMessageRetries::Limits{30s, 1 << 20, cap});
    const std::string reply(500, 'x');
    for (int i = 0; i < 2000; ++i) {
        const std::string key = std::to_string(i);
        record.arrive(key, waiter(1, t0));
        record.finish(key, reply, t0, true);
    }
    EXPECT_LE(record.reply_bytes(), cap);
    EXPECT_GT(record.reply_bytes(), cap / 2);
    EXPECT_LE(record.entries(), cap / reply.size());
}

// Eight threads each run 2000 keys of their own, with client ids t * 100000 + i so no two threads
// share one. Each round checks a fresh arrival, that finish returns that thread's own waiter, and
// that a retry reads back the reply, which is the key itself.
TEST(MemoryMessageRetries, ManyThreadsWithTheirOwnMessages) {
    MemoryMessageRetries record;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&record, &wrong, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string key = std::to_string(t) + ":" + std::to_string(i);
                const ClientId client = static_cast<ClientId>(t * 100000 + i);
                if (record.arrive(key, waiter(client, t0)).state != MessageState::fresh) ++wrong;
                Completion done = record.finish(key, key, t0 + 1s, true);
                if (!done.waiter || done.waiter->client != client) ++wrong;
                if (record.arrive(key, waiter(client, t0 + 2s)).reply != key) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace gw
