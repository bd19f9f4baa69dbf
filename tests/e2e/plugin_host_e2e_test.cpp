// Plug-ins in host processes: a plug-in that crashes or hangs costs one
// message, never the gateway.
#include "e2e/e2e_fixture.h"

#include "support/eventually.h"

#include <cstdlib>
#include <thread>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

class PluginHostE2E : public GatewayTest {
protected:
    // A plug-in that crashes on "CRASH", one that hangs on "HANG", and a
    // well-behaved one after them.
    void start_faulty(const std::vector<std::string>& extra_args) {
        write_config(home_.path(), {{"Token", kToken}});
        install_plugins(home_.path(), {{test_plugin("crash_on_marker"), "a_crash.dll"},
                                       {test_plugin("hang_on_marker"), "b_hang.dll"},
                                       {test_plugin("xml_first"), "c_good.dll"}});
        start(extra_args);
    }
    Exchange send_text(const std::string& content, const std::string& from, const std::string& msg_id = {}) {
        return http_exchange(gateway_->port(), message_request(kToken, text_message_xml(content, from, "gh_ACCOUNT", msg_id)));
    }
    static std::string good_reply(const std::string& to) {
        return "<xml><Who>first</Who><To>" + to + "</To><From>gh_ACCOUNT</From></xml>";
    }
};

TEST_F(PluginHostE2E, CrashAndHangCostOneMessageEachAndTheGatewayGoesOn) {
    start_faulty({"--plugin-timeout", "1"});
    const std::string crash_line = "插件 a_crash.dll 处理文本消息时崩溃：oCRASH\r\n\r\n";
    const std::string hang_line = "插件 b_hang.dll 处理文本消息超过1秒未返回，已终止：oHANG\r\n\r\n";

    // The crashing message is answered by the plug-in after the crashed one.
    auto crashed = send_text("CRASH here", "oCRASH", "8001");
    ASSERT_TRUE(crashed.closed);
    EXPECT_TRUE(is_gateway_response(crashed.response, good_reply("oCRASH")));
    // The platform's retry of it gets the kept reply; the crashed plug-in
    // is not called again.
    auto retry = send_text("CRASH here", "oCRASH", "8001");
    ASSERT_TRUE(retry.closed);
    EXPECT_TRUE(is_gateway_response(retry.response, good_reply("oCRASH")));

    // The hanging one is answered once the deadline has ended its host.
    auto hung = send_text("HANG here", "oHANG");
    ASSERT_TRUE(hung.closed);
    EXPECT_TRUE(is_gateway_response(hung.response, good_reply("oHANG")));

    // Fresh hosts for the next messages, which every plug-in answers in turn.
    for (const char* user : {"oNEXT1", "oNEXT2"}) {
        auto next = send_text("hello", user);
        ASSERT_TRUE(next.closed);
        EXPECT_TRUE(is_gateway_response(next.response, good_reply(user)));
    }
    // A second crash is logged as a second one: the host came back.
    auto again = send_text("CRASH again", "oCRASH2");
    EXPECT_TRUE(is_gateway_response(again.response, good_reply("oCRASH2")));

    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息：" + good_reply("oCRASH2")));
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, crash_line), 1) << log;
    EXPECT_EQ(count_of(log, hang_line), 1) << log;
    EXPECT_EQ(count_of(log, "插件 a_crash.dll 处理文本消息时崩溃：oCRASH2\r\n\r\n"), 1) << log;
    EXPECT_EQ(count_of(log, "崩溃"), 2) << log;
    EXPECT_EQ(count_of(log, "未返回"), 1) << log;
    EXPECT_EQ(count_of(log, "收到文本消息：CRASH here"), 1) << log;
    EXPECT_EQ(count_of(log, "收到重发消息：oCRASH，MsgId 8001，以保存的回复作答"), 1) << log;
    // The crash line comes between the message and its reply.
    const auto received = log.find("收到文本消息：CRASH here");
    const auto crash = log.find(crash_line);
    const auto replied = log.find("回复文文消息：" + good_reply("oCRASH"));
    EXPECT_LT(received, crash);
    EXPECT_LT(crash, replied);
}

// The process whose command line holds `text`, or 0.
int process_with(const std::string& text) {
    std::error_code ignored;  // a process may end while it is looked at
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        if (read_file(entry.path() / "cmdline").find(text) != std::string::npos)
            return std::atoi(entry.path().filename().c_str());
    }
    return 0;
}

// Whether the process has ended with every thread of it, so that its
// descriptors are closed: reaped, or a zombie (state Z) with no thread left
// but its first. Its command line goes earlier, while it still holds them.
bool process_ended(int pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    return status.empty() ||
           (status.find("\nState:\tZ") != std::string::npos && status.find("\nThreads:\t1\n") != std::string::npos);
}

TEST_F(PluginHostE2E, AHostThatDiesBetweenCallsIsReplacedAndNoMessageIsBlamed) {
    write_config(home_.path(), {{"Token", kToken}});
    install_plugins(home_.path(), {{test_plugin("dies_after_reply"), "a_dies.dll"}});
    start({});
    const std::string alive = "<xml><Alive/></xml>";
    auto first = send_text("see you LATER", "oFIRST");
    EXPECT_TRUE(is_gateway_response(first.response, alive));
    // The host ends itself 300 ms after its reply.
    const int host = process_with("a_dies.dll");
    ASSERT_NE(host, 0) << "no host runs the plug-in";
    ASSERT_TRUE(eventually([&] { return process_ended(host); }, 10s)) << "the host never ended";

    auto next = send_text("hello", "oNEXT");
    EXPECT_TRUE(is_gateway_response(next.response, alive));
    ASSERT_TRUE(eventually([&] { return count_of(gateway_->log(), "回复文文消息：" + alive) == 2; }));
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, "插件 a_dies.dll 的宿主进程在两次调用之间退出，已重新启动\r\n\r\n"), 1) << log;
    EXPECT_EQ(count_of(log, "崩溃"), 0) << log;
}

TEST_F(PluginHostE2E, SigtermWithAHungHostEndsTheGatewayAtOnce) {
    TempDir marks;
    const auto hanging = marks.path() / "hanging";
    ::setenv("GATEWAY_TEST_HANGING", hanging.c_str(), 1);
    start_faulty({});  // the default deadline, 30 s: the host is still hung when the signal comes
    ::unsetenv("GATEWAY_TEST_HANGING");
    std::thread client([this] { send_text("HANG until the end", "oSTUCK"); });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(hanging); }, 10s));
    const auto signalled = std::chrono::steady_clock::now();
    const int status = gateway_->stop(SIGTERM);
    const auto took = std::chrono::steady_clock::now() - signalled;
    client.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    // Without the hosts ended first it would wait out the workers' 5 s grace.
    EXPECT_LT(took, 2s);
    EXPECT_EQ(count_of(gateway_->log(), "未返回"), 0) << "an end by the gateway is no fault of the plug-in";
    gateway_.reset();
}

TEST_F(PluginHostE2E, InProcessOptionStillServesWellBehavedPlugins) {
    write_config(home_.path(), {{"Token", kToken}});
    install_plugins(home_.path(), {{test_plugin("not_xml"), "a.dll"}, {test_plugin("xml_first"), "b.dll"}});
    start({"--plugins-in-process"});
    auto ex = send_text("hi", "oIN");
    ASSERT_TRUE(ex.closed);
    EXPECT_TRUE(is_gateway_response(ex.response, good_reply("oIN")));
}

} // namespace
} // namespace gw::test
