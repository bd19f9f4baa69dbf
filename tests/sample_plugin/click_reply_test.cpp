// The sample plug-in 菜单: its reply built directly and through its loaded
// export.
#include "click_reply.h"

#include "gateway_plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <regex>

namespace {

// Builds a CLICK event message as the platform posts it, from the user `from` to the account `to`,
// with `key` placed raw inside a CDATA section. A caller that tests a key holding "]]>" therefore
// passes that key already split into two sections.
std::string click(const std::string& key, const std::string& from = "oUSER", const std::string& to = "gh_ACCOUNT") {
    return "<xml><ToUserName><![CDATA[" + to + "]]></ToUserName><FromUserName><![CDATA[" + from +
           "]]></FromUserName><CreateTime>1514160001</CreateTime><MsgType><![CDATA[event]]></MsgType>"
           "<Event><![CDATA[CLICK]]></Event><EventKey><![CDATA[" + key + "]]></EventKey></xml>";
}

// Builds the expected text reply, with `to` as the user who clicked and `from` as the account. The
// content sits unescaped in CDATA, and CreateTime is the exact time the test passed in.
std::string reply(const std::string& to, const std::string& from, long long time, const std::string& content) {
    return "<xml><ToUserName><![CDATA[" + to + "]]></ToUserName><FromUserName><![CDATA[" + from +
           "]]></FromUserName><CreateTime>" + std::to_string(time) +
           "</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[" + content + "]]></Content></xml>";
}

// Every case hands click_reply the fixed time 1700000000, so the expected CreateTime is exact. An
// expected empty string means the plug-in declines the message and leaves it for the others.
TEST(ClickReply, AClickIsAnsweredWithItsKeyAndNothingElseIsAnswered) {
    struct Case {
        std::string message, reply;
    };
    // The empty-key case still gets a reply made of the prefix alone, so a present but empty
    // EventKey counts as a click.
    const Case cases[] = {
        {click("V1001_TODAY"), reply("oUSER", "gh_ACCOUNT", 1700000000, "你点击了菜单：V1001_TODAY")},
        {click("今日👍", "oFAN", "gh_OTHER"), reply("oFAN", "gh_OTHER", 1700000000, "你点击了菜单：今日👍")},
        {click(""), reply("oUSER", "gh_ACCOUNT", 1700000000, "你点击了菜单：")},
        // A key that would end the CDATA section goes in two.
        {click("a]]]]><![CDATA[>b"),
         "<xml><ToUserName><![CDATA[oUSER]]></ToUserName><FromUserName><![CDATA[gh_ACCOUNT]]></FromUserName>"
         "<CreateTime>1700000000</CreateTime><MsgType><![CDATA[text]]></MsgType>"
         "<Content><![CDATA[你点击了菜单：a]]]]><![CDATA[>b]]></Content></xml>"},
        // Other events and messages pass to the plug-ins after this one.
        {"<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oUSER]]></FromUserName>"
         "<CreateTime>1514160001</CreateTime><MsgType><![CDATA[event]]></MsgType><Event><![CDATA[VIEW]]></Event>"
         "<EventKey><![CDATA[https://example.invalid/]]></EventKey></xml>",
         ""},
        {"<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oUSER]]></FromUserName>"
         "<CreateTime>1514160001</CreateTime><MsgType><![CDATA[text]]></MsgType>"
         "<Content><![CDATA[CLICK]]></Content><MsgId>1</MsgId></xml>",
         ""},
        {"<xml><MsgType><![CDATA[event]]></MsgType><Event><![CDATA[subscribe]]></Event></xml>", ""},
        {"", ""},
        {"not xml", ""},
    };
    // Streaming the message makes a failing case identifiable in the test output.
    for (const auto& c : cases) EXPECT_EQ(sample::click_reply(c.message, 1700000000), c.reply) << c.message;
}

// Plain text without CDATA comes back as it stands. An unclosed element or an absent one gives an
// empty string rather than an error.
TEST(ClickReply, FieldsInsideCdataOrNot) {
    EXPECT_EQ(sample::xml_field("<xml><A><![CDATA[x<y]]></A></xml>", "A"), "x<y");
    EXPECT_EQ(sample::xml_field("<xml><CreateTime>17</CreateTime></xml>", "CreateTime"), "17");
    // The two adjacent CDATA sections are joined back into "a]]>b", undoing the split that
    // click_reply makes when it writes such a key.
    EXPECT_EQ(sample::xml_field("<xml><A><![CDATA[a]]]]><![CDATA[>b]]></A></xml>", "A"), "a]]>b");
    EXPECT_EQ(sample::xml_field("<xml><A>open", "A"), "");
    EXPECT_EQ(sample::xml_field("<xml></xml>", "A"), "");
}

// Each test loads the built sample module afresh and looks up its whole-message export. RTLD_NOW
// makes unresolved symbols fail at load time rather than at first call. RTLD_LOCAL keeps the
// module's symbols out of the scope used to resolve later loads.
class ClickPluginModule : public testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(GATEWAY_CLICK_SAMPLE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp keeps the test body from running with a null handle. dlerror
        // supplies the loader's reason.
        ASSERT_NE(handle_, nullptr) << dlerror();
        handler_ = reinterpret_cast<gateway_plugin_message_handler>(dlsym(handle_, GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME));
        ASSERT_NE(handler_, nullptr) << "export under its code-page-936 name";
    }
    void TearDown() override {
        // The guard covers a SetUp that failed before dlopen returned a handle.
        if (handle_) dlclose(handle_);
    }
    void* handle_ = nullptr;
    gateway_plugin_message_handler handler_ = nullptr;
};

// Lacking the three-argument export, the module can only be offered whole messages.
TEST_F(ClickPluginModule, ExportsOnlyTheWholeMessageHandler) {
    EXPECT_EQ(dlsym(handle_, GATEWAY_PLUGIN_EXPORT_NAME), nullptr) << "text messages are not its business";
}

TEST_F(ClickPluginModule, AnswersAClickAndGivesNullForTheRest) {
    const char* answer = handler_(click("V1001_今日", "oCLICK").c_str());
    ASSERT_NE(answer, nullptr);
    // The loaded export supplies its own time, so CreateTime is matched as any ten digits.
    // Everything else must match exactly, with the addresses swapped relative to the click.
    const std::regex expected(
        "<xml><ToUserName><!\\[CDATA\\[oCLICK\\]\\]></ToUserName><FromUserName><!\\[CDATA\\[gh_ACCOUNT\\]\\]>"
        "</FromUserName><CreateTime>[0-9]{10}</CreateTime><MsgType><!\\[CDATA\\[text\\]\\]></MsgType>"
        "<Content><!\\[CDATA\\[你点击了菜单：V1001_今日\\]\\]></Content></xml>");
    EXPECT_TRUE(std::regex_match(std::string(answer), expected)) << answer;
    // A message that is not a click, and empty input, each give a null pointer rather than an
    // empty reply.
    EXPECT_EQ(handler_("<xml><MsgType><![CDATA[image]]></MsgType></xml>"), nullptr);
    EXPECT_EQ(handler_(""), nullptr);
}

} // namespace
