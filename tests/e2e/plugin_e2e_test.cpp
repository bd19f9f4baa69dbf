// Text messages through the real gateway and real plug-in modules.
#include "e2e/e2e_fixture.h"

#include <atomic>
#include <regex>
#include <set>
#include <thread>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

class PluginE2E : public GatewayTest {
protected:
    void start_with(const std::vector<std::pair<std::filesystem::path, std::string>>& plugins) {
        write_config(home_.path(), {{"Token", kToken}});
        install_plugins(home_.path(), plugins);
        start();
    }
    Exchange send_text(const std::string& content, const std::string& from = "oUSER") {
        return http_exchange(gateway_->port(), message_request(kToken, text_message_xml(content, from)));
    }
};

TEST_F(PluginE2E, SamplePluginAnswersWithEightArticles) {
    start_with({{GATEWAY_SAMPLE_PLUGIN, "测试.dll"}});
    auto ex = send_text("你好", "oWRITER");
    ASSERT_TRUE(ex.closed);
    const std::string body = body_of(ex.response);
    EXPECT_TRUE(is_gateway_response(ex.response, body));
    static const std::regex news(
        "<xml><ToUserName><!\\[CDATA\\[oWRITER\\]\\]></ToUserName><FromUserName><!\\[CDATA\\[gh_ACCOUNT\\]\\]>"
        "</FromUserName><CreateTime>[0-9]{13}</CreateTime><MsgType><!\\[CDATA\\[news\\]\\]></MsgType>"
        "<ArticleCount>8</ArticleCount><Articles>(<item><Title><!\\[CDATA\\[图文[1-8]\\]\\]></Title>"
        "<Description><!\\[CDATA\\[\\]\\]></Description><PicUrl><!\\[CDATA\\[https://[^\\]]+\\]\\]></PicUrl>"
        "<Url><!\\[CDATA\\[https://[^\\]]+\\]\\]></Url></item>){8}</Articles></xml>");
    EXPECT_TRUE(std::regex_match(body, news)) << body;
    for (int k = 1; k <= 8; ++k) EXPECT_NE(body.find("图文" + std::to_string(k)), std::string::npos);

    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息："));
    const std::string log = gateway_->log();
    size_t received = log.find("收到文本消息：你好\r\n\r\n");
    size_t replied = log.find("回复文文消息：" + body + "\r\n\r\n");
    EXPECT_NE(received, std::string::npos) << log;
    EXPECT_NE(replied, std::string::npos) << log;
    EXPECT_LT(received, replied);
}

// The two sample plug-ins side by side, as installed: 菜单 answers menu
// clicks and passes text messages on to 测试.
TEST_F(PluginE2E, ClickSampleAnswersAClickWithItsKeyAndLeavesTextToTheOtherSample) {
    start_with({{GATEWAY_SAMPLE_PLUGIN, "测试.dll"}, {GATEWAY_CLICK_SAMPLE_PLUGIN, "菜单.dll"}});
    const std::string click_xml =
        "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oCLICK]]></FromUserName>"
        "<CreateTime>1514160001</CreateTime><MsgType><![CDATA[event]]></MsgType><Event><![CDATA[CLICK]]></Event>"
        "<EventKey><![CDATA[V1001_今日👍]]></EventKey></xml>";
    auto clicked = http_exchange(gateway_->port(), message_request(kToken, click_xml));
    ASSERT_TRUE(clicked.closed);
    static const std::regex text_reply(
        "<xml><ToUserName><!\\[CDATA\\[oCLICK\\]\\]></ToUserName><FromUserName><!\\[CDATA\\[gh_ACCOUNT\\]\\]>"
        "</FromUserName><CreateTime>[0-9]{10}</CreateTime><MsgType><!\\[CDATA\\[text\\]\\]></MsgType>"
        "<Content><!\\[CDATA\\[你点击了菜单：V1001_今日👍\\]\\]></Content></xml>");
    const std::string body = body_of(clicked.response);
    EXPECT_TRUE(std::regex_match(body, text_reply)) << body;
    EXPECT_TRUE(is_gateway_response(clicked.response, body));

    auto texted = send_text("你好", "oWRITER");
    EXPECT_NE(body_of(texted.response).find("<ArticleCount>8</ArticleCount>"), std::string::npos) << texted.response;
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息："));
    EXPECT_EQ(count_of(gateway_->log(), "回复消息：" + body + "\r\n\r\n"), 1) << gateway_->log();
}

TEST_F(PluginE2E, FirstXmlReplyIsSentAndEveryPluginIsCalled) {
    start_with({{test_plugin("not_xml"), "a_not_xml.dll"},
                {test_plugin("null_reply"), "b_null.dll"},
                {test_plugin("no_export"), "c_no_export.dll"},
                {test_plugin("xml_first"), "d_first.dll"},
                {test_plugin("xml_second"), "e_second.dll"}});
    auto ex = send_text("hi", "oFROM");
    ASSERT_TRUE(ex.closed);
    EXPECT_TRUE(is_gateway_response(ex.response, "<xml><Who>first</Who><To>oFROM</To><From>gh_ACCOUNT</From></xml>"));
    // The later XML reply is logged too, though its client is gone.
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息：", 2));
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, "回复文文消息：<xml><Who>first"), 1);
    EXPECT_EQ(count_of(log, "回复文文消息：prefix <xml><Who>second</Who><To>oFROM</To></xml>"), 1);
    EXPECT_EQ(count_of(log, "not a reply"), 0);
    EXPECT_EQ(count_of(log, "must never be called"), 0);
}

TEST_F(PluginE2E, NoXmlReplyClosesWithAnEmptyAnswer) {
    start_with({{test_plugin("not_xml"), "only.dll"}});
    auto ex = send_text("anyone?");
    EXPECT_TRUE(ex.closed);
    EXPECT_TRUE(is_gateway_response(ex.response, ""));
    EXPECT_EQ(count_of(gateway_->log(), "回复文文消息："), 0);
    EXPECT_TRUE(gateway_->wait_for_log("收到文本消息：anyone?"));
}

TEST_F(PluginE2E, EmptyPluginListClosesWithAnEmptyAnswer) {
    start_with({});
    auto ex = send_text("nobody home");
    EXPECT_TRUE(ex.closed);
    EXPECT_TRUE(is_gateway_response(ex.response, ""));
}

TEST_F(PluginE2E, DeletedPluginIsSkippedSilently) {
    start_with({{test_plugin("xml_second"), "a_gone.dll"}, {test_plugin("xml_first"), "b_kept.dll"}});
    std::filesystem::remove(home_.path() / "plugin" / "a_gone.dll");
    auto ex = send_text("x", "oDEL");
    EXPECT_TRUE(is_gateway_response(ex.response, "<xml><Who>first</Who><To>oDEL</To><From>gh_ACCOUNT</From></xml>"));
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息："));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_of(gateway_->log(), "回复文文消息："), 1);
}

TEST_F(PluginE2E, ChineseContentReachesThePluginAsCodePage936) {
    start_with({{test_plugin("echo_content"), "echo.dll"}});
    auto ex = send_text("你好");
    // 你好 in code page 936 is C4 E3 BA C3.
    EXPECT_TRUE(is_gateway_response(ex.response, "<xml><Content>c4e3bac3</Content></xml>"));
}

// A character code page 936 lacks survives the log, standard output and
// --log alike, and reaches a plug-in that takes whole messages as sent;
// the text export gets "?" for it, as it always has.
TEST_F(PluginE2E, EmojiReachesTheLogAndTheWholeMessageExportAndIsAQuestionMarkForTheTextExport) {
    write_config(home_.path(), {{"Token", kToken}});
    install_plugins(home_.path(),
                    {{test_plugin("echo_content"), "a_text_only.dll"}, {test_plugin("echo_message"), "b_whole.dll"}});
    const std::filesystem::path log_path = home_ / "记录.log";
    start({"--log", log_path.string()});
    const std::string xml = text_message_xml("好的👍", "oEMOJI");
    auto ex = http_exchange(gateway_->port(), message_request(kToken, xml));
    // 好的 in code page 936 is BA C3 B5 C4; "?" is 3F.
    EXPECT_TRUE(is_gateway_response(ex.response, "<xml><Content>bac3b5c43f</Content></xml>"));
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息：", 2));
    const std::string received = "收到文本消息：好的👍\r\n\r\n";
    const std::string whole_reply = "回复文文消息：<xml><Got>" + xml + "</Got></xml>\r\n\r\n";
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, received), 1) << log;
    EXPECT_EQ(count_of(log, whole_reply), 1) << log;
    ASSERT_TRUE(wait_for_file(log_path, "</Got>")) << read_file(log_path);
    const std::string in_file = read_file(log_path);
    EXPECT_EQ(count_of(in_file, received), 1) << in_file;
    EXPECT_EQ(count_of(in_file, whole_reply), 1) << in_file;
}

TEST_F(PluginE2E, ConcurrentMessagesEachGetTheirOwnReplyWithoutOverlappingCalls) {
    start_with({{test_plugin("slow_guarded"), "slow.dll"}});
    // Each message its own MsgId, and then all with one: MsgId repeats
    // across users, and a message is known by its sender with it.
    for (const std::string shared_msg_id : {"", "6502"}) {
        SCOPED_TRACE("MsgId " + (shared_msg_id.empty() ? std::string("of its own") : shared_msg_id));
        constexpr int kClients = 6, kEach = 4;
        std::vector<std::thread> clients;
        std::atomic<int> good{0};
        std::vector<std::string> failures(kClients);
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < kEach; ++i) {
                    std::string user = "oU" + std::to_string(c) + "_" + std::to_string(i) + shared_msg_id;
                    auto ex = http_exchange(
                        gateway_->port(),
                        message_request(kToken, text_message_xml("m", user, "gh_ACCOUNT", shared_msg_id)));
                    if (is_gateway_response(ex.response, "<xml><To>" + user + "</To><Overlap>no</Overlap></xml>"))
                        ++good;
                    else
                        failures[c] = ex.response;
                }
            });
        }
        for (auto& t : clients) t.join();
        EXPECT_EQ(good.load(), kClients * kEach);
        for (const auto& f : failures) EXPECT_EQ(f, "");
    }
    EXPECT_EQ(count_of(gateway_->log(), "收到重发消息"), 0);
}

// Messages other than text, and events, reach the plug-ins that export
// 处理收到消息, whole; in host processes and in the gateway's own.
class WholeMessageE2E : public GatewayTest, public testing::WithParamInterface<bool> {
protected:
    void start_with(const std::vector<std::pair<std::filesystem::path, std::string>>& plugins) {
        write_config(home_.path(), {{"Token", kToken}, {"回复内容", "欢迎"}});
        install_plugins(home_.path(), plugins);
        start(GetParam() ? std::vector<std::string>{"--plugins-in-process"} : std::vector<std::string>{});
    }
    Exchange send(const std::string& xml) { return http_exchange(gateway_->port(), message_request(kToken, xml)); }
    static std::string got(const std::string& xml) { return "<xml><Got>" + xml + "</Got></xml>"; }
};

const std::string kClick = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oCLICK]]>"
                           "</FromUserName><CreateTime>1514160001</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                           "<Event><![CDATA[CLICK]]></Event><EventKey><![CDATA[V1001_今日]]></EventKey></xml>";
const std::string kImage = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oPIC]]>"
                           "</FromUserName><CreateTime>1514160002</CreateTime><MsgType><![CDATA[image]]></MsgType>"
                           "<PicUrl><![CDATA[https://example.invalid/p.jpg]]></PicUrl>"
                           "<MediaId><![CDATA[media_id]]></MediaId><MsgId>6502000000000000001</MsgId></xml>";

TEST_P(WholeMessageE2E, EventsAndOtherMessagesReachThePluginThatTakesThemWhole) {
    // The text-only plug-in first: it is not offered what it cannot take.
    start_with({{test_plugin("xml_first"), "a_text_only.dll"}, {test_plugin("echo_message"), "b_echo.dll"}});
    std::vector<OtherMessage> messages = other_messages();
    messages.push_back({kClick, "收到CLICK事件：oCLICK，EventKey：V1001_今日"});
    for (const OtherMessage& m : messages) {
        SCOPED_TRACE(m.xml);
        auto ex = send(m.xml);
        ASSERT_TRUE(ex.closed);
        // Byte for byte, emoji in a voice message's Recognition and all.
        EXPECT_TRUE(is_gateway_response(ex.response, got(m.xml)));
    }
    ASSERT_TRUE(gateway_->wait_for_log("回复消息：", static_cast<int>(messages.size())));
    const std::string log = gateway_->log();
    for (const OtherMessage& m : messages) {
        EXPECT_EQ(count_of(log, m.arrival_line + "\r\n\r\n"), 1) << log;
        EXPECT_EQ(count_of(log, "回复消息：" + got(m.xml) + "\r\n\r\n"), 1) << log;
    }
    EXPECT_EQ(count_of(log, "回复文文消息："), 0) << log;
}

TEST_P(WholeMessageE2E, TextGoesToTheWholeMessageExportWhereThereIsOne) {
    start_with({{test_plugin("echo_message"), "a_echo.dll"}, {test_plugin("xml_first"), "b_text_only.dll"}});
    const std::string xml = text_message_xml("你好👍", "oTEXT");
    auto ex = send(xml);
    // UTF-8 as sent, emoji and all; the text-only plug-in answers later.
    EXPECT_TRUE(is_gateway_response(ex.response, got(xml)));
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息：", 2));
    EXPECT_EQ(count_of(gateway_->log(), "回复文文消息：<xml><Who>first</Who><To>oTEXT</To>"), 1);
}

TEST_P(WholeMessageE2E, FollowAndUnfollowAreNotOfferedAndUnansweredMessagesGetTheEmptyAnswer) {
    start_with({{test_plugin("echo_message"), "a_echo.dll"}});
    auto followed = send(event_xml("subscribe", "oFAN"));
    ASSERT_TRUE(followed.closed);
    EXPECT_NE(body_of(followed.response).find("<Content><![CDATA[欢迎]]></Content>"), std::string::npos);
    EXPECT_EQ(body_of(followed.response).find("<Got>"), std::string::npos);
    auto unfollowed = send(event_xml("unsubscribe", "oFAN", "gh_ACCOUNT", "1514160009"));
    ASSERT_TRUE(unfollowed.closed);
    EXPECT_TRUE(is_gateway_response(unfollowed.response, ""));
    ASSERT_TRUE(gateway_->wait_for_log("取消关注事件：oFAN"));
    EXPECT_EQ(count_of(gateway_->log(), "收到subscribe事件"), 0) << gateway_->log();
    EXPECT_EQ(count_of(gateway_->log(), "收到unsubscribe事件"), 0) << gateway_->log();
    EXPECT_EQ(count_of(gateway_->log(), "回复消息："), 0);
}

TEST_P(WholeMessageE2E, AMessageNoPluginAnswersGetsTheEmptyAnswer) {
    // Text-only plug-ins: nobody takes a click or an image.
    start_with({{test_plugin("xml_first"), "a_text_only.dll"}, {test_plugin("no_export"), "b_none.dll"}});
    for (const std::string& xml : {kClick, kImage}) {
        auto ex = send(xml);
        ASSERT_TRUE(ex.closed);
        EXPECT_TRUE(is_gateway_response(ex.response, ""));
    }
    ASSERT_TRUE(gateway_->wait_for_log("收到image消息：oPIC"));
    EXPECT_EQ(count_of(gateway_->log(), "回复"), 0);
}

INSTANTIATE_TEST_SUITE_P(HostedAndInProcess, WholeMessageE2E, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InProcess") : std::string("Hosted");
                         });

} // namespace
} // namespace gw::test
