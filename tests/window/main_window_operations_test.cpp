// What the main window's events do, through a view without a toolkit: the
// Qt and the Win32 windows both run exactly these operations.
#include "mainwindow/main_window_operations.h"

#include "app/host_scope.h"
#include "callback/callback_handler.h"
#include "common/settings.h"
#include "support/local_text.h"
#include "support/mock_http_server.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace gw {
namespace {

namespace fs = std::filesystem;

// Records what the operations show, and what the plug-in directory looked
// like when the list was shown.
class FakeView : public MainWindowView {
public:
    // Returns whatever the test put in form, which stands for the boxes as the user left them.
    SettingsForm settings_form() const override { return form; }
    void show_settings_form(const SettingsForm& shown) override {
        // Keeps the shown form so a test can read back what the operations loaded.
        form = shown;
        steps.push_back("form");
    }
    void show_plugin_list(const std::vector<std::string>& names) override {
        plugins = names;
        steps.push_back("list");
    }

    SettingsForm form;
    std::vector<std::string> plugins;
    std::vector<std::string> steps;
};

// Each test gets its own temporary program directory, mock platform and HostScope, so settings and
// plug-in files never carry over between tests.
class MainWindowOperations : public ::testing::Test {
protected:
    void SetUp() override {
        Host host;
        host.program_directory = home_.path();
        host.api_base = platform_.base_url();
        // Every log line is kept in lines_, where logged() and the tests search it.
        host.log = [this](const std::string& text) { lines_.push_back(text); };
        scope_ = std::make_unique<HostScope>(std::move(host));
    }
    // Members are destroyed after TearDown, so the scope ends while platform_ and lines_, which
    // the host refers to, still exist.
    void TearDown() override { scope_.reset(); }
    const Core& core() const { return *scope_->core(); }

    // Matches a substring of any logged line after converting the UTF-8 needle to local text, the
    // form the log lines are in.
    bool logged(const std::string& utf8) const {
        for (const std::string& line : lines_)
            if (line.find(test::local(utf8)) != std::string::npos) return true;
        return false;
    }

    // The platform hands out one token to whoever asks.
    test::MockHttpServer platform_{[](const test::MockRequest&) {
        return test::http_reply("200 OK", R"({"access_token":"T1","expires_in":7200})");
    }};
    test::TempDir home_;
    std::vector<std::string> lines_;
    std::unique_ptr<HostScope> scope_;
};

// Creation on a fresh program directory must show the plug-in list before the settings form, and
// that list must be empty even though the plug-in directory is only made afterwards.
TEST_F(MainWindowOperations, FirstStartShowsAnEmptyListThenMakesTheDirectory) {
    FakeView view;
    // A leftover entry in the view, so an empty list afterwards proves show_plugin_list replaced
    // the names rather than leaving them.
    view.plugins = {"stale.dll"};
    on_main_window_created(core(), view);
    // steps records the call order, so this checks that the list was shown before the form.
    EXPECT_EQ(view.steps, (std::vector<std::string>{"list", "form"}));
    EXPECT_TRUE(view.plugins.empty());
    EXPECT_TRUE(fs::is_directory(home_ / "plugin"));
    // Nothing has been written to the settings, so every box comes back empty, starting with
    // Token.
    EXPECT_EQ(view.form.token, "");
    EXPECT_EQ(view.form.encoding_aes_key, "");
    // The empty Token is told, then the token refresh logs its outcome.
    ASSERT_EQ(lines_.size(), 2u);
    // Lines are in local text, so the needle is converted with test::local before searching.
    EXPECT_NE(lines_[0].find(test::local("Token为空")), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[1].find(test::local("access_token成功：T1")), std::string::npos) << lines_[1];
    // The refresh stores the mock's token as the access_token setting, so callers that read that
    // setting get T1.
    EXPECT_EQ(read_setting(core(), SettingKey::access_token), "T1");
}

// A subdirectory named like a plug-in, a non-ASCII name and a .txt file test which directory
// entries count as plug-ins.
TEST_F(MainWindowOperations, StartShowsTheFilesOfThePluginDirectoryAndTheSettings) {
    // A directory whose name ends in .dll must not appear in the list.
    fs::create_directories(home_ / "plugin" / "dir.dll");
    test::write_file(home_ / "plugin/测试.dll", "x");
    test::write_file(home_ / "plugin" / "b.dll", "x");
    test::write_file(home_ / "plugin" / "note.txt", "x");
    ASSERT_TRUE(write_setting(core(), SettingKey::token, "tok"));
    ASSERT_TRUE(write_setting(core(), SettingKey::app_id, "wx1"));
    ASSERT_TRUE(write_setting(core(), SettingKey::app_secret, "sec"));
    // Reply texts are stored as local text, the form of them the view is expected to receive.
    ASSERT_TRUE(write_setting(core(), SettingKey::follow_reply, test::local("欢迎")));
    ASSERT_TRUE(write_setting(core(), SettingKey::search_failed_reply, test::local("没有找到")));
    ASSERT_TRUE(write_setting(core(), SettingKey::encoding_aes_key, "k43"));

    FakeView view;
    on_main_window_created(core(), view);
    // The vectors are compared whole, so b.dll coming first is part of what is checked, and the
    // non-ASCII name arrives as local text.
    EXPECT_EQ(view.plugins, (std::vector<std::string>{"b.dll", test::local("测试.dll")}));
    EXPECT_EQ(view.form.token, "tok");
    EXPECT_EQ(view.form.app_id, "wx1");
    EXPECT_EQ(view.form.app_secret, "sec");
    EXPECT_EQ(view.form.follow_reply, test::local("欢迎"));
    EXPECT_EQ(view.form.search_failed_reply, test::local("没有找到"));
    EXPECT_EQ(view.form.encoding_aes_key, "k43");
    // With a Token already saved, creation must not log the empty-token notice.
    EXPECT_FALSE(logged("Token为空"));
    // Creation makes exactly one request, the token refresh, with app_id and secret taken from the
    // saved settings.
    ASSERT_EQ(platform_.requests().size(), 1u);
    EXPECT_EQ(platform_.requests()[0].target(), "/cgi-bin/token?grant_type=client_credential&appid=wx1&secret=sec");
}

// Saving writes each of the six boxes as given, and it logs the empty-token notice only when the
// Token box is empty.
TEST_F(MainWindowOperations, SaveWritesEveryBoxAndTellsOfAnEmptyToken) {
    struct Case {
        const char* token;
        bool told;
    };
    for (const Case& c : {Case{"new-token", false}, Case{"", true}}) {
        // Each case checks only the lines logged while it runs.
        lines_.clear();
        FakeView view;
        // The aggregate order is token, app_id, app_secret, follow_reply, search_failed_reply,
        // encoding_aes_key, as the reads below confirm.
        view.form = {c.token, "wx2", "secret2", test::local("关注了"), "", "key"};
        save_settings(core(), view);
        EXPECT_EQ(read_setting(core(), SettingKey::token), c.token);
        EXPECT_EQ(read_setting(core(), SettingKey::app_id), "wx2");
        EXPECT_EQ(read_setting(core(), SettingKey::app_secret), "secret2");
        EXPECT_EQ(read_setting(core(), SettingKey::follow_reply), test::local("关注了"));
        // An empty box is written as an empty value.
        EXPECT_EQ(read_setting(core(), SettingKey::search_failed_reply), "");
        EXPECT_EQ(read_setting(core(), SettingKey::encoding_aes_key), "key");
        EXPECT_EQ(logged("Token为空"), c.told) << c.token;
        // save_settings only reads the view, so neither show method may run.
        EXPECT_TRUE(view.steps.empty()) << "saving shows nothing";
    }
    // The file keeps its local-text bytes.
    EXPECT_NE(test::read_file(home_ / "配置.ini").find(test::local("关注了")), std::string::npos);
}

// A follow reply with a character code page 936 lacks, typed into the
// window: 配置.ini keeps code page 936's bytes for the rest and GB18030's
// for the emoji, and the follow event is answered with it in UTF-8.
TEST_F(MainWindowOperations, AnEmojiInTheFollowReplyIsSavedAndSentWhole) {
    FakeView view;
    // The form holds local text, as a view fills it from what the user typed.
    view.form = {"tok", "wx2", "secret2", test::local("欢迎👍"), "", ""};
    save_settings(core(), view);
    // read_file returns the raw bytes of 配置.ini, so this checks the encoding actually stored,
    // independent of what read_setting converts back.
    EXPECT_NE(test::read_file(home_ / "配置.ini").find("\xBB\xB6\xD3\xAD\x94\x39\xD1\x31"), std::string::npos)
        << "欢迎 in code page 936, then 👍 in GB18030";
    // Reading the value back gives the same local text, so the emoji survives the round trip.
    EXPECT_EQ(read_setting(core(), SettingKey::follow_reply), test::local("欢迎👍"));

    // A subscribe event, the message the saved follow reply answers.
    const std::string xml = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oFAN]]>"
                            "</FromUserName><CreateTime>1514160000</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[subscribe]]></Event></xml>";
    // A raw request whose query is signed with "tok", the Token just saved, and whose
    // Content-Length equals the XML size.
    const CallbackDecision decision =
        decide_callback(core(), "POST /wx?" + test::signed_query("tok") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                    "Content-Length: " + std::to_string(xml.size()) + "\r\n\r\n" + xml);
    ASSERT_EQ(decision.action, CallbackDecision::Action::respond);
    // The needle is a plain UTF-8 literal without test::local, so this checks that the reply
    // carries UTF-8 rather than local text.
    EXPECT_NE(decision.body.find("<Content><![CDATA[欢迎👍]]></Content>"), std::string::npos) << decision.body;
}

TEST_F(MainWindowOperations, RefreshReadsTheDirectoryAgain) {
    FakeView view;
    // Creation makes the plug-in directory, so a.dll can be written into it next.
    on_main_window_created(core(), view);
    test::write_file(home_ / "plugin" / "a.dll", "x");
    refresh_plugin_list(core(), view);
    // Refresh picks up a file added after creation.
    EXPECT_EQ(view.plugins, std::vector<std::string>{"a.dll"});
    fs::remove(home_ / "plugin" / "a.dll");
    refresh_plugin_list(core(), view);
    // It also drops a file that has been removed.
    EXPECT_TRUE(view.plugins.empty());
    // Refresh never makes the directory.
    fs::remove_all(home_ / "plugin");
    refresh_plugin_list(core(), view);
    EXPECT_FALSE(fs::exists(home_ / "plugin"));
}

} // namespace
} // namespace gw
