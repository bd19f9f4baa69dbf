// The connection to the shared Redis: commands, the time-out, and the
// once-only log lines as Redis goes away and comes back.
#include "shared_store/shared_store.h"

#include "shared_store/store_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

const std::string kLost = "共享存储无法连接：";
const std::string kBack = "共享存储已恢复连接：";

std::shared_ptr<SharedStore> store_at(const Core& core, const std::string& url, std::chrono::milliseconds check_every = 100ms) {
    auto address = parse_redis_url(url);
    EXPECT_TRUE(address);
    SharedStore::Options options;
    options.check_every = check_every;
    return std::make_shared<SharedStore>(core, *address, options);
}

using SharedStoreTest = StoreTest;

// Stands on Redis's port while Redis is away: takes each connection and
// drops it at once, counting them, so that a test sees the store's checks
// come and fail.
class DeadEnd {
public:
    explicit DeadEnd(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~DeadEnd() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    DeadEnd(const DeadEnd&) = delete;
    DeadEnd& operator=(const DeadEnd&) = delete;

    bool listening() const { return listening_; }
    int taken() const { return taken_; }

private:
    void serve() {
        while (!stopping_) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            ::close(client);
            ++taken_;
        }
    }

    int fd_;
    bool listening_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> taken_{0};
    std::thread thread_;
};

TEST_F(SharedStoreTest, RunsCommandsAndScripts) {
    auto store = store_at(core(), redis_->url());
    ASSERT_TRUE(store->start());
    EXPECT_EQ(log_count("共享存储已连接：redis://127.0.0.1:" + std::to_string(redis_->port()) + "/0"), 1) << log();

    auto set = store->run({"SET", std::string("k\0ey", 4), std::string("va\r\nlue\0", 8)});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->as_text(), "OK");
    auto get = store->run({"GET", std::string("k\0ey", 4)});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->text, std::string("va\r\nlue\0", 8)) << "bytes go through unchanged";
    EXPECT_TRUE(store->run({"GET", "absent"})->is_nil());

    auto all = store->run_all({{"INCR", "n"}, {"INCR", "n"}, {"LPUSH", "n", "x"}, {"GET", "n"}});
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 4u);
    EXPECT_EQ((*all)[1].integer, 2);
    EXPECT_TRUE((*all)[2].is_error()) << "an error reply is a reply";
    EXPECT_EQ((*all)[3].as_text(), "2");

    // Loaded on first use, known by its digest after that.
    const RedisScript three("return {KEYS[1], ARGV[1], 7}");
    EXPECT_EQ(three.sha1.size(), 40u);
    EXPECT_TRUE(store->run({"EVALSHA", three.sha1, "0"})->is_error());
    auto script = store->eval(three, {"a"}, {"b"});
    ASSERT_TRUE(script);
    ASSERT_EQ(script->items.size(), 3u);
    EXPECT_EQ(script->items[0].text, "a");
    EXPECT_EQ(script->items[2].integer, 7);
    auto known = store->run({"EVALSHA", three.sha1, "1", "c", "d"});
    ASSERT_TRUE(known);
    ASSERT_EQ(known->items.size(), 3u);
    EXPECT_EQ(known->items[0].text, "c");
    // Forgotten (a restarted Redis forgets them all): loaded again.
    store->run({"SCRIPT", "FLUSH"});
    EXPECT_EQ(store->eval(three, {"e"}, {"f"})->items[0].text, "e");
    // A script that fails is no answer, and no outage either.
    EXPECT_FALSE(store->eval(RedisScript("return redis.call('NOSUCH')"), {}, {}));
    EXPECT_TRUE(store->available());
    EXPECT_EQ(log_count(kLost), 0);
}

TEST_F(SharedStoreTest, SaysOnceThatRedisIsGoneAndOnceThatItIsBack) {
    auto store = store_at(core(), redis_->url());
    ASSERT_TRUE(store->start());
    redis_->stop();
    EXPECT_FALSE(store->run({"PING"}));
    EXPECT_FALSE(store->available());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(store->run({"PING"}));
    {
        // The background check tries again and again, and finds nothing.
        DeadEnd dead_end(redis_->port());
        ASSERT_TRUE(dead_end.listening());
        ASSERT_TRUE(eventually([&] { return dead_end.taken() >= 3; }));
    }
    EXPECT_FALSE(store->available());
    EXPECT_EQ(log_count(kLost), 1) << log();
    EXPECT_EQ(log_count(kBack), 0) << log();

    ASSERT_TRUE(redis_->restart());
    ASSERT_TRUE(eventually([&] { return store->available(); }));
    auto pong = store->run({"PING"});
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->as_text(), "PONG");
    // Its checks go on finding Redis there.
    const long long pings = redis_counter("commandstats", "cmdstat_ping:calls=");
    ASSERT_TRUE(eventually([&] { return redis_counter("commandstats", "cmdstat_ping:calls=") >= pings + 3; }));
    EXPECT_EQ(log_count(kLost), 1) << log();
    EXPECT_EQ(log_count(kBack), 1) << log();
    EXPECT_NE(log().find(kBack + "redis://127.0.0.1:"), std::string::npos);

    // A second outage is told again.
    redis_->stop();
    ASSERT_TRUE(eventually([&] { return !store->available(); }));
    EXPECT_EQ(log_count(kLost), 2) << log();
}

TEST_F(SharedStoreTest, ALargeCommandToAStoppedRedisFailsWithoutEndingTheProgram) {
    // Several writes on a socket the peer has reset: the later ones would
    // raise SIGPIPE, whose default ends the process. (The mock platform
    // of the fixture ignores it; the gateway must do so itself.)
    std::signal(SIGPIPE, SIG_DFL);
    auto store = store_at(core(), redis_->url(), 60s);
    ASSERT_TRUE(store->start());
    redis_->stop();
    EXPECT_FALSE(store->run({"SET", "big", std::string(16 << 20, 'x')}));
    EXPECT_FALSE(store->available());
}

TEST_F(SharedStoreTest, AnIdleGatewayNoticesTheOutageItself) {
    auto store = store_at(core(), redis_->url());
    ASSERT_TRUE(store->start());
    redis_->stop();
    // The line follows the change of state, on the store's own thread.
    ASSERT_TRUE(eventually([&] { return !store->available() && log_count(kLost) > 0; })) << log();
    EXPECT_EQ(log_count(kLost), 1) << log();
}

TEST_F(SharedStoreTest, UnreachableAtStartThenFound) {
    const int port = redis_->port();
    redis_->stop();
    auto store = store_at(core(), "redis://127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(store->start());
    EXPECT_FALSE(store->available());
    EXPECT_FALSE(store->run({"PING"}));
    EXPECT_EQ(log_count(kLost + "redis://127.0.0.1:" + std::to_string(port) + "/0，本网关暂且独自工作"), 1) << log();

    ASSERT_TRUE(redis_->restart());
    ASSERT_TRUE(eventually([&] { return store->available(); }));
    EXPECT_TRUE(store->run({"PING"}));
    EXPECT_EQ(log_count(kBack), 1) << log();
}

TEST_F(SharedStoreTest, ARedisThatStopsAnsweringCostsOneTimeOut) {
    auto store = store_at(core(), redis_->url(), 60s);
    ASSERT_TRUE(store->start());
    redis_->pause();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(store->run({"PING"}));
    // Later commands do not wait at all while it is down.
    EXPECT_FALSE(store->run({"PING"}));
    EXPECT_FALSE(store->eval(RedisScript("return 1"), {}, {}));
    // Not a speed check: a hang would sit here for the kernel's TCP time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_FALSE(store->available());
    redis_->resume();
}

TEST(SharedStorePassword, AuthenticatesAndSelectsTheDatabase) {
    if (RedisServer::binary().empty()) GTEST_SKIP() << "redis-server is not installed";
    RedisServer redis({"--requirepass", "pa:ss@word"});
    ASSERT_TRUE(redis.running());
    const std::string at = "127.0.0.1:" + std::to_string(redis.port());
    TempDir home;
    TestCore core(home.path());

    auto wrong = store_at(*core, "redis://:nope@" + at);
    EXPECT_FALSE(wrong->start());
    auto none = store_at(*core, "redis://" + at);
    EXPECT_FALSE(none->start());

    auto in_db2 = store_at(*core, "redis://:pa%3Ass%40word@" + at + "/2");
    ASSERT_TRUE(in_db2->start());
    ASSERT_TRUE(in_db2->run({"SET", "where", "two"}));
    auto in_db0 = store_at(*core, "redis://:pa:ss@word@" + at);
    ASSERT_TRUE(in_db0->start());
    EXPECT_TRUE(in_db0->run({"GET", "where"})->is_nil());
    EXPECT_EQ(in_db2->run({"GET", "where"})->text, "two");
}

} // namespace
} // namespace gw::test
