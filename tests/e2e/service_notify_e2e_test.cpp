// The headless gateway under a service manager: a datagram socket of the
// test's own stands in for systemd's NOTIFY_SOCKET.
#include "e2e/e2e_fixture.h"

#include "support/child_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <regex>

namespace gw::test {
namespace {

class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path) : path_(path.string()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && path_.size() < sizeof address.sun_path &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }
    const std::string& path() const { return path_; }

    // The next message; empty when none comes before the limit, which only
    // ends a test that would otherwise hang.
    std::string next() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // Reads messages until one holds `text`; false when they stop coming.
    bool until(const std::string& text, std::string* message = nullptr) {
        for (;;) {
            std::string m = next();
            if (m.empty()) return false;
            seen_.push_back(m);
            if (m.find(text) != std::string::npos) {
                if (message) *message = m;
                return true;
            }
        }
    }
    const std::vector<std::string>& seen() const { return seen_; }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::vector<std::string> seen_;
};

std::string joined(const std::vector<std::string>& messages) {
    std::string all;
    for (const std::string& m : messages) all += "[" + m + "]";
    return all;
}

TEST(ServiceNotify, ReadyOnceListeningThenWatchdogReloadingAndStopping) {
    TempDir home;
    write_config(home.path(), {{"Token", kToken}});
    NotifySocket manager(home.path() / "notify");
    ASSERT_TRUE(manager.bound()) << manager.path();
    ChildOptions options;
    options.environment["NOTIFY_SOCKET"] = manager.path();
    // A ping every 100 ms or so: a quarter of the period.
    options.environment["WATCHDOG_USEC"] = "400000";
    options.environment["WATCHDOG_PID"] = std::nullopt;
    ChildProcess gateway({GATEWAY_BINARY, "--headless", "--home", home.path().string(), "--port", "0",
                          "--api-base", "http://127.0.0.1:9", "--log", (home.path() / "gateway.log").string()},
                         options);

    std::string ready;
    ASSERT_TRUE(manager.until("READY=1", &ready)) << joined(manager.seen()) << gateway.err();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ready, m, std::regex("STATUS=listening on port ([0-9]+)"))) << ready;
    // Ready means the port answers.
    const int port = std::stoi(m[1]);
    EXPECT_TRUE(is_gateway_response(http_exchange(port, verification_request(kToken, "ready")).response, "ready"));

    for (int ping = 0; ping < 2; ++ping)
        ASSERT_TRUE(manager.until("WATCHDOG=1")) << joined(manager.seen());

    // SIGHUP reopens the log: the manager is told of the reload and of its end.
    gateway.signal(SIGHUP);
    std::string message;
    ASSERT_TRUE(manager.until("RELOADING=1", &message)) << joined(manager.seen());
    ASSERT_TRUE(manager.until("READY=1", &message)) << joined(manager.seen());
    EXPECT_EQ(message, "READY=1");

    EXPECT_EQ(exit_code(gateway.stop(SIGTERM)), 0) << gateway.err();
    EXPECT_TRUE(manager.until("STOPPING=1")) << joined(manager.seen());
}

} // namespace
} // namespace gw::test
