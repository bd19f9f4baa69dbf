// One access token for several gateways: who fetches, who waits, who takes
// the stored token, and what each logs. The gateways here are stores of
// their own on one Redis, in one process.
#include "shared_store/shared_token.h"

#include "common/settings.h"
#include "platform/access_token.h"
#include "shared_store/shared_state.h"
#include "shared_store/store_fixture.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// Each test runs several gateways, each a separate SharedStore on one Redis, against a mock token
// endpoint whose answers the fixture can hold back or turn into a failure.
class SharedTokenTest : public StoreTest {
protected:
    // The handler numbers each token fetch, so the first answer is T1 and the third is T3; tests
    // tell fetched tokens apart by that number.
    void SetUp() override {
        StoreTest::SetUp();
        // A skipped base setup leaves no Redis to use, so the rest of the setup is not run.
        if (IsSkipped()) return;
        platform_.set_handler([this](const MockRequest& request) {
            // Only token requests count as fetches; any other path gets a 404 and leaves fetches_
            // unchanged.
            if (!request.target().starts_with("/cgi-bin/token?")) return http_reply("404 Not Found", "");
            // The count rises before the gate wait, so a test can see a fetch begun while its
            // answer is still held back.
            const int n = ++fetches_;
            {
                std::unique_lock lock(gate_mutex_);
                // The 10s bound keeps a test that never opens the gate from hanging its handler
                // forever.
                gate_.wait_for(lock, 10s, [this] { return !gate_closed_; });
            }
            // With fail_ set, the reply is an error body rather than a token, and the fetch counts
            // all the same.
            if (fail_) return http_reply("200 OK", R"({"errcode":40001,"errmsg":"invalid credential"})");
            return http_reply("200 OK", R"({"access_token":"T)" + std::to_string(n) + R"(","expires_in":7200})");
        });
        write_setting(core(), SettingKey::app_id, "wxSHARED");
        write_setting(core(), SettingKey::app_secret, "secret");
        // A known earlier token, so a test can see that a failed refresh leaves it in place.
        write_setting(core(), SettingKey::access_token, "BEFORE");
        times_.period = 60s;
        // With a 60s period and a 10s margin, a stored token older than 50s is fetched again, as
        // the age cases below check.
        times_.margin = 10s;
        times_.lock = 3s;
        times_.poll = 20ms;
        // A short failed_hold lets the test after a failed fetch wait for the hold to end within a
        // test's time.
        times_.failed_hold = 500ms;
    }

    void TearDown() override {
        // Opened first, so no handler still waiting at the gate holds up the teardown of the
        // fixture.
        open_gate();
        StoreTest::TearDown();
    }

    // While the gate is closed a token request stays unanswered: its
    // gateway holds the lock meanwhile.
    void close_gate() {
        // The flag is only read and written under gate_mutex_, the same mutex the handler's wait
        // holds.
        std::lock_guard lock(gate_mutex_);
        gate_closed_ = true;
    }
    void open_gate() {
        {
            std::lock_guard lock(gate_mutex_);
            gate_closed_ = false;
        }
        // Notified after the flag is cleared; the wait's predicate also catches a change made
        // before it started waiting.
        gate_.notify_all();
    }
    // Reads of keys that were there; while no token is stored, each is a
    // gateway finding the lock taken.
    long long lock_found() { return redis_counter("stats", "keyspace_hits:"); }

    // Each call makes a fresh, started store with default options, standing for one more gateway.
    std::shared_ptr<SharedStore> gateway() {
        auto store = std::make_shared<SharedStore>(core(), *parse_redis_url(redis_->url()));
        EXPECT_TRUE(store->start());
        return store;
    }
    // Redis's own clock, so record ages compare with the time the stores wrote; TIME gives seconds
    // and microseconds, so 12 s and 345678 µs become 12345 ms.
    long long redis_now_ms() {
        auto time = redis({"TIME"});
        return std::stoll(time->items[0].text) * 1000 + std::stoll(time->items[1].text) / 1000;
    }
    // The record holds "<milliseconds> <token>", as the first test checks.
    std::string stored() { return redis({"GET", "wxSHARED:access_token"})->as_text(); }

    std::atomic<int> fetches_{0};
    std::mutex gate_mutex_;
    std::condition_variable gate_;
    bool gate_closed_ = false;
    std::atomic<bool> fail_{false};
    SharedTokenTimes times_;
};

// These prefixes tell a startup fetch, a timer fetch and a token taken from Redis apart in the
// log.
const std::string kFetched = "access_token成功：";
const std::string kTimerFetched = "access_token刷新成功：";
const std::string kTaken = "access_token取自共享存储：";

TEST_F(SharedTokenTest, OneFetchesAndTheOthersTakeItsToken) {
    auto first = gateway();
    refresh_shared_access_token(core(), *first, startup_wording(), times_);
    EXPECT_EQ(fetches_, 1);
    // A log entry starts after "]\r\n" and ends with "\r\n\r\n", so the count matches whole lines
    // only.
    EXPECT_EQ(log_count("]\r\n" + kFetched + "T1\r\n\r\n"), 1) << log();
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "T1");
    // Stored with the time the fetch began, and the lock is free again.
    const std::string record = stored();
    ASSERT_NE(record.find(' '), std::string::npos) << record;
    EXPECT_EQ(record.substr(record.find(' ')), " T1");
    // The record's time must lie within 5 s before Redis's clock.
    EXPECT_LE(redis_now_ms() - std::stoll(record), 5000);
    EXPECT_TRUE(redis({"GET", "wxSHARED:access_token:lock"})->is_nil());
    EXPECT_GT(redis({"PTTL", "wxSHARED:access_token"})->integer, 0) << "the record expires";

    // A stale local value shows that taking the shared token overwrites it.
    write_setting(core(), SettingKey::access_token, "STALE");
    auto second = gateway();
    refresh_shared_access_token(core(), *second, timer_wording(), times_);
    // Both gateways find a fresh record, so neither fetches and each logs a taken line.
    refresh_shared_access_token(core(), *first, timer_wording(), times_);
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "T1") << "every gateway writes the shared token";
    EXPECT_EQ(log_count("]\r\n" + kTaken + "T1\r\n\r\n"), 2) << log();
    EXPECT_EQ(log_count(kTimerFetched), 0);
}

TEST_F(SharedTokenTest, ATakenTokenThatCannotBeStoredIsSaidSoAfterItsLine) {
    auto first = gateway();
    refresh_shared_access_token(core(), *first, startup_wording(), times_);
    write_setting(core(), SettingKey::access_token, "STALE");
    const std::string full = std::generic_category().message(ENOSPC);
    // Settings writes now fail with the ENOSPC message, which the expected line quotes.
    refuse_writes(full);
    auto second = gateway();
    refresh_shared_access_token(core(), *second, timer_wording(), times_);
    EXPECT_EQ(fetches_, 1);
    const std::string taken = "]\r\n" + kTaken + "T1\r\n\r\n";
    const std::string not_stored = "]\r\n配置.ini保存失败：access_token未能写入（" + full + "），文件中仍是之前的值\r\n\r\n";
    const std::string all = log();
    ASSERT_EQ(log_count(taken), 1) << all;
    ASSERT_EQ(log_count(not_stored), 1) << all;
    // The failed write is reported after the taken line, not before it.
    EXPECT_LT(all.find(taken), all.find(not_stored)) << all;
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "STALE");

    // Stored at the next refresh, once the disk takes it again.
    refuse_writes("");
    refresh_shared_access_token(core(), *second, timer_wording(), times_);
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "T1");
    EXPECT_EQ(log_count(not_stored), 1) << log();
}

TEST_F(SharedTokenTest, ATokenNearTheEndOfItsPeriodIsFetchedAgain) {
    auto store = gateway();
    struct Case {
        long long age_ms;
        bool fetch;
    } cases[] = {{1000, false}, {49000, false}, {51000, true}, {60000, true}, {3600000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age_ms);
        const int before = fetches_;
        // Each case rewrites the record with a Redis time age_ms in the past, before the refresh
        // reads it.
        redis({"SET", "wxSHARED:access_token", std::to_string(redis_now_ms() - c.age_ms) + " AGED"});
        refresh_shared_access_token(core(), *store, timer_wording(), times_);
        EXPECT_EQ(fetches_ - before, c.fetch ? 1 : 0);
        EXPECT_EQ(read_setting(core(), SettingKey::access_token), c.fetch ? "T" + std::to_string(fetches_.load()) : "AGED");
    }
    // A record that is not ours to read is fetched over, not taken.
    redis({"SET", "wxSHARED:access_token", "garbage"});
    refresh_shared_access_token(core(), *store, timer_wording(), times_);
    // A record without a readable time is replaced by a fresh fetch, named after the count of
    // fetches so far.
    EXPECT_EQ(stored().substr(stored().find(' ')), " T" + std::to_string(fetches_.load()));
}

TEST_F(SharedTokenTest, AGatewayThatFindsTheLockTakenWaitsForTheResult) {
    // The lock is held by a name no store here uses, and lives longer than the whole test.
    redis({"SET", "wxSHARED:access_token:lock", "other-gateway", "PX", "10000"});
    auto store = gateway();
    const long long before = lock_found();
    std::thread other([&] {
        // The other gateway's fetch ends once this one has found it fetching.
        EXPECT_TRUE(eventually([&] { return lock_found() > before; }));
        // The record is written before the lock is freed, so the waiter finds the token once the
        // lock is gone.
        redis({"SET", "wxSHARED:access_token", std::to_string(redis_now_ms()) + " FROM_OTHER"});
        redis({"DEL", "wxSHARED:access_token:lock"});
    });
    refresh_shared_access_token(core(), *store, startup_wording(), times_);
    other.join();
    EXPECT_EQ(fetches_, 0);
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "FROM_OTHER");
    EXPECT_EQ(log_count(kTaken + "FROM_OTHER"), 1) << log();
}

TEST_F(SharedTokenTest, ALockWhoseHolderVanishedRunsOutAndTheWaiterFetches) {
    // The lock lapses after 400 ms; the waiter, polling every 20 ms, then takes it and fetches.
    redis({"SET", "wxSHARED:access_token:lock", "gone-gateway", "PX", "400"});
    auto store = gateway();
    refresh_shared_access_token(core(), *store, startup_wording(), times_);
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(log_count(kFetched + "T1"), 1) << log();
}

TEST_F(SharedTokenTest, ConcurrentRefreshesMakeOneRequest) {
    // With the gate closed, the first gateway's fetch stays open and it holds the lock, so the
    // others must find the lock taken.
    close_gate();
    std::vector<std::shared_ptr<SharedStore>> gateways{gateway(), gateway(), gateway()};
    const long long before = lock_found();
    std::vector<std::thread> threads;
    for (auto& g : gateways) threads.emplace_back([&] { refresh_shared_access_token(core(), *g, startup_wording(), times_); });
    // One fetches; the fetch ends once the lock has been found taken twice.
    EXPECT_TRUE(eventually([&] { return fetches_ == 1 && lock_found() >= before + 2; }));
    open_gate();
    for (auto& t : threads) t.join();
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(log_count(kFetched + "T1"), 1) << log();
    EXPECT_EQ(log_count(kTaken + "T1"), 2) << log();
}

TEST_F(SharedTokenTest, AFailedFetchIsNotRepeatedByTheWaitersAtOnce) {
    fail_ = true;
    close_gate();
    auto fetcher = gateway();
    auto waiter = gateway();
    std::thread first([&] { refresh_shared_access_token(core(), *fetcher, startup_wording(), times_); });
    // The fetch has begun, so the fetcher holds the lock before the waiter starts.
    EXPECT_TRUE(eventually([&] { return fetches_ == 1; }));
    const long long before = lock_found();
    std::thread second([&] { refresh_shared_access_token(core(), *waiter, startup_wording(), times_); });
    EXPECT_TRUE(eventually([&] { return lock_found() > before; })) << "the second gateway waits";
    open_gate();
    first.join();
    second.join();
    // The waiter does not fetch after the failure, since the lock stays on for the failed hold.
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(log_count("access_token更新失败：AppSecret错误"), 1) << log();
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "BEFORE");
    // A failed fetch stores no record.
    EXPECT_EQ(redis({"GET", "wxSHARED:access_token"})->kind, RedisValue::Kind::nil);

    // Once the hold runs out, the next refresh asks again.
    EXPECT_TRUE(eventually([&] { return redis({"EXISTS", "wxSHARED:access_token:lock"})->integer == 0; }));
    fail_ = false;
    refresh_shared_access_token(core(), *waiter, timer_wording(), times_);
    EXPECT_EQ(fetches_, 2);
    EXPECT_EQ(log_count(kTimerFetched + "T2"), 1) << log();
}

TEST_F(SharedTokenTest, WithoutRedisEachGatewayFetches) {
    auto store = gateway();
    // With Redis gone, each refresh fetches on its own and logs it as a plain fetch.
    redis_->stop();
    refresh_shared_access_token(core(), *store, startup_wording(), times_);
    refresh_shared_access_token(core(), *store, timer_wording(), times_);
    EXPECT_EQ(fetches_, 2);
    EXPECT_EQ(log_count(kFetched + "T1"), 1) << log();
    EXPECT_EQ(log_count(kTimerFetched + "T2"), 1) << log();
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "T2");
}

TEST_F(SharedTokenTest, ACoreSharingTheStoreRoutesEveryRefreshThroughIt) {
    // Two gateways' cores sharing one Redis, as two gateways of one account.
    {
        // Each core routes its refreshes through its own store once share_state_through has
        // attached it.
        auto first = new_core();
        ASSERT_NE(share_state_through(**first, redis_->url()), nullptr);
        refresh_access_token(**first, startup_wording());
        auto second = new_core();
        ASSERT_NE(share_state_through(**second, redis_->url()), nullptr);
        refresh_access_token(**second, startup_wording());
    }
    // The cores are gone by here; the second took the first's token.
    EXPECT_EQ(fetches_, 1);
    EXPECT_EQ(log_count(kTaken + "T1"), 1) << log();
    // Without the store, the refresh is the plain one again.
    refresh_access_token(core(), timer_wording());
    EXPECT_EQ(fetches_, 2);
}

} // namespace
} // namespace gw::test
