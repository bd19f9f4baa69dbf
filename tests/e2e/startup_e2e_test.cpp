// The real program as an operator first meets it: the help and version
// texts, a machine without a display, start-up errors and the empty Token.
#include "e2e/e2e_fixture.h"
#include "support/child_process.h"

#include <csignal>
#include <fstream>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Nothing listens on port 1: a token refresh fails at once.
const std::string kNoPlatform = "http://127.0.0.1:1";

// A listening socket on every address, standing in for another program.
class HeldPort {
public:
    HeldPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof addr;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A copy of the gateway that `user` can run. The build may lie under a
// folder that only its owner may enter (a clone in /root), so the program
// goes into a folder of its own that anyone may enter; the project's
// libraries are linked in, so the program file is all it needs. Empty,
// with the reason in `why`, when the user still cannot run it there.
class RunnableCopy {
public:
    RunnableCopy(const std::string& user, std::string& why) {
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        const fs::path copy = dir_.path() / "gateway";
        std::error_code ec;
        fs::copy_file(GATEWAY_BINARY, copy, ec);
        if (ec) {
            why = "cannot copy the gateway to " + dir_.path().string() + ": " + ec.message();
            return;
        }
        ChildOptions options;
        options.run_as = user;
        ChildProcess probe({copy.string(), "--version"}, options);
        if (!probe.started()) {
            why = "cannot start a program as " + user;
            return;
        }
        const int code = exit_code(probe.wait());
        if (code != 0) {
            why = user + " cannot run a program in " + dir_.path().string() + " (exit code " +
                  std::to_string(code) + "; is a folder above it closed to others?) " + probe.err();
            return;
        }
        path_ = copy.string();
    }
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

int unprivileged_port_start() {
    std::ifstream in("/proc/sys/net/ipv4/ip_unprivileged_port_start");
    int start = 1024;
    in >> start;
    return start;
}

TEST(StartupE2E, HelpListsEveryOptionWithItsDefaultAndTheFiles) {
    ChildProcess gateway({GATEWAY_BINARY, "--help"});
    EXPECT_EQ(exit_code(gateway.wait()), 0);
    const std::string help = gateway.out();
    for (const char* text : {"--headless", "--port N", "--home DIR", "--api-base URL", "--log FILE", "--redis URL", "--help", "--version",
                             "(default: 80)", "(default: https://api.weixin.qq.com)", "配置.ini", "plugin/*.dll",
                             "standard output", "standard error"})
        EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
    // The default program directory is named as it is.
    EXPECT_NE(help.find(fs::canonical(GATEWAY_BINARY).parent_path().string()), std::string::npos) << help;
    EXPECT_EQ(gateway.err(), "");
}

TEST(StartupE2E, VersionIsTheProjectVersion) {
    ChildProcess gateway({GATEWAY_BINARY, "--version"});
    EXPECT_EQ(exit_code(gateway.wait()), 0);
    EXPECT_EQ(gateway.out(), "gateway " GATEWAY_VERSION "\n");
}

TEST(StartupE2E, AWrongCommandLinePointsAtTheHelp) {
    ChildProcess gateway({GATEWAY_BINARY, "--bogus"});
    EXPECT_EQ(exit_code(gateway.wait()), 2);
    EXPECT_NE(gateway.err().find("unknown option --bogus"), std::string::npos) << gateway.err();
    EXPECT_NE(gateway.err().find("--help"), std::string::npos) << gateway.err();
    EXPECT_EQ(gateway.out(), "");
}

TEST(StartupE2E, ARedisUrlThatCannotBeUsedIsAWrongCommandLine) {
    for (const char* url : {"localhost:6379", "redis://user:pw@host", "redis://host:99999", "redis://host/x"}) {
        SCOPED_TRACE(url);
        ChildProcess gateway({GATEWAY_BINARY, "--headless", "--port", "0", "--redis", url});
        EXPECT_EQ(exit_code(gateway.wait()), 2);
        EXPECT_NE(gateway.err().find("--redis: "), std::string::npos) << gateway.err();
        EXPECT_EQ(gateway.err().find("listening"), std::string::npos) << "nothing starts";
    }
}

TEST(StartupE2E, WithoutADisplayTheWindowProgramServesHeadless) {
    TempDir home;
    write_config(home.path(), {{"Token", kToken}});
    ChildOptions options;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) options.environment[name] = std::nullopt;
    ChildProcess gateway({GATEWAY_BINARY, "--port", "0", "--home", home.path().string(), "--api-base", kNoPlatform},
                         options);
    ASSERT_TRUE(gateway.wait_for_err("listening on port ")) << gateway.err();
    const std::string err = gateway.err();
    EXPECT_NE(err.find("no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running headless"),
              std::string::npos)
        << err;
    EXPECT_LT(err.find("running headless"), err.find("listening on port ")) << "the notice comes first";
    const int port = std::stoi(err.substr(err.find("listening on port ") + 18));

    auto ex = http_exchange(port, verification_request(kToken, "no-display-echo"));
    EXPECT_TRUE(is_gateway_response(ex.response, "no-display-echo"));
    EXPECT_TRUE(gateway.wait_for_out("收到Token验证")) << "the log goes to standard output";
    EXPECT_EQ(exit_code(gateway.stop(SIGTERM)), 0) << gateway.err();
}

TEST(StartupE2E, APrivilegedPortNamesBothFixesAndStartsNothing) {
    if (unprivileged_port_start() <= 80) GTEST_SKIP() << "port 80 needs no privilege on this system";
    ChildOptions options;
    std::string binary = GATEWAY_BINARY;
    // Root may bind port 80: the program runs as an ordinary user instead,
    // from a copy that user can reach.
    std::optional<RunnableCopy> copy;
    if (::geteuid() == 0) {
        options.run_as = "nobody";
        std::string why;
        copy.emplace(options.run_as, why);
        if (copy->path().empty()) GTEST_SKIP() << why;
        binary = copy->path();
    }
    const std::string real_path = fs::canonical(binary).string();
    struct Case {
        const char* name;
        std::vector<std::string> mode;
    };
    const Case cases[] = {{"headless", {"--headless"}}, {"window", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // Writable by anyone, so that a half-started gateway would leave its
        // plug-in directory behind.
        fs::permissions(home.path(), fs::perms::all);
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        std::vector<std::string> argv{binary, "--port", "80", "--home", home.path().string(),
                                      "--api-base", kNoPlatform};
        argv.insert(argv.end(), c.mode.begin(), c.mode.end());
        ChildProcess gateway(argv, options);
        if (!gateway.started()) GTEST_SKIP() << "cannot run the gateway as an ordinary user here";
        EXPECT_EQ(exit_code(gateway.wait()), 1) << gateway.err();
        const std::string err = gateway.err();
        EXPECT_NE(err.find("gateway: cannot listen on port 80: a port below 1024 needs a privilege"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("    setcap cap_net_bind_service=+ep '" + real_path + "'\n"), std::string::npos) << err;
        EXPECT_NE(err.find("    gateway --port 8080\n"), std::string::npos) << err;
        EXPECT_NE(err.find("--dport 80 -j REDIRECT --to-ports 8080"), std::string::npos) << err;
        EXPECT_EQ(gateway.out(), "") << "nothing logged";
        EXPECT_FALSE(fs::exists(home.path() / "plugin")) << "nothing started";
    }
}

TEST(StartupE2E, APortInUseSaysSoAndStartsNothing) {
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    TempDir home;
    const std::string port = std::to_string(held.port());
    ChildProcess gateway(
        {GATEWAY_BINARY, "--headless", "--port", port, "--home", home.path().string(), "--api-base", kNoPlatform});
    EXPECT_EQ(exit_code(gateway.wait()), 1) << gateway.err();
    const std::string err = gateway.err();
    EXPECT_NE(err.find("gateway: cannot listen on port " + port + ": the port is in use by another program"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ss -ltnp 'sport = :" + port + "'"), std::string::npos) << err;
    EXPECT_EQ(err.find("setcap"), std::string::npos) << "no privilege is missing";
    EXPECT_EQ(gateway.out(), "");
    EXPECT_FALSE(fs::exists(home.path() / "plugin"));
}

class EmptyTokenE2E : public GatewayTest {};

TEST_F(EmptyTokenE2E, AStartWithoutATokenSaysSoOnceAndAnswersNothing) {
    start();  // an empty program directory: no 配置.ini at all
    ASSERT_TRUE(gateway_->wait_for_log("Token为空：设置Token之前无法验证请求，收到的请求都不回答\r\n\r\n"));
    EXPECT_EQ(count_of(gateway_->log(), "Token为空"), 1);
    // Standard error is a stream of its own: give it its moment.
    const std::string notice = "requests cannot be verified until a Token is set";
    for (int i = 0; i < 500 && count_of(gateway_->errors(), notice) == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(count_of(gateway_->errors(), notice), 1) << gateway_->errors();
    // Signed with the empty Token, as anyone could: no answer.
    auto ex = http_exchange(gateway_->port(), verification_request("", "forged"), 700ms);
    EXPECT_EQ(ex.response, "");
}

TEST_F(EmptyTokenE2E, AStartWithATokenSaysNothing) {
    write_config(home_.path(), {{"Token", kToken}});
    start();
    auto ex = http_exchange(gateway_->port(), verification_request(kToken, "fine"));
    EXPECT_TRUE(is_gateway_response(ex.response, "fine"));
    ASSERT_TRUE(gateway_->wait_for_log("收到Token验证"));
    EXPECT_EQ(count_of(gateway_->log(), "Token为空"), 0);
    EXPECT_EQ(count_of(gateway_->errors(), "Token is empty"), 0);
}

} // namespace
} // namespace gw::test
