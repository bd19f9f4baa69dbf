// --log FILE: every log line also goes to the file, in the window and
// headless alike, and all of them are there after SIGTERM.
#include "e2e_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <thread>

namespace gw::test {
namespace {

// Runs the whole check twice, headless and with the window, each pass in its own fresh home and
// with its own gateway, so nothing from the first pass can satisfy the second.
TEST(LogFileE2E, EveryLineIsAppendedToTheFileInTheWindowAndHeadless) {
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        TempDir home;
        write_config(home.path(), {{"Token", kToken}});
        const std::filesystem::path log_path = home / "记录.log";
        // The file already holds a line from an earlier run, ending in CRLF like the gateway's own
        // lines; the checks below need it to stay as the file's first bytes, which shows the
        // gateway appends rather than truncates.
        write_file(log_path, "earlier run\r\n");

        GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--log", log_path.string()}, 0, headless);
        // A port of 0 means the gateway never came up listening; errors() then carries what it
        // printed on standard error.
        ASSERT_NE(gateway.port(), 0) << gateway.errors();
        const std::string response =
            http_exchange(static_cast<uint16_t>(gateway.port()), verification_request(kToken, "echo-1")).response;
        ASSERT_NE(response.find("echo-1"), std::string::npos) << response;
        // The request's line comes in while the program runs, not only at exit.
        ASSERT_TRUE(wait_for_file(log_path, "收到Token验证")) << read_file(log_path);

        const int status = gateway.stop();
        // stop() gives a wait status, so this passes only if the process ended through exit with
        // status 0, not through a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << gateway.errors();
        const std::string in_file = read_file(log_path);
        ASSERT_TRUE(in_file.starts_with("earlier run\r\n")) << "the file is never truncated";
        if (headless) {
            // Exactly what standard output got, line for line.
            EXPECT_EQ(in_file, "earlier run\r\n" + gateway.log());
        } else {
            // With the window, standard output stays empty, so the file is checked on its own:
            // exactly one verification line, since exactly one request was made.
            EXPECT_EQ(gateway.log(), "") << "the window writes no log to standard output";
            EXPECT_EQ(count_of(in_file, "收到Token验证"), 1);
        }
    }
}

// The directory in the path does not exist, so opening the log fails at start-up: the gateway must
// exit with status 1 before it listens (port stays 0) and name the file on standard error.
TEST(LogFileE2E, AFileThatCannotBeOpenedStopsTheProgramWithAReason) {
    TempDir home;
    const std::string path = (home / "missing-dir" / "x.log").string();
    GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--log", path});
    EXPECT_EQ(gateway.port(), 0);
    const int status = gateway.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(gateway.errors().find("x.log"), std::string::npos) << gateway.errors();
}

// Polls the gateway's standard error until it holds `text`.
bool wait_for_errors(const GatewayProcess& gateway, const std::string& text) {
    // Polls every 10 ms for at most 20 s and returns false on timeout, so the caller's ASSERT
    // fails and shows the errors instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gateway.errors().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const std::string kFull = "/dev/full";  // takes no byte: "No space left on device"

std::string cannot_write(const std::string& path) {
    // The error text comes from the same library call the gateway can use, so the expected message
    // matches this platform's wording for ENOSPC.
    return "gateway: cannot write to the log file " + path + ": " + std::generic_category().message(ENOSPC) +
           "; lines are dropped until writing works again\n";
}

TEST(LogFileE2E, AFileThatTakesNothingIsReportedOnceWhileTheGatewayAnswers) {
    if (!std::filesystem::exists(kFull)) GTEST_SKIP() << kFull << " is missing here";
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        TempDir home;
        write_config(home.path(), {{"Token", kToken}});
        GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--log", kFull}, 0, headless);
        ASSERT_NE(gateway.port(), 0) << gateway.errors();
        // Three verifications; the test waits for the failure report after the first, so the
        // second and third requests each write to a log already known to fail, and the count at
        // the end shows they add no second report.
        for (int i = 0; i < 3; ++i) {
            const std::string echo = "full-" + std::to_string(i);
            const std::string response =
                http_exchange(static_cast<uint16_t>(gateway.port()), verification_request(kToken, echo)).response;
            EXPECT_NE(response.find(echo), std::string::npos) << response;
            if (i == 0) {
                ASSERT_TRUE(wait_for_errors(gateway, cannot_write(kFull))) << gateway.errors();
            }
        }
        // Standard output exists only headless; it still gets all three lines even though the file
        // takes none.
        if (headless) {
            EXPECT_TRUE(gateway.wait_for_log("收到Token验证", 3)) << "standard output has every line";
        }

        const int status = gateway.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << gateway.errors();
        // "log file" appears in the failure report, so a count of one means one report for three
        // failing writes and the shutdown.
        EXPECT_EQ(count_of(gateway.errors(), "log file"), 1) << gateway.errors();
    }
}

// The --log path leads to a device that takes nothing until logrotate's
// new file stands there; after SIGHUP the first line written says so on
// standard error, with the count of lines lost meanwhile.
TEST(LogFileE2E, WritingThatWorksAgainIsReportedWithTheLinesLost) {
    if (!std::filesystem::exists(kFull)) GTEST_SKIP() << kFull << " is missing here";
    TempDir home;
    write_config(home.path(), {{"Token", kToken}});
    const std::filesystem::path log_path = home / "gateway.log";
    // The link sends the gateway's writes to the full device, while the path itself can later be
    // replaced by a plain file.
    std::filesystem::create_symlink(kFull, log_path);
    GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--log", log_path.string()});
    ASSERT_NE(gateway.port(), 0) << gateway.errors();
    const auto port = static_cast<uint16_t>(gateway.port());
    for (int i = 0; i < 3; ++i) http_exchange(port, verification_request(kToken, "lost-" + std::to_string(i)));
    ASSERT_TRUE(gateway.wait_for_log("收到Token验证", 3));
    ASSERT_TRUE(wait_for_errors(gateway, cannot_write(log_path.string()))) << gateway.errors();
    // Every line logged so far went to the device too; none after this.
    const int lost = count_of(gateway.log(), " GMT]\r\n");

    // With the link removed nothing stands at the path, so the reopen on SIGHUP creates a regular
    // file there instead of following the link back to the device.
    std::filesystem::remove(log_path);
    gateway.signal(SIGHUP);
    // The reopen makes the new file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(log_path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::is_regular_file(log_path));
    http_exchange(port, verification_request(kToken, "kept"));
    // The "kept" request gives the first line that reaches the new file; that successful write is
    // what brings the recovery report.
    ASSERT_TRUE(wait_for_file(log_path, "echostr=kept&"));

    const std::string works_again = "gateway: writing to the log file " + log_path.string() + " works again; " +
                                    std::to_string(lost) + " lines could not be written to it\n";
    EXPECT_TRUE(wait_for_errors(gateway, works_again)) << gateway.errors();
    const int status = gateway.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Two reports in all: the failure and the recovery, each naming the log file.
    EXPECT_EQ(count_of(gateway.errors(), "log file"), 2) << gateway.errors();
    EXPECT_EQ(read_file(log_path).find("lost-"), std::string::npos) << "the lost lines are not made up";
}

} // namespace
} // namespace gw::test
