// The real gateway under load and faults: many idle connections, a low
// handle limit, requests framed as simple clients send them, half-closed
// peers and a flood of text messages.
#include "e2e/e2e_fixture.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Connections opened and kept by the test, closed when it ends.
class Peers {
public:
    ~Peers() {
        for (int fd : fds_) ::close(fd);
    }
    // A connection that sends `bytes` and then stays; false when none could be made.
    bool open(int port, const std::string& bytes) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))) {
            ::close(fd);
            return false;
        }
        fds_.push_back(fd);
        return true;
    }
    // How many the gateway has closed by now, answered or not; what they
    // were sent is read and dropped.
    int closed() const {
        int n = 0;
        for (int fd : fds_) {
            char buf[4096];
            ssize_t got;
            while ((got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
            }
            if (got == 0) ++n;
        }
        return n;
    }

private:
    std::vector<int> fds_;
};

// Raises this process's own soft limit on open files to the hard limit;
// the limit now in force.
rlim_t raise_own_handle_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// Seconds of CPU the process has used (user and system).
double cpu_seconds_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends with the last ')'.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long resident_kib_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class PortFaultsE2E : public GatewayTest {
protected:
    void start_limited(long handle_limit) {
        gateway_ = std::make_unique<GatewayProcess>(GATEWAY_BINARY, home_.path(), std::vector<std::string>{},
                                                    handle_limit);
        ASSERT_NE(gateway_->port(), 0) << "gateway did not start";
    }
    // A verification must be answered in full within `within`.
    void expect_verification_answered(std::chrono::milliseconds within) {
        const auto start = std::chrono::steady_clock::now();
        auto ex = http_exchange(gateway_->port(), verification_request(kToken, "still-here"), within);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(ex.closed);
        EXPECT_TRUE(is_gateway_response(ex.response, "still-here"));
        EXPECT_LT(took, within);
    }
};

TEST_F(PortFaultsE2E, TenThousandIdleConnectionsLeaveRoomForTheVerification) {
    constexpr int kIdle = 10000;
    if (raise_own_handle_limit() < static_cast<rlim_t>(kIdle + 256))
        GTEST_SKIP() << "the hard limit on open files is below " << kIdle + 256 << " here";
    write_config(home_.path(), {{"Token", kToken}});
    start();
    Peers idle;
    for (int i = 0; i < kIdle; ++i)
        ASSERT_TRUE(idle.open(gateway_->port(), i % 2 ? "GET /?signature=" : "")) << "connection " << i;
    expect_verification_answered(1s);
    EXPECT_EQ(idle.closed(), 0) << "below the cap nobody is turned away";
    const long rss_kib = resident_kib_of(gateway_->pid());
    RecordProperty("gateway_rss_kib_with_10000_idle", std::to_string(rss_kib));
    if (!kSanitized) {
        EXPECT_LT(rss_kib, 300 * 1024);
    }
}

TEST_F(PortFaultsE2E, AtItsHandleLimitTheGatewayStillAnswersAndDoesNotSpin) {
    constexpr long kLimit = 128;
    constexpr int kIdle = 3 * kLimit;
    raise_own_handle_limit();
    write_config(home_.path(), {{"Token", kToken}});
    start_limited(kLimit);
    Peers idle;
    for (int i = 0; i < kIdle; ++i) ASSERT_TRUE(idle.open(gateway_->port(), "GET / HTTP/1.1\r\n")) << i;
    expect_verification_answered(2s);
    // The oldest idle peers made room; the youngest are still there.
    EXPECT_GE(idle.closed(), kIdle - static_cast<int>(kLimit));
    EXPECT_LT(idle.closed(), kIdle);

    const double before = cpu_seconds_of(gateway_->pid());
    std::this_thread::sleep_for(1s);
    EXPECT_LT(cpu_seconds_of(gateway_->pid()) - before, 0.2) << "the gateway spins at its limit";
    expect_verification_answered(2s);
}

// Requests framed as simple clients send them.
TEST_F(PortFaultsE2E, FramingAsSimpleClientsSendIt) {
    write_config(home_.path(), {{"Token", kToken}, {"回复内容", "欢迎"}});
    install_plugins(home_.path(), {{GATEWAY_SAMPLE_PLUGIN, "测试.dll"}});
    start();
    const int port = gateway_->port();

    // A follow event without Content-Length: its body came with its head.
    const std::string follow = "POST /wx?" + signed_query(kToken) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                               event_xml("subscribe", "oFAN");
    auto ex = http_exchange(port, follow);
    EXPECT_TRUE(ex.closed);
    EXPECT_NE(body_of(ex.response).find("<Content><![CDATA[欢迎]]></Content>"), std::string::npos) << ex.response;
    EXPECT_TRUE(gateway_->wait_for_log("收到关注事件：oFAN"));

    // A verification whose lines end in a bare LF.
    const std::string bare = "GET /wx?signature=" + platform_signature(kToken, "1514160000", "1234567890") +
                             "&echostr=bare-lf&timestamp=1514160000&nonce=1234567890 HTTP/1.1\nHost: 127.0.0.1\n\n";
    ex = http_exchange(port, bare, 5s);
    EXPECT_TRUE(ex.closed);
    EXPECT_TRUE(is_gateway_response(ex.response, "bare-lf"));

    // A text message whose sender shuts its side once it has sent.
    ex = http_exchange(port, {message_request(kToken, text_message_xml("你好", "oHALF"))}, 5s, 0ms, true);
    EXPECT_TRUE(ex.closed);
    EXPECT_NE(body_of(ex.response).find("<ArticleCount>8</ArticleCount>"), std::string::npos) << ex.response;
}

TEST_F(PortFaultsE2E, ATurnedAwayTextMessageIsLoggedWithItsSender) {
    constexpr int kBound = 256;  // the workers that may run at once
    raise_own_handle_limit();
    TempDir hold_dir;
    const auto hold = hold_dir / "hold";
    write_file(hold, "");
    ::setenv("GATEWAY_TEST_HOLD", hold.c_str(), 1);
    write_config(home_.path(), {{"Token", kToken}});
    install_plugins(home_.path(), {{test_plugin("held"), "held.dll"}});
    start();
    ::unsetenv("GATEWAY_TEST_HOLD");

    Peers held;
    for (int i = 0; i < kBound; ++i)
        ASSERT_TRUE(held.open(gateway_->port(), message_request(kToken, text_message_xml("m", "oHELD" + std::to_string(i)))));
    ASSERT_TRUE(gateway_->wait_for_log("收到文本消息：", kBound, 20s));
    auto ex = http_exchange(gateway_->port(), message_request(kToken, text_message_xml("one too many", "oLATE")), 5s);
    EXPECT_TRUE(ex.closed);
    EXPECT_TRUE(is_gateway_response(ex.response, ""));
    EXPECT_TRUE(gateway_->wait_for_log("]\r\n拒收文本消息：oLATE，正在处理的文本消息已达上限256条\r\n\r\n"));

    std::filesystem::remove(hold);
    EXPECT_TRUE(gateway_->wait_for_log("回复文文消息：", kBound, 30s));
    auto until = std::chrono::steady_clock::now() + 10s;
    while (held.closed() < kBound && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(held.closed(), kBound) << "every held message is answered in the end";
}

} // namespace
} // namespace gw::test
