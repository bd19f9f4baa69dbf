// logrotate's way with the --log file: it moves the file away and sends
// SIGHUP; the gateway then writes to a new file at the path. No line may
// be lost or written twice across the move.
#include "e2e/e2e_fixture.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <regex>
#include <set>

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LogRotationE2E : public GatewayTest {
protected:
    void SetUp() override {
        write_config(home_.path(), {{"Token", kToken}});
        start({"--log", log_path().string()});
    }
    fs::path log_path() const { return files_.path() / "gateway.log"; }
    fs::path moved_path() const { return files_.path() / "gateway.log.1"; }

    // One verification whose request line carries `id`; the log line of the
    // request holds "echostr=<id>&".
    void verify(const std::string& id) {
        auto ex = http_exchange(gateway_->port(), verification_request(kToken, id));
        EXPECT_TRUE(ex.closed) << id;
    }
    // The ids of the requests a log text holds, in order.
    static std::vector<int> ids_in(const std::string& text) {
        static const std::regex id("echostr=line-([0-9]+)&");
        std::vector<int> ids;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
            ids.push_back(std::stoi((*it)[1]));
        return ids;
    }

    TempDir files_;
};

TEST_F(LogRotationE2E, LaterLinesGoToANewFileAndEarlierOnesStayInTheMovedOne) {
    for (int i = 0; i < 5; ++i) verify("line-" + std::to_string(i));
    ASSERT_TRUE(wait_for_file(log_path(), "echostr=line-4&"));

    fs::rename(log_path(), moved_path());
    gateway_->signal(SIGHUP);
    // The reopen makes the new file.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !fs::exists(log_path()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(log_path())) << "no new file after SIGHUP";

    for (int i = 5; i < 10; ++i) verify("line-" + std::to_string(i));
    ASSERT_TRUE(wait_for_file(log_path(), "echostr=line-9&"));
    ASSERT_EQ(gateway_->stop(), 0) << gateway_->errors();
    gateway_.reset();

    EXPECT_EQ(ids_in(read_file(moved_path())), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ids_in(read_file(log_path())), (std::vector<int>{5, 6, 7, 8, 9}));
    // Whole lines on both sides of the cut: the new file begins with one.
    EXPECT_TRUE(read_file(log_path()).starts_with("[")) << read_file(log_path()).substr(0, 80);
}

TEST_F(LogRotationE2E, RequestsDuringTheReopenAreEachWrittenOnce) {
    constexpr int kRequests = 120;
    std::atomic<int> sent{0};
    std::atomic<bool> signalled{false};
    std::thread platform([&] {
        for (int i = 0; i < kRequests; ++i) {
            // On a loaded machine the signal may be handled only after every
            // request went out; the last third waits for the new file.
            if (i == 2 * kRequests / 3)
                for (auto until = std::chrono::steady_clock::now() + 10s;
                     !(signalled && fs::exists(log_path())) && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(1ms);
            verify("line-" + std::to_string(i));
            sent = i + 1;
        }
    });
    while (sent < kRequests / 3) std::this_thread::sleep_for(1ms);
    fs::rename(log_path(), moved_path());
    gateway_->signal(SIGHUP);
    signalled = true;
    platform.join();
    ASSERT_TRUE(gateway_->wait_for_log("echostr=line-" + std::to_string(kRequests - 1) + "&"));
    ASSERT_EQ(gateway_->stop(), 0) << gateway_->errors();
    gateway_.reset();

    const std::vector<int> before = ids_in(read_file(moved_path()));
    const std::vector<int> after = ids_in(read_file(log_path()));
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty()) << "the reopen never happened";
    // The two files together are the whole log in order: cut once, nothing
    // lost, nothing twice.
    std::vector<int> all = before;
    all.insert(all.end(), after.begin(), after.end());
    std::vector<int> expected(kRequests);
    for (int i = 0; i < kRequests; ++i) expected[i] = i;
    EXPECT_EQ(all, expected);
}

TEST_F(LogRotationE2E, ANewFileThatCannotBeMadeKeepsTheLinesInTheOldOne) {
    verify("line-0");
    ASSERT_TRUE(wait_for_file(log_path(), "echostr=line-0&"));
    // The path becomes a directory: no file can be opened there.
    fs::rename(log_path(), moved_path());
    fs::create_directory(log_path());
    gateway_->signal(SIGHUP);
    for (auto until = std::chrono::steady_clock::now() + 10s;
         gateway_->errors().find("reopen") == std::string::npos && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(gateway_->errors().find("cannot reopen the log file"), std::string::npos) << gateway_->errors();
    verify("line-1");
    ASSERT_TRUE(wait_for_file(moved_path(), "echostr=line-1&")) << "the line went to the old file";
    EXPECT_EQ(ids_in(read_file(moved_path())), (std::vector<int>{0, 1}));
}

TEST(LogRotationWithoutLogFile, SighupLeavesTheGatewayRunning) {
    TempDir home;
    write_config(home.path(), {{"Token", kToken}});
    GatewayProcess gateway(GATEWAY_BINARY, home.path());
    ASSERT_NE(gateway.port(), 0);
    gateway.signal(SIGHUP);
    auto ex = http_exchange(gateway.port(), verification_request(kToken, "still-here"));
    EXPECT_TRUE(is_gateway_response(ex.response, "still-here"));
    EXPECT_EQ(gateway.stop(), 0);
}

} // namespace
} // namespace gw::test
