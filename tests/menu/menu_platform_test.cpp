// The menu fetch and submission on the platform's one call path: a token
// the platform refuses is renewed and the request repeated once.
#include "menu/menu_fetch.h"
#include "menu/menu_submission.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "support/fixed_clock.h"
#include "support/mock_http_server.h"
#include "support/settable_steady_clock.h"
#include "support/temp_dir.h"
#include "support/test_core.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>

namespace {

using namespace gw::test;

// A menu with one click button, returned as the body of each successful menu/get.
const std::string kMenu = R"({"menu":{"button":[{"type":"click","name":"A","key":"K"}]}})";

TEST(MenuOnThePlatformPath, ARefusedTokenIsRenewedAndTheRequestRepeated) {
    // Every access to log goes through mutex.
    std::mutex mutex;
    std::vector<std::string> log;
    // The token endpoint always hands out NEW, any call made with OLD is refused with errcode
    // 42001, and only the NEW calls to menu/get and menu/create succeed; anything else gets a 404.
    MockHttpServer platform([](const MockRequest& request) {
        const std::string target = request.target();
        if (target.starts_with("/cgi-bin/token?"))
            return http_reply("200 OK", R"({"access_token":"NEW","expires_in":7200})");
        if (target.ends_with("access_token=OLD"))
            return http_reply("200 OK", R"({"errcode":42001,"errmsg":"access_token expired"})");
        if (target == "/cgi-bin/menu/get?access_token=NEW") return http_reply("200 OK", kMenu);
        if (target == "/cgi-bin/menu/create?access_token=NEW") return http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
        return http_reply("404 Not Found", "");
    });
    TempDir home;
    TestCore core(
        home.path(),
        [&](const std::string& text) {
            std::lock_guard lock(mutex);
            log.push_back(gw::local_to_utf8(text));
        },
        christmas_morning_clock());
    core->api_base = platform.base_url();
    SettableSteadyClock steady;
    // With the settable clock the test decides when a forced refresh is allowed again.
    core->forced_refresh.set_clock(steady.function());
    const std::string t = "[" + std::string(kChristmasMorningText) + "]\r\n";

    struct Step {
        const char* name;
        std::function<void()> run;
        std::string path;  // asked with OLD, then with NEW
        std::vector<std::string> log;
    };
    gw::MenuData data;
    const Step steps[] = {
        {"fetch", [&] { ASSERT_TRUE(gw::fetch_menu(*core, data, {})->has_menu); }, "/cgi-bin/menu/get",
         {t + "清除数组完毕！\r\n\r\n", t + "access_token刷新成功：NEW\r\n\r\n", t + "菜单获取成功！\r\n\r\n"}},
        {"submission", [&] { gw::submit_menu(*core, {}, data); }, "/cgi-bin/menu/create",
         {t + "access_token刷新成功：NEW\r\n\r\n", t + "菜单定义成功！\r\n\r\n"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each step starts from OLD, so its first call is refused and its refresh stores NEW.
        gw::write_setting(*core, gw::SettingKey::access_token, "OLD");
        steady.advance(std::chrono::seconds(30));  // past the last step's forced refresh
        // Counting from the current size lets the second step check only its own requests: exactly
        // three (OLD call, token call, NEW call) show the request is repeated once, not more.
        const size_t asked = platform.requests().size();
        {
            std::lock_guard lock(mutex);
            log.clear();
        }
        // The fetch logs the clearing line before the refresh; the submission has no clearing
        // line.
        step.run();
        const auto requests = platform.requests();
        ASSERT_EQ(requests.size(), asked + 3);
        EXPECT_EQ(requests[asked].target(), step.path + "?access_token=OLD");
        EXPECT_TRUE(requests[asked + 1].target().starts_with("/cgi-bin/token?"));
        EXPECT_EQ(requests[asked + 2].target(), step.path + "?access_token=NEW");
        std::lock_guard lock(mutex);
        // The middle submission line depends on the fetched menu data, so it is removed and only
        // the refresh and success lines are compared.
        if (std::string(step.name) == "submission") {
            // The menu text and reply lead the success line.
            ASSERT_EQ(log.size(), 3u);
            log.erase(log.begin() + 1);
        }
        EXPECT_EQ(log, step.log);
    }
}

// Titles with characters code page 936 lacks come back from the window's
// rows and lists to the platform unchanged.
TEST(MenuOnThePlatformPath, TitlesWithEmojiAreFetchedAndSubmittedUnchanged) {
    // Button 1 holds two sub_buttons, so the fetch has to fill data.sub_names[1] with two names.
    const std::string menu =
        R"({"menu":{"button":[{"type":"click","name":"今日👍","key":"V1001_今日"},)"
        R"({"name":"更多🎉","sub_button":[{"type":"view","name":"官网🌐","url":"https://example.invalid/"},)"
        R"({"type":"click","name":"赞😀","key":"V2_赞"}]}]}})";
    MockHttpServer platform([&menu](const MockRequest& request) {
        if (request.target() == "/cgi-bin/menu/get?access_token=TOK") return http_reply("200 OK", menu);
        if (request.target() == "/cgi-bin/menu/create?access_token=TOK")
            return http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
        return http_reply("404 Not Found", "");
    });
    TempDir home;
    TestCore core(home.path(), [](const std::string&) {}, christmas_morning_clock());
    core->api_base = platform.base_url();
    gw::write_setting(*core, gw::SettingKey::access_token, "TOK");

    gw::MenuData data;
    const auto reading = gw::fetch_menu(*core, data, {});
    ASSERT_TRUE(reading && reading->has_menu);
    // Fetched titles are stored in the local encoding, so the expected values go through
    // utf8_to_local.
    EXPECT_EQ(reading->rows[0].title, gw::utf8_to_local("今日👍"));
    EXPECT_EQ(reading->rows[1].title, gw::utf8_to_local("更多🎉"));
    ASSERT_EQ(data.sub_names[1].size(), 2u);
    EXPECT_EQ(data.sub_names[1][0], gw::utf8_to_local("官网🌐"));
    // The rows as window 2 shows them.
    std::array<gw::MainRow, 3> rows;
    // Copies the fetched title, type and value of the first three rows into the rows that
    // submit_menu takes.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {reading->rows[i].title, reading->rows[i].type, reading->rows[i].value};
    gw::submit_menu(*core, rows, data);

    const auto requests = platform.requests();
    // Two requests: the get and the create; TOK is accepted, so no token request comes between
    // them.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target(), "/cgi-bin/menu/create?access_token=TOK");
    const std::string posted = requests[1].body;
    // Each title and key has to appear in quotes in the posted UTF-8 body, which shows nothing was
    // lost in the local round trip.
    for (const char* text : {"\"今日👍\"", "\"更多🎉\"", "\"官网🌐\"", "\"赞😀\"", "\"V1001_今日\"", "\"V2_赞\""})
        EXPECT_NE(posted.find(text), std::string::npos) << text << " in " << posted;
}

// A code of the platform's table is followed by its meaning; the failure
// lines keep their form.
TEST(MenuOnThePlatformPath, FailuresWithAKnownCodeAreFollowedByTheirMeaning) {
    std::vector<std::string> log;
    // Every request except menu/get gets errcode 40164, so the submission fails.
    MockHttpServer platform([](const MockRequest& request) {
        if (request.target().starts_with("/cgi-bin/menu/get?"))
            return http_reply("200 OK", R"({"errcode":46003,"errmsg":"menu no exist"})");
        return http_reply("200 OK", R"({"errcode":40164,"errmsg":"invalid ip 1.2.3.4"})");
    });
    TempDir home;
    TestCore core(home.path(), [&](const std::string& text) { log.push_back(gw::local_to_utf8(text)); },
                  christmas_morning_clock());
    core->api_base = platform.base_url();
    gw::write_setting(*core, gw::SettingKey::access_token, "TOKEN");
    gw::MenuData data;
    // fetch_menu still returns a reading when the platform answers with an error; it only has
    // has_menu false.
    EXPECT_FALSE(gw::fetch_menu(*core, data, {})->has_menu);
    gw::submit_menu(*core, {}, data);
    const std::string t = "[" + std::string(kChristmasMorningText) + "]\r\n";
    // Each failure line is followed by a line giving the code's meaning, and the clearing line
    // comes first.
    EXPECT_EQ(log, (std::vector<std::string>{
                       t + "清除数组完毕！\r\n\r\n",
                       t + "菜单获取失败！{\"errcode\":46003,\"errmsg\":\"menu no exist\"}\r\n\r\n",
                       t + "错误码46003：不存在的菜单数据\r\n\r\n",
                       t + "菜单定义失败：40164\r\n\r\n",
                       t + "错误码40164：调用接口的IP地址不在白名单中，请在公众平台的接口IP白名单中设置\r\n\r\n",
                   }));
}

// With a proxy the menu's requests go through it too (the stand-in proxy
// answers as the platform; the base names a host nobody reaches directly).
TEST(MenuOnThePlatformPath, TheFetchAndTheSubmissionGoThroughTheProxy) {
    // The proxy answers menu/get with kMenu and every other request with errcode 0.
    MockHttpServer proxy([](const MockRequest& request) {
        if (request.target().find("/cgi-bin/menu/get?") != std::string::npos) return http_reply("200 OK", kMenu);
        return http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
    });
    TempDir home;
    TestCore core(home.path());
    // Names under .invalid never resolve, so both requests can only succeed through the proxy.
    core->api_base = "http://platform.invalid";
    core->route.proxy = proxy.address();
    gw::write_setting(*core, gw::SettingKey::access_token, "TOKEN");
    gw::MenuData data;
    ASSERT_TRUE(gw::fetch_menu(*core, data, {})->has_menu);
    gw::submit_menu(*core, {}, data);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The absolute URL in the request line shows the request was sent as a proxy request.
    EXPECT_EQ(requests[0].request_line, "GET http://platform.invalid/cgi-bin/menu/get?access_token=TOKEN HTTP/1.1");
    EXPECT_EQ(requests[1].request_line, "POST http://platform.invalid/cgi-bin/menu/create?access_token=TOKEN HTTP/1.1");
    EXPECT_NE(requests[1].body.find("\"button\""), std::string::npos) << requests[1].body;
}

} // namespace
