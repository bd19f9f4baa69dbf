// The callback port over loopback: framing, limits, eviction, the handle
// limit and the any-thread link.
#include "server/callback_port.h"

#include "support/eventually.h"
#include "support/raw_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace gw {
namespace {

using namespace std::chrono_literals;

const std::string kPost = "POST /x HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world";
const std::string kUnfinished = "GET / HTTP/1.1\r\n";

using test::eventually;

class PortTest : public testing::Test {
protected:
    void SetUp() override {
        port_ = std::make_unique<CallbackPort>();
        port_->on_data_arrived([this](ClientId client, const std::string& bytes) {
            std::function<void(ClientId, const std::string&)> react;
            {
                std::lock_guard lock(mutex_);
                events_.push_back(bytes);
                react = on_event_;
            }
            if (react) react(client, bytes);
        });
    }
    void listen(const CallbackPort::Limits& limits = {}) {
        port_->set_limits(limits);
        ListenError error;
        ASSERT_TRUE(port_->listen("127.0.0.1", 0, &error)) << error.detail;
        ASSERT_NE(port_->port(), 0);
    }
    std::future<test::Exchange> client(std::vector<std::string> pieces, std::chrono::milliseconds wait = 5s,
                                       std::chrono::milliseconds pause = 0ms, bool half_close = false) {
        int port = port_->port();
        return std::async(std::launch::async,
                          [=] { return test::http_exchange(port, pieces, wait, pause, half_close); });
    }
    void react(std::function<void(ClientId, const std::string&)> f) {
        std::lock_guard lock(mutex_);
        on_event_ = std::move(f);
    }
    // Answers each request with its own bytes and closes.
    void echo_and_close() {
        auto link = port_->link();
        react([link](ClientId client, const std::string& bytes) {
            link->send(client, "echo:" + bytes);
            link->disconnect(client);
        });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool wait_open(size_t n) {
        return eventually([&] { return port_->open_connections() == n; });
    }

    std::unique_ptr<CallbackPort> port_;
    std::mutex mutex_;
    std::vector<std::string> events_;
    std::function<void(ClientId, const std::string&)> on_event_;
};

TEST_F(PortTest, RequestInPiecesArrivesAsOneEvent) {
    listen();
    echo_and_close();
    auto ex = client({kPost.substr(0, 10), kPost.substr(10, 30), kPost.substr(40)}, 5s, 100ms).get();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], kPost);
    EXPECT_TRUE(ex.closed);
    EXPECT_EQ(ex.response, "echo:" + kPost);
}

TEST_F(PortTest, AConnectionCarriesOneRequest) {
    // Nobody answers: the deadline closes the connection once the later
    // bytes have long been read.
    CallbackPort::Limits limits;
    limits.response_timeout = 500ms;
    listen(limits);
    const std::string get = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
    // Whatever follows the first request, at once or later, is dropped.
    auto ex = client({kPost + get, get + get}, 5s, 50ms).get();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], kPost);
    EXPECT_TRUE(ex.closed);
}

TEST_F(PortTest, HeadWithoutLengthComesWithTheBytesThatArrivedWithIt) {
    listen();
    echo_and_close();
    const std::string post = "POST /x HTTP/1.1\r\nHost: h\r\n\r\n<xml>follow</xml>";
    auto ex = client({post}).get();
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0], post);
    EXPECT_EQ(ex.response, "echo:" + post);
    const std::string bare = "GET /?echostr=1 HTTP/1.1\nHost: h\n\n";
    ex = client({bare}).get();
    EXPECT_EQ(ex.response, "echo:" + bare);
}

TEST_F(PortTest, HalfClosedConnectionGetsItsLateAnswer) {
    listen();
    auto link = port_->link();
    std::vector<std::thread> later;
    // The answer comes from another thread after the handler has returned;
    // that the peer's end keeps a delivered connection open is the
    // connection table's rule, tested there without timing.
    react([&](ClientId client, const std::string&) {
        later.emplace_back([link, client] {
            link->send(client, "late answer");
            link->disconnect(client);
        });
    });
    auto ex = client({kPost}, 5s, 0ms, /*half_close=*/true).get();
    for (auto& t : later) t.join();
    EXPECT_TRUE(ex.closed);
    EXPECT_EQ(ex.response, "late answer");
}

TEST_F(PortTest, HalfClosedBeforeTheRequestIsWholeIsClosed) {
    listen();
    auto ex = client({"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"}, 3s, 0ms, true).get();
    EXPECT_TRUE(ex.closed);
    EXPECT_EQ(ex.response, "");
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(wait_open(0));
}

TEST_F(PortTest, BufferedBytesAreBoundedAcrossConnections) {
    CallbackPort::Limits limits;
    limits.max_buffered = 1000;
    listen(limits);
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
    // The first connection holds 700 bytes of an unfinished request.
    auto holder = client({head + std::string(700 - head.size(), 'a')}, 1500ms);
    ASSERT_TRUE(eventually([&] { return port_->buffered_bytes() == 700; }));
    // A second one pushing the total past the bound is closed.
    auto pusher = client({head + std::string(400, 'b')}, 3s).get();
    EXPECT_TRUE(pusher.closed);
    EXPECT_EQ(pusher.response, "");
    auto held = holder.get();
    EXPECT_FALSE(held.closed) << "the first connection keeps its place";
    EXPECT_TRUE(events().empty());
}

TEST_F(PortTest, HandlerExceptionDoesNotReachTheLoop) {
    listen();
    react([](ClientId, const std::string&) { throw std::runtime_error("handler failed"); });
    auto first = client({kPost}, 300ms).get();
    EXPECT_EQ(first.response, "");
    echo_and_close();
    auto second = client({kPost}).get();
    EXPECT_EQ(second.response, "echo:" + kPost);
}

TEST_F(PortTest, OversizedRequestsAreClosedWithoutAnEvent) {
    CallbackPort::Limits limits;
    limits.framing.max_head = 1024;
    limits.framing.max_body = 2048;
    listen(limits);
    const std::string cases[] = {
        std::string(2000, 'a'),                                          // no blank line within the limit
        "POST / HTTP/1.1\r\nContent-Length: 4096\r\n\r\n",               // body over the limit
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",                 // unreadable length
        "POST / HTTP/1.1\r\n\r\n" + std::string(3000, 'c'),              // bytes without a length over the limit
    };
    for (const auto& request : cases) {
        auto ex = client({request}, 3s).get();
        EXPECT_TRUE(ex.closed) << request.substr(0, 60);
        EXPECT_EQ(ex.response, "");
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(wait_open(0));
}

TEST_F(PortTest, ConnectionWithoutResponseIsClosedAfterTheTimeout) {
    CallbackPort::Limits limits;
    limits.response_timeout = 300ms;
    listen(limits);
    // A complete request nobody answers, and an incomplete one.
    for (const std::string& request : {kPost, kUnfinished}) {
        auto ex = client({request}, 5s).get();
        EXPECT_TRUE(ex.closed);
        EXPECT_EQ(ex.response, "");
    }
    EXPECT_TRUE(wait_open(0));
}

// At the cap the oldest connection still waiting for its request makes
// room: idle peers can never keep the platform out.
TEST_F(PortTest, AtTheCapTheOldestWaitingConnectionMakesRoom) {
    CallbackPort::Limits limits;
    limits.max_connections = 3;
    listen(limits);
    auto link = port_->link();
    // The first connection has delivered its request and waits for an answer.
    std::promise<ClientId> answered_later;
    react([&](ClientId client, const std::string&) { answered_later.set_value(client); });
    auto delivered = client({kPost}, 5s);
    const ClientId waiting_for_answer = answered_later.get_future().get();
    auto oldest_idle = client({kUnfinished}, 5s);
    ASSERT_TRUE(wait_open(2));
    auto younger_idle = client({kUnfinished}, 1500ms);
    ASSERT_TRUE(wait_open(3));

    echo_and_close();
    auto newcomer = client({kPost}, 3s).get();
    EXPECT_EQ(newcomer.response, "echo:" + kPost);
    auto evicted = oldest_idle.get();
    EXPECT_TRUE(evicted.closed);
    EXPECT_EQ(evicted.response, "");
    EXPECT_FALSE(younger_idle.get().closed);
    EXPECT_EQ(port_->evicted_connections(), 1u);

    link->send(waiting_for_answer, "answer");
    link->disconnect(waiting_for_answer);
    EXPECT_EQ(delivered.get().response, "answer") << "a connection awaiting its answer is kept";
}

TEST_F(PortTest, WorkersSendAndDisconnectFromTheirOwnThreads) {
    listen();
    constexpr int kClients = 8;
    std::mutex workers_mutex;
    std::vector<std::thread> workers;
    // The workers answer together once every request is in, so that their
    // calls cross on the link.
    std::promise<void> all_in;
    std::shared_future<void> go = all_in.get_future().share();
    auto link = port_->link();
    react([&](ClientId client, const std::string& bytes) {
        std::lock_guard lock(workers_mutex);
        workers.emplace_back([link, client, bytes, go] {
            go.wait();
            link->send(client, "part1|");
            link->send(client, bytes.substr(bytes.find("\r\n\r\n") + 4));
            link->disconnect(client);
            link->send(client, "after close");  // the client is gone: nothing happens
        });
        if (workers.size() == kClients) all_in.set_value();
    });
    std::vector<std::future<test::Exchange>> clients;
    for (int i = 0; i < kClients; ++i) {
        std::string body = "client" + std::to_string(i);
        clients.push_back(
            client({"POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}));
    }
    for (int i = 0; i < kClients; ++i) {
        auto ex = clients[i].get();
        EXPECT_TRUE(ex.closed);
        EXPECT_EQ(ex.response, "part1|client" + std::to_string(i));
    }
    std::lock_guard lock(workers_mutex);
    if (workers.size() < kClients) all_in.set_value();  // a request went missing: let the workers end
    for (auto& w : workers) w.join();
}

TEST_F(PortTest, LinkOutlivesThePort) {
    listen();
    std::promise<ClientId> seen;
    react([&](ClientId client, const std::string&) { seen.set_value(client); });
    auto pending = client({kPost}, 3s);
    const ClientId id = seen.get_future().get();
    auto link = port_->link();
    port_.reset();  // drops its connections
    link->send(id, "late");
    link->disconnect(id);
    auto ex = pending.get();
    EXPECT_TRUE(ex.closed);
    EXPECT_EQ(ex.response, "");
}

// A repeated task runs on the I/O thread, the one requests are handed
// over on, again and again.
TEST_F(PortTest, RepeatedTaskRunsOnTheIoThread) {
    listen();
    std::mutex mutex;
    std::vector<std::thread::id> runs;
    port_->repeat(1ms, [&] {
        std::lock_guard lock(mutex);
        runs.push_back(std::this_thread::get_id());
    });
    std::thread::id handler_thread;
    react([&](ClientId, const std::string&) {
        std::lock_guard lock(mutex);
        handler_thread = std::this_thread::get_id();
    });
    client({kPost}, 200ms).get();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return runs.size() >= 3;
    }));
    port_.reset();  // ends the task with the thread
    std::lock_guard lock(mutex);
    EXPECT_NE(handler_thread, std::thread::id());
    for (std::thread::id id : runs) EXPECT_EQ(id, handler_thread);
}

TEST(PortListen, PortInUseIsReported) {
    CallbackPort first;
    ASSERT_TRUE(first.listen("127.0.0.1", 0));
    CallbackPort second;
    ListenError error;
    EXPECT_FALSE(second.listen("127.0.0.1", first.port(), &error));
    EXPECT_EQ(error.kind, ListenFailure::in_use);
    EXPECT_FALSE(error.detail.empty());
}

// --- the process's handle limit ---------------------------------------------

int connect_to(int fd, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

// Lowers the soft limit so that exactly `spare` more handles can be opened,
// and puts the old limit back at the end.
class LoweredHandleLimit {
public:
    explicit LoweredHandleLimit(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // Fill the holes below the highest handle in use, so that the next
        // handles are numbered one after another from there.
        int highest = 0;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
            ::closedir(dir);
        }
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            if (fd > highest) {
                ::close(fd);
                next_ = fd;
                break;
            }
            fillers_.push_back(fd);
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(next_ + spare);
        ok_ = next_ > 0 && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~LoweredHandleLimit() {
        ::setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : fillers_) ::close(fd);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    std::vector<int> fillers_;
    int next_ = 0;
    bool ok_ = false;
};

TEST_F(PortTest, AtTheHandleLimitTheOldestWaitingConnectionMakesRoom) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime opens handles for its own checks; in a process at its limit it "
                    "finds none and reports false errors (the gateway e2e test covers the limit there)";
#endif
    CallbackPort::Limits limits;
    limits.reserved_handles = 0;  // let the connections run into the limit itself
    listen(limits);
    // Noted here, answered once the limit is back.
    std::atomic<ClientId> platform_id{0};
    react([&](ClientId client, const std::string&) { platform_id = client; });
    constexpr int kRoom = 4;
    // Every client socket is made before the limit is lowered: afterwards
    // the test itself could open none.
    std::vector<int> idle(kRoom + 1);
    for (int& fd : idle) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int platform = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    char buf[512];
    {
        LoweredHandleLimit limit(kRoom);
        ASSERT_TRUE(limit.ok());
        for (int i = 0; i < kRoom; ++i) {
            ASSERT_EQ(connect_to(idle[i], port_->port()), 0);
            ASSERT_EQ(::send(idle[i], kUnfinished.data(), kUnfinished.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(kUnfinished.size()));
            ASSERT_TRUE(wait_open(static_cast<size_t>(i + 1)));
        }
        // No handle is left: one more idle peer, then the platform.
        ASSERT_EQ(connect_to(idle[kRoom], port_->port()), 0);
        ASSERT_TRUE(eventually([&] { return port_->evicted_connections() == 1; }));
        ASSERT_EQ(connect_to(platform, port_->port()), 0);
        ASSERT_EQ(::send(platform, kPost.data(), kPost.size(), MSG_NOSIGNAL), static_cast<ssize_t>(kPost.size()));
        ASSERT_TRUE(eventually([&] { return platform_id != 0; })) << "the platform's request was not delivered";
        EXPECT_EQ(port_->evicted_connections(), 2u);

        // The two oldest idle peers were closed; the younger ones are kept.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(::recv(idle[i], buf, sizeof buf, 0), 0) << "idle " << i;
        EXPECT_EQ(::recv(idle[2], buf, sizeof buf, MSG_DONTWAIT), -1);
        // That a failed accept never retries at once (no spinning at the
        // limit) is the connection table's next_accept, tested there.
    }
    auto link = port_->link();
    link->send(platform_id, "echo:" + kPost);
    link->disconnect(platform_id);
    std::string response;
    timeval tv{5, 0};
    ::setsockopt(platform, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (ssize_t n; (n = ::recv(platform, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(response, "echo:" + kPost);
    for (int fd : idle) ::close(fd);
    ::close(platform);
}

} // namespace
} // namespace gw
