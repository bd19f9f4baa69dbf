// --log FILE: every log line also goes to the file, in the window and
// headless alike, and all of them are there after SIGTERM.
#include "e2e_fixture.h"

#include <chrono>
#include <thread>

namespace gw::test {
namespace {

TEST(LogFileE2E, EveryLineIsAppendedToTheFileInTheWindowAndHeadless) {
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        TempDir home;
        write_config(home.path(), {{"Token", kToken}});
        const std::filesystem::path log_path = home / "记录.log";
        write_file(log_path, "earlier run\r\n");

        GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--log", log_path.string()}, 0, headless);
        ASSERT_NE(gateway.port(), 0) << gateway.errors();
        const std::string response =
            http_exchange(static_cast<uint16_t>(gateway.port()), verification_request(kToken, "echo-1")).response;
        ASSERT_NE(response.find("echo-1"), std::string::npos) << response;
        // The request's line comes in while the program runs, not only at exit.
        ASSERT_TRUE(wait_for_file(log_path, "收到Token验证")) << read_file(log_path);

        const int status = gateway.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << gateway.errors();
        const std::string in_file = read_file(log_path);
        ASSERT_TRUE(in_file.starts_with("earlier run\r\n")) << "the file is never truncated";
        if (headless) {
            // Exactly what standard output got, line for line.
            EXPECT_EQ(in_file, "earlier run\r\n" + gateway.log());
        } else {
            EXPECT_EQ(gateway.log(), "") << "the window writes no log to standard output";
            EXPECT_EQ(count_of(in_file, "收到Token验证"), 1);
        }
    }
}

TEST(LogFileE2E, AFileThatCannotBeOpenedStopsTheProgramWithAReason) {
    TempDir home;
    const std::string path = (home / "missing-dir" / "x.log").string();
    GatewayProcess gateway(GATEWAY_BINARY, home.path(), {"--log", path});
    EXPECT_EQ(gateway.port(), 0);
    const int status = gateway.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(gateway.errors().find("x.log"), std::string::npos) << gateway.errors();
}

} // namespace
} // namespace gw::test
