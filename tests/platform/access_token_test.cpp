// The access-token manager against a loopback mock of the platform's token
// interface: what it asks, what it logs and what it stores.
#include "platform/access_token.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "support/case_names.h"
#include "support/fixed_clock.h"
#include "support/local_text.h"
#include "support/mock_http_server.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "system/file_replace.h"
#include "system/profile_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <system_error>

namespace {

using namespace gw::test;

using gw::test::PrintTo;  // failure messages name the case

// Wraps a body as a 200 reply with a JSON content type, the form the token interface answers in.
MockReply json_reply(std::string_view body) {
    return http_reply("200 OK", body, {"Content-Type: application/json; encoding=utf-8"});
}

// A program directory with a configuration file, a log that records every
// line, and the platform's token interface on a loopback port answering
// with whatever reply the test sets.
class AccessToken : public testing::Test {
protected:
    void SetUp() override {
        // Only the token path gets the test's reply; any other target gets 404. The handler runs
        // on the server's thread, so it reads reply_ under the mutex.
        platform_.set_handler([this](const MockRequest& request) {
            if (!request.target().starts_with("/cgi-bin/token?")) return http_reply("404 Not Found", "");
            std::lock_guard lock(mutex_);
            return reply_;
        });
        // The core's log callback appends under the same mutex, and the fixed clock makes every
        // line start with the same time text.
        core_ = std::make_unique<gw::test::TestCore>(
            home_.path(),
            [this](const std::string& text) {
                std::lock_guard lock(mutex_);
                log_.push_back(text);
            },
            christmas_morning_clock());
        // Every request in these tests goes to the loopback server instead of the real interface.
        core().api_base = platform_.base_url();
        // The file system as it is, until a test makes it refuse.
        gw::set_profile_replacer([this](std::string_view file, const std::string& data, std::string* reason) {
            std::lock_guard lock(mutex_);
            if (refusal_.empty()) return gw::replace_file(file, data, reason);
            if (reason) *reason = refusal_;
            return false;
        });
        // The stored token starts as OLD, so each test can tell a newly stored token from an
        // untouched one.
        gw::write_setting(core(), gw::SettingKey::app_id, "wx-app-1");
        gw::write_setting(core(), gw::SettingKey::app_secret, "s3cr3t");
        gw::write_setting(core(), gw::SettingKey::access_token, "OLD");
    }

    void TearDown() override {
        // The replacer lambda captures this, so it is removed before the fixture goes away.
        gw::set_profile_replacer(nullptr);
        core_.reset();
    }
    // TestCore's operator* gives the gw::Core it wraps, hence the double dereference.
    gw::Core& core() const { return **core_; }

    // Every later write of 配置.ini fails with these words; empty: none.
    void refuse_writes(const std::string& reason) {
        std::lock_guard lock(mutex_);
        refusal_ = reason;
    }

    void answer(MockReply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }

    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // Refreshes and returns the one log line it wrote with its time text
    // checked and cut out ("[" + time text + rest -> rest); nullopt when it
    // wrote none.
    std::optional<std::string> refresh_and_read_log(const std::string& wording) {
        // Counting first lets only the lines written by this refresh be examined.
        size_t before = log().size();
        gw::refresh_access_token(core(), wording);
        std::vector<std::string> lines = log();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        if (lines.empty()) return std::nullopt;
        // More than one line fails the test, but the first line is still returned for the
        // comparison.
        EXPECT_EQ(lines.size(), 1u);
        const std::string& line = lines.front();
        const std::string stamp = "[" + std::string(kChristmasMorningText);
        EXPECT_TRUE(line.starts_with(stamp)) << line;
        // If the stamp is missing, the whole line is returned, so the failed comparison shows it.
        return line.starts_with(stamp) ? line.substr(stamp.size()) : line;
    }

    TempDir home_;
    MockHttpServer platform_;
    std::unique_ptr<gw::test::TestCore> core_;
    // Guards log_, reply_ and refusal_, which the server thread, the log callback and the replacer
    // share with the test.
    std::mutex mutex_;
    std::vector<std::string> log_;
    MockReply reply_;
    std::string refusal_;
};

struct ReplyCase {
    const char* name;
    MockReply reply;
    // nullopt means the refresh must write no line at all.
    std::optional<std::string> log_after_time;  // the log line after "[" + time text
    std::string stored;
};

class AccessTokenReply : public AccessToken, public testing::WithParamInterface<ReplyCase> {};

TEST_P(AccessTokenReply, LogsAndStoresAsTheReplySays) {
    const ReplyCase& c = GetParam();
    answer(c.reply);
    EXPECT_EQ(refresh_and_read_log(gw::startup_wording()), c.log_after_time);
    EXPECT_EQ(gw::read_setting(core(), gw::SettingKey::access_token), c.stored);
}

// By these cases, a token is taken only when access_token is the first member. An errcode is
// recognised only without a blank after its colon. Codes outside the wording table, like 40013,
// and dropped connections log nothing. Every failure keeps OLD.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessTokenReply,
    testing::Values(
        ReplyCase{"token_first_member", json_reply(R"({"access_token":"TOKEN-1","expires_in":7200})"),
                  local("]\r\naccess_token成功：TOKEN-1\r\n\r\n"), "TOKEN-1"},
        ReplyCase{"token_last_member", json_reply(R"({"expires_in":7200,"access_token":"TOKEN-2"})"), std::nullopt,
                  "OLD"},
        ReplyCase{"busy", json_reply(R"({"errcode":-1,"errmsg":"system error"})"),
                  local("]\r\naccess_token更新失败：系统繁忙\r\n\r\n"), "OLD"},
        ReplyCase{"wrong_secret", json_reply(R"({"errcode":40001,"errmsg":"invalid credential"})"),
                  local("]\r\naccess_token更新失败：AppSecret错误或者AppSecret不属于这个公众号，"
                        "请开发者确认AppSecret的正确性\r\n\r\n"),
                  "OLD"},
        ReplyCase{"wrong_grant_type", json_reply(R"({"errcode":40002,"errmsg":"invalid grant_type"})"),
                  local("]\r\naccess_token更新失败：请确保grant_type字段值为client_credential\r\n\r\n"), "OLD"},
        ReplyCase{"address_not_listed", json_reply(R"({"errcode":40164,"errmsg":"invalid ip"})"),
                  local("]\r\naccess_token更新失败：调用接口的IP地址不在白名单中，"
                        "请在接口IP白名单中进行设置\r\n\r\n"),
                  "OLD"},
        ReplyCase{"code_outside_the_table", json_reply(R"({"errcode":40013,"errmsg":"invalid appid"})"),
                  std::nullopt, "OLD"},
        ReplyCase{"blank_after_the_colon", json_reply(R"({"errcode": -1,"errmsg":"system error"})"), std::nullopt,
                  "OLD"},
        ReplyCase{"connection_fails", dropped_reply(), std::nullopt, "OLD"}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// The same reply is sent twice, so only the wording passed in can make the two lines differ.
TEST_F(AccessToken, StartUpAndTimerDifferOnlyInWording) {
    answer(json_reply(R"({"access_token":"T","expires_in":7200})"));
    std::optional<std::string> at_start = refresh_and_read_log(gw::startup_wording());
    std::optional<std::string> on_timer = refresh_and_read_log(gw::timer_wording());
    EXPECT_EQ(at_start, local("]\r\naccess_token成功：T\r\n\r\n"));
    EXPECT_EQ(on_timer, local("]\r\naccess_token刷新成功：T\r\n\r\n"));
}

TEST_F(AccessToken, UnreachablePlatformLogsNothing) {
    // With the server stopped, the refresh gets no reply at all; it still logs nothing and keeps
    // OLD.
    platform_.stop();
    EXPECT_EQ(refresh_and_read_log(gw::timer_wording()), std::nullopt);
    EXPECT_EQ(gw::read_setting(core(), gw::SettingKey::access_token), "OLD");
}

// A full disk: the fetch is reported as ever, the token that could not be
// stored follows in a line of its own, and the file, and every read of it,
// keep the old token.
TEST_F(AccessToken, ATokenThatCannotBeStoredIsSaidSoAfterTheFetch) {
    const std::filesystem::path file = home_ / "配置.ini";
    const std::string before = read_file(file);
    // The refusal reason is the system's text for ENOSPC, and the second expected line embeds it
    // in the local encoding.
    const std::string full = std::generic_category().message(ENOSPC);
    refuse_writes(full);
    answer(json_reply(R"({"access_token":"NEW-1","expires_in":7200})"));
    gw::refresh_access_token(core(), gw::timer_wording());

    const std::string stamp = "[" + std::string(kChristmasMorningText);
    // The fetch is reported first, and the failed save follows in a separate line.
    const std::vector<std::string> expected = {
        stamp + local("]\r\naccess_token刷新成功：NEW-1\r\n\r\n"),
        stamp + local("]\r\n配置.ini保存失败：access_token未能写入（") + local(full) +
            local("），文件中仍是之前的值\r\n\r\n"),
    };
    EXPECT_EQ(log(), expected);
    // The file keeps its exact bytes, and the setting still reads OLD.
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(gw::read_setting(core(), gw::SettingKey::access_token), "OLD");

    // Once the disk takes it again, the next token is stored and nothing
    // more is said.
    refuse_writes("");
    answer(json_reply(R"({"access_token":"NEW-2","expires_in":7200})"));
    EXPECT_EQ(refresh_and_read_log(gw::timer_wording()), local("]\r\naccess_token刷新成功：NEW-2\r\n\r\n"));
    EXPECT_EQ(gw::read_setting(core(), gw::SettingKey::access_token), "NEW-2");
}

struct UrlCase {
    const char* name;
    std::string app_id;
    std::string app_secret;
    std::string target;
};

class AccessTokenUrl : public AccessToken, public testing::WithParamInterface<UrlCase> {};

TEST_P(AccessTokenUrl, CarriesAppIdAndSecretUnescaped) {
    const UrlCase& c = GetParam();
    gw::write_setting(core(), gw::SettingKey::app_id, c.app_id);
    gw::write_setting(core(), gw::SettingKey::app_secret, c.app_secret);
    answer(json_reply("{}"));
    gw::refresh_access_token(core(), gw::startup_wording());
    auto requests = platform_.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The request line carries appid and secret exactly as stored, with no percent-encoding, as a
    // GET with no body and no cookie.
    EXPECT_EQ(requests[0].request_line, "GET " + c.target + " HTTP/1.1");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_TRUE(requests[0].header_values("Cookie").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccessTokenUrl,
    testing::Values(UrlCase{"plain", "wx-app-1", "s3cr3t",
                            "/cgi-bin/token?grant_type=client_credential&appid=wx-app-1&secret=s3cr3t"},
                    UrlCase{"reserved_characters_as_they_are", "wx+1", "a=b&c/d%41",
                            "/cgi-bin/token?grant_type=client_credential&appid=wx+1&secret=a=b&c/d%41"},
                    UrlCase{"empty_values_sent_empty", "", "",
                            "/cgi-bin/token?grant_type=client_credential&appid=&secret="}),
    [](const testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

// A default Core targets the platform's public host; the fixture's SetUp overrides this with the
// mock's base URL.
TEST(AccessTokenApiBase, DefaultsToThePlatform) { EXPECT_EQ(gw::Core().api_base, "https://api.weixin.qq.com"); }

} // namespace
