// The Windows build's gateway.exe under Wine beside this build's gateway:
// both get the same program directory, each with its own build of the
// sample plug-in as 测试.dll, and the same requests. Their answers and their
// logs must be the same bytes once the clock's texts are set aside.
//
// A Linux program, run by `scripts/run-tests --windows` with
//   GATEWAY_WINE             the wine64 loader
//   GATEWAY_WINDOWS_BINARY   gateway.exe of the x86_64 build
//   GATEWAY_WINDOWS_PLUGIN   测试.dll of the x86_64 build
//   GATEWAY_WINDOWS_TEST_PLUGINS  the test plug-ins of the x86_64 build
//
// gateway.exe alone, with a plug-in that crashes and one that hangs: each
// costs one message there too.
#include "e2e/e2e_fixture.h"
#include "support/eventually.h"

#include <cstdlib>
#include <regex>
#include <thread>

#include <sys/wait.h>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Every time text (the Date line, the log's stamps, a reply's CreateTime)
// becomes a mark, so that two runs a second apart compare equal.
std::string without_clock(const std::string& text) {
    static const std::regex stamp("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-9]{1,2}-[A-Z][a-z]{2}-[0-9]{4} "
                                  "[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2} GMT");
    static const std::regex create_time("<CreateTime>[0-9]{13}</CreateTime>");
    return std::regex_replace(std::regex_replace(text, stamp, "<clock>"), create_time,
                              "<CreateTime><clock></CreateTime>");
}

// The log from the first request on: what comes before it (the start-up
// lines) may differ in its order against the first request.
std::string log_from_requests(const std::string& log) {
    const size_t first = log.find("]\r\nGET /wx");
    const size_t post = log.find("]\r\nPOST /wx");
    size_t start = std::min(first, post);
    if (start == std::string::npos) return {};
    start = log.rfind('[', start);
    return without_clock(log.substr(start == std::string::npos ? 0 : start));
}

class WineE2E : public testing::Test {
protected:
    void SetUp() override {
        const std::string wine = environment("GATEWAY_WINE");
        const std::string exe = environment("GATEWAY_WINDOWS_BINARY");
        const std::string plugin = environment("GATEWAY_WINDOWS_PLUGIN");
        ASSERT_FALSE(wine.empty() || exe.empty() || plugin.empty())
            << "GATEWAY_WINE, GATEWAY_WINDOWS_BINARY and GATEWAY_WINDOWS_PLUGIN name the Windows build";

        for (const auto& home : {linux_home_.path(), windows_home_.path()})
            write_config(home, {{"Token", kToken}, {"回复内容", "欢迎关注 Tarnwell"}});
        install_plugins(linux_home_.path(), {{GATEWAY_SAMPLE_PLUGIN, "测试.dll"}});
        install_plugins(windows_home_.path(), {{plugin, "测试.dll"}});

        linux_ = std::make_unique<GatewayProcess>(GATEWAY_BINARY, linux_home_.path());
        ASSERT_NE(linux_->port(), 0) << linux_->errors();
        // Wine's drive Z: is the root of the Linux file system.
        windows_ = std::make_unique<GatewayProcess>(std::vector<std::string>{wine, exe},
                                                    "Z:" + windows_home_.path().string());
        ASSERT_NE(windows_->port(), 0) << "gateway.exe did not start: " << windows_->errors();
    }

    void TearDown() override {
        // Ctrl+C reaches a Windows program under Wine as SIGINT; it ends
        // through its console handler as on Windows.
        if (windows_) {
            const int status = windows_->stop(SIGINT);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "wait status " << status << "\n" << windows_->errors();
        }
        if (linux_) {
            EXPECT_EQ(linux_->stop(), 0) << linux_->errors();
        }
    }

    // The same request to both; the Windows answer, checked against Linux's.
    std::string ask_both(const std::string& request, const std::string& wait_for_line) {
        const Exchange on_linux = http_exchange(linux_->port(), request);
        const Exchange on_windows = http_exchange(windows_->port(), request, 20s);
        EXPECT_TRUE(on_linux.closed);
        EXPECT_TRUE(on_windows.closed);
        EXPECT_EQ(without_clock(on_windows.response), without_clock(on_linux.response));
        EXPECT_TRUE(linux_->wait_for_log(wait_for_line));
        EXPECT_TRUE(windows_->wait_for_log(wait_for_line, 1, 20s)) << windows_->log();
        return on_windows.response;
    }

    void expect_same_logs() {
        const std::string on_linux = log_from_requests(linux_->log());
        ASSERT_FALSE(on_linux.empty()) << linux_->log();
        EXPECT_EQ(log_from_requests(windows_->log()), on_linux);
    }

    TempDir linux_home_, windows_home_;
    std::unique_ptr<GatewayProcess> linux_, windows_;
};

TEST_F(WineE2E, VerificationEchoesEchostrAsOnLinux) {
    const std::string response =
        ask_both(verification_request(kToken, "8541279912776312470"), "验证成功：");
    EXPECT_TRUE(is_gateway_response(response, "8541279912776312470"));
    // A wrong signature gets no answer from either; both log its request.
    const std::string forged = verification_request(kToken, "forged", std::string(40, '0'));
    EXPECT_EQ(http_exchange(linux_->port(), forged, 700ms).response, "");
    EXPECT_EQ(http_exchange(windows_->port(), forged, 700ms).response, "");
    ASSERT_TRUE(linux_->wait_for_log("echostr=forged"));
    ASSERT_TRUE(windows_->wait_for_log("echostr=forged"));
    expect_same_logs();
}

TEST_F(WineE2E, TextMessageGetsTheSamplePluginsNewsAsOnLinux) {
    const std::string response =
        ask_both(message_request(kToken, text_message_xml("你好", "oWRITER")), "回复文文消息：");
    const std::string body = body_of(response);
    EXPECT_TRUE(is_gateway_response(response, body));
    static const std::regex news(
        "<xml><ToUserName><!\\[CDATA\\[oWRITER\\]\\]></ToUserName><FromUserName><!\\[CDATA\\[gh_ACCOUNT\\]\\]>"
        "</FromUserName><CreateTime>[0-9]{13}</CreateTime><MsgType><!\\[CDATA\\[news\\]\\]></MsgType>"
        "<ArticleCount>8</ArticleCount><Articles>(<item><Title><!\\[CDATA\\[图文[1-8]\\]\\]></Title>"
        "<Description><!\\[CDATA\\[\\]\\]></Description><PicUrl><!\\[CDATA\\[https://[^\\]]+\\]\\]></PicUrl>"
        "<Url><!\\[CDATA\\[https://[^\\]]+\\]\\]></Url></item>){8}</Articles></xml>");
    EXPECT_TRUE(std::regex_match(body, news)) << body;
    EXPECT_NE(windows_->log().find("收到文本消息：你好\r\n\r\n"), std::string::npos) << windows_->log();
    expect_same_logs();
}

TEST_F(WineE2E, FollowEventGetsTheConfiguredReplyAsOnLinux) {
    const std::string response =
        ask_both(message_request(kToken, event_xml("subscribe", "oFAN", "gh_ME")), "回复关注事件：");
    EXPECT_NE(body_of(response).find("<Content><![CDATA[欢迎关注 Tarnwell]]></Content>"), std::string::npos)
        << response;
    expect_same_logs();
}

// gateway.exe without --headless opens its main window (Wine's null display
// driver keeps it without an X server) and serves as the headless one does:
// its log goes to the window and to the --log file, and Ctrl+C closes the
// window and ends it with exit code 0.
TEST_F(WineE2E, WindowedGatewayExeServesAndLogsAsOnLinux) {
    TempDir home;
    write_config(home.path(), {{"Token", kToken}});
    const std::filesystem::path log_path = home.path() / "gateway.log";
    GatewayProcess windowed({environment("GATEWAY_WINE"), environment("GATEWAY_WINDOWS_BINARY")},
                            "Z:" + home.path().string(), {"--log", "Z:" + log_path.string()}, 0, false);
    ASSERT_NE(windowed.port(), 0) << windowed.errors();
    EXPECT_EQ(windowed.errors().find("running headless"), std::string::npos) << windowed.errors();

    const std::string request = verification_request(kToken, "4242");
    const Exchange on_linux = http_exchange(linux_->port(), request);
    const Exchange on_windows = http_exchange(windowed.port(), request, 20s);
    EXPECT_EQ(without_clock(on_windows.response), without_clock(on_linux.response));
    ASSERT_TRUE(linux_->wait_for_log("验证成功："));
    EXPECT_TRUE(eventually([&] { return read_file(log_path).find("验证成功：") != std::string::npos; }, 20s))
        << read_file(log_path);
    EXPECT_NE(read_file(log_path).find("收到Token验证"), std::string::npos);
    EXPECT_EQ(log_from_requests(read_file(log_path)), log_from_requests(linux_->log()));

    const int status = windowed.stop(SIGINT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << windowed.errors();
}

class WinePluginHostE2E : public testing::Test {
protected:
    void start(const std::vector<std::string>& extra_args) {
        const std::string wine = environment("GATEWAY_WINE");
        const std::string exe = environment("GATEWAY_WINDOWS_BINARY");
        const std::filesystem::path plugins = environment("GATEWAY_WINDOWS_TEST_PLUGINS");
        ASSERT_FALSE(wine.empty() || exe.empty() || plugins.empty())
            << "GATEWAY_WINE, GATEWAY_WINDOWS_BINARY and GATEWAY_WINDOWS_TEST_PLUGINS name the Windows build";
        write_config(home_.path(), {{"Token", kToken}});
        install_plugins(home_.path(), {{plugins / "crash_on_marker.dll", "a_crash.dll"},
                                       {plugins / "hang_on_marker.dll", "b_hang.dll"},
                                       {plugins / "xml_first.dll", "c_good.dll"}});
        windows_ = std::make_unique<GatewayProcess>(std::vector<std::string>{wine, exe}, "Z:" + home_.path().string(),
                                                    extra_args);
        ASSERT_NE(windows_->port(), 0) << "gateway.exe did not start: " << windows_->errors();
    }
    void TearDown() override {
        if (!windows_) return;
        const int status = windows_->stop(SIGINT);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << windows_->errors();
    }
    Exchange send_text(const std::string& content, const std::string& from, const std::string& msg_id = {}) {
        return http_exchange(windows_->port(),
                             message_request(kToken, text_message_xml(content, from, "gh_ACCOUNT", msg_id)), 20s);
    }
    static std::string good_reply(const std::string& to) {
        return "<xml><Who>first</Who><To>" + to + "</To><From>gh_ACCOUNT</From></xml>";
    }

    TempDir home_;
    std::unique_ptr<GatewayProcess> windows_;
};

TEST_F(WinePluginHostE2E, CrashAndHangCostOneMessageEach) {
    start({"--plugin-timeout", "2"});
    const Exchange crashed = send_text("CRASH here", "oCRASH", "8101");
    EXPECT_TRUE(is_gateway_response(crashed.response, good_reply("oCRASH")));
    const Exchange retry = send_text("CRASH here", "oCRASH", "8101");
    EXPECT_TRUE(is_gateway_response(retry.response, good_reply("oCRASH")));
    const Exchange hung = send_text("HANG here", "oHANG");
    EXPECT_TRUE(is_gateway_response(hung.response, good_reply("oHANG")));
    const Exchange later = send_text("hello", "oLATER");
    EXPECT_TRUE(is_gateway_response(later.response, good_reply("oLATER")));

    ASSERT_TRUE(windows_->wait_for_log("回复文文消息：" + good_reply("oLATER"), 1, 20s)) << windows_->log();
    const std::string log = windows_->log();
    EXPECT_EQ(count_of(log, "插件 a_crash.dll 处理文本消息时崩溃：oCRASH\r\n\r\n"), 1) << log;
    EXPECT_EQ(count_of(log, "插件 b_hang.dll 处理文本消息超过2秒未返回，已终止：oHANG\r\n\r\n"), 1) << log;
    EXPECT_EQ(count_of(log, "崩溃"), 1) << log;
    EXPECT_EQ(count_of(log, "未返回"), 1) << log;
}

TEST_F(WinePluginHostE2E, CtrlCWithAHungHostEndsCleanly) {
    TempDir marks;
    const auto hanging = marks.path() / "hanging";
    // Wine passes the environment on; Z: is the root of the Linux file system.
    ::setenv("GATEWAY_TEST_HANGING", ("Z:" + hanging.string()).c_str(), 1);
    start({});
    ::unsetenv("GATEWAY_TEST_HANGING");
    std::thread client([this] { send_text("HANG until the end", "oSTUCK"); });
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(hanging); }, 20s));
    const int status = windows_->stop(SIGINT);
    client.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << windows_->errors();
    EXPECT_EQ(count_of(windows_->log(), "未返回"), 0);
    windows_.reset();
}

} // namespace
} // namespace gw::test
