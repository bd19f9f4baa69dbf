// The one path of platform calls against a loopback mock of the platform:
// a refused token renewed once and the call repeated, the gate on forced
// refreshes, the stable token, the backup host.
#include "platform/platform_call.h"

#include "common/settings.h"
#include "common/text_routines.h"
#include "platform/access_token.h"
#include "platform/customer_service.h"
#include "http/test_pki.h"
#include "support/answers.h"
#include "support/fixed_clock.h"
#include "support/mock_http_server.h"
#include "support/recording_metrics.h"
#include "support/scoped_env.h"
#include "support/settable_steady_clock.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "support/test_proxy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace {

using namespace gw::test;
using namespace std::chrono_literals;

// The send path up to the token value; the handler and send_line both splice the token in right
// after it.
const std::string kSend = "/cgi-bin/message/custom/send?access_token=";
const std::string kHello =
    "<xml><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hello]]></Content></xml>";

// The errmsg is always "x", so failure lines in these tests end in "：x".
MockReply errcode_reply(int code) {
    return http_reply("200 OK", R"({"errcode":)" + std::to_string(code) + R"(,"errmsg":"x"})");
}

// A platform whose token interfaces hand out NEW (or what the test sets),
// and whose customer-service interface refuses the tokens the test names.
class PlatformCall : public testing::Test {
protected:
    void SetUp() override {
        // Both token endpoints return token_reply_. A send is refused with refusal_ when its token
        // is OLD or refuse_every_token_ is set, and answered with errcode 0 otherwise. Everything
        // is read under mutex_ because set() changes it between cases.
        platform_.set_handler([this](const MockRequest& request) {
            std::lock_guard lock(mutex_);
            const std::string target = request.target();
            if (target.starts_with("/cgi-bin/token?") || target.starts_with("/cgi-bin/stable_token"))
                return token_reply_;
            if (target.starts_with(kSend)) {
                const std::string token = target.substr(kSend.size());
                if (token == "OLD" || refuse_every_token_) return refusal_;
                return errcode_reply(0);
            }
            return http_reply("404 Not Found", "");
        });
        core_ = std::make_unique<TestCore>(
            home_.path(),
            [this](const std::string& text) {
                std::lock_guard lock(mutex_);
                log_.push_back(gw::local_to_utf8(text));
            },
            christmas_morning_clock());
        core().api_base = platform_.base_url();
        core().metrics = metrics_;
        // The forced-refresh gate reads time from steady_, so tests move it with advance() instead
        // of sleeping.
        core().forced_refresh.set_clock(steady_.function());
        gw::write_setting(core(), gw::SettingKey::app_id, "wx1");
        gw::write_setting(core(), gw::SettingKey::app_secret, "s1");
        // The app id and secret feed the token request in kToken. OLD is the token the handler
        // refuses.
        gw::write_setting(core(), gw::SettingKey::access_token, "OLD");
    }
    void TearDown() override { core_.reset(); }
    gw::Core& core() const { return **core_; }

    // All three are replaced under one lock. The defaults refuse only OLD, with 40001.
    void set(MockReply token_reply, MockReply refusal = errcode_reply(40001), bool refuse_every_token = false) {
        std::lock_guard lock(mutex_);
        token_reply_ = std::move(token_reply);
        refusal_ = std::move(refusal);
        refuse_every_token_ = refuse_every_token;
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    // The request lines the platform saw since the last call.
    std::vector<std::string> asked() {
        const auto requests = platform_.requests();
        std::vector<std::string> lines;
        for (size_t i = seen_; i < requests.size(); ++i) lines.push_back(requests[i].request_line);
        // Moving seen_ to the end makes successive calls return disjoint slices: with three
        // requests already seen and two new ones, the call returns those two.
        seen_ = requests.size();
        return lines;
    }

    MockHttpServer platform_;
    TempDir home_;
    SettableSteadyClock steady_;
    std::unique_ptr<TestCore> core_;
    std::shared_ptr<RecordingMetrics> metrics_ = std::make_shared<RecordingMetrics>();
    std::mutex mutex_;
    MockReply token_reply_ = http_reply("200 OK", R"({"access_token":"NEW","expires_in":7200})");
    MockReply refusal_ = errcode_reply(40001);
    bool refuse_every_token_ = false;
    std::vector<std::string> log_;
    size_t seen_ = 0;
};

// The client-credential GET built from wx1 and s1, as written in SetUp.
const std::string kToken = "GET /cgi-bin/token?grant_type=client_credential&appid=wx1&secret=s1 HTTP/1.1";
std::string send_line(const std::string& token) {
    return "POST " + kSend + token + " HTTP/1.1";
}

// 40001, 42001 and 40014 each trigger one token request and one repeat with NEW. If NEW is refused
// too, the failure is logged with a line of the code's meaning, and no second token request
// follows. 40013 is logged without renewal. Metrics name the path without its query and add the
// errcode; the token call counts as 0.
TEST_F(PlatformCall, ARefusedTokenIsRenewedAndTheSendRepeatedOnce) {
    struct Case {
        int code;
        bool refused_again;  // the new token is refused too
        std::vector<std::string> asked;
        std::vector<std::string> log;
        std::vector<std::string> counted;  // each request with its errcode, no query
    };
    const auto send_call = [](const std::string& code) { return "platform_call /cgi-bin/message/custom/send " + code; };
    const std::string token_call = "platform_call /cgi-bin/token 0";
    const std::string refreshed = T + "access_token刷新成功：NEW\r\n\r\n";
    const std::string sent = T + "客服消息已发出：oU\r\n\r\n";
    const auto failed = [](int code) {
        return T + "客服消息发送失败：oU，错误码" + std::to_string(code) + "：x\r\n\r\n";
    };
    const std::string invalid_credential =
        T + "错误码40001：AppSecret错误，或者access_token无效，请核对AppSecret，或确认调用的是这个公众号\r\n\r\n";
    const std::string invalid_app_id = T + "错误码40013：不合法的AppID，请检查AppID是否正确，注意大小写\r\n\r\n";
    const Case cases[] = {
        {40001,
         false,
         {send_line("OLD"), kToken, send_line("NEW")},
         {refreshed, sent},
         {send_call("40001"), token_call, send_call("0")}},
        {42001,
         false,
         {send_line("OLD"), kToken, send_line("NEW")},
         {refreshed, sent},
         {send_call("42001"), token_call, send_call("0")}},
        {40014,
         false,
         {send_line("OLD"), kToken, send_line("NEW")},
         {refreshed, sent},
         {send_call("40014"), token_call, send_call("0")}},
        // Never more than once per call.
        {40001,
         true,
         {send_line("OLD"), kToken, send_line("NEW")},
         {refreshed, failed(40001), invalid_credential},
         {send_call("40001"), token_call, send_call("40001")}},
        // Another error is no matter of the token.
        {40013, false, {send_line("OLD")}, {failed(40013), invalid_app_id}, {send_call("40013")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The previous case may have stored NEW, so OLD is put back to be refused again.
        gw::write_setting(core(), gw::SettingKey::access_token, "OLD");
        steady_.advance(30s);  // each case past the last one's forced refresh
        set(http_reply("200 OK", R"({"access_token":"NEW","expires_in":7200})"), errcode_reply(c.code),
            c.refused_again);
        const size_t logged = log().size();
        // Clears what earlier steps recorded, so the later take sees only this send's entries.
        metrics_->take("");
        gw::send_custom_message(core(), "oU", kHello);
        EXPECT_EQ(asked(), c.asked);
        const auto lines = log();
        // Only the lines added since the count taken before the send.
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(logged), lines.end()), c.log);
        EXPECT_EQ(metrics_->take("platform_call "), c.counted);
    }
}

// At 0 s, OLD is refused and the forced token request gets 40125, so no token is stored. At 9, 18
// and 27 s, OLD is refused again but no token request goes out. At 30 s the gate opens for a
// second one, and OLD is still stored afterwards.
TEST_F(PlatformCall, AWrongSecretForcesAtMostOneTokenRequestPerThirtySeconds) {
    set(http_reply("200 OK", R"({"errcode":40125,"errmsg":"invalid appsecret"})"));
    gw::send_custom_message(core(), "oU", kHello);
    EXPECT_EQ(asked(), (std::vector<std::string>{send_line("OLD"), kToken}));
    for (int i = 0; i < 3; ++i) {
        steady_.advance(9s);
        gw::send_custom_message(core(), "oU", kHello);
        EXPECT_EQ(asked(), std::vector<std::string>{send_line("OLD")}) << "27 s after the forced request";
    }
    steady_.advance(3s);
    gw::send_custom_message(core(), "oU", kHello);
    EXPECT_EQ(asked(), (std::vector<std::string>{send_line("OLD"), kToken}));
    EXPECT_EQ(gw::read_setting(core(), gw::SettingKey::access_token), "OLD");
}

TEST_F(PlatformCall, ATokenRenewedMeanwhileIsUsedWithoutAskingForAnother) {
    // What the call was refused is no longer the stored token.
    EXPECT_EQ(gw::refresh_refused_token(core(), "OLDER"), "OLD");
    EXPECT_TRUE(asked().empty());
}

// The startup refresh posts stable_token unforced and gets NEW. The test then restores OLD, which
// is refused, and the refresh after that refusal posts with force_refresh true. The repeat uses
// NEW, giving four requests and one line for each stage.
TEST_F(PlatformCall, TheStableTokenIsPostedAndForcedOnlyAfterARefusal) {
    core().route.stable_token = true;
    gw::refresh_access_token(core(), gw::startup_wording());
    gw::write_setting(core(), gw::SettingKey::access_token, "OLD");
    gw::send_custom_message(core(), "oU", kHello);
    const auto requests = platform_.requests();
    ASSERT_EQ(requests.size(), 4u);
    const auto expect_stable = [](const MockRequest& r, bool forced) {
        EXPECT_EQ(r.request_line, "POST /cgi-bin/stable_token HTTP/1.1");
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        // Comparing parsed JSON lets key order and spacing vary.
        EXPECT_EQ(nlohmann::json::parse(r.body),
                  nlohmann::json({{"grant_type", "client_credential"}, {"appid", "wx1"}, {"secret", "s1"},
                                  {"force_refresh", forced}}));
    };
    expect_stable(requests[0], false);
    EXPECT_EQ(requests[1].request_line, send_line("OLD"));
    expect_stable(requests[2], true);
    EXPECT_EQ(requests[3].request_line, send_line("NEW"));
    EXPECT_EQ(log(), (std::vector<std::string>{T + "access_token成功：NEW\r\n\r\n", T + "access_token刷新成功：NEW\r\n\r\n",
                                               T + "客服消息已发出：oU\r\n\r\n"}));
}

TEST_F(PlatformCall, TheBackupHostIsAskedOnceWhenTheBaseGivesNoAnswer) {
    // A closed loopback port, so connecting to it is refused outright.
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
    MockHttpServer bad_gateway([](const MockRequest&) { return http_reply("502 Bad Gateway", "<html>bad</html>"); });
    struct Case {
        const char* name;
        std::string base;
        std::string backup;
        size_t asked;  // requests the mock platform saw
        std::vector<std::string> log;
        std::vector<std::string> counted;  // the errcode of each request, base first
    };
    const std::string sent = T + "客服消息已发出：oU\r\n\r\n";
    // A refused base gets one retry on the backup, logged with the backup's URL, and counts "none"
    // then "0". With no backup the send fails with 711. An answering base leaves the backup
    // unused.
    const Case cases[] = {
        {"the base refuses connections",
         refused,
         platform_.base_url(),
         1,
         {T + "平台接口没有应答，改由备用主机再试一次：" + platform_.base_url() + "\r\n\r\n", sent},
         {"none", "0"}},
        {"no backup named", refused, "", 0, {T + "客服消息发送失败：oU，711 发送请求失败!\r\n\r\n"}, {"none"}},
        {"the base answers", platform_.base_url(), refused, 1, {sent}, {"0"}},
        // An HTTP answer, even an error, is the platform's word; a page
        // that is no JSON carries no errcode, so it counts as none.
        {"the base answers 502",
         bad_gateway.base_url(),
         platform_.base_url(),
         0,
         {T + "客服消息发送失败：oU，502 Bad Gateway\r\n\r\n"},
         {"none"}},
    };
    gw::write_setting(core(), gw::SettingKey::access_token, "TOKEN");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core().api_base = c.base;
        core().route.backup_base = c.backup;
        const size_t logged = log().size();
        metrics_->take("");
        gw::send_custom_message(core(), "oU", kHello);
        // asked() counts only platform_, so the 502 case's request to bad_gateway shows as zero
        // here.
        EXPECT_EQ(asked().size(), c.asked);
        const auto lines = log();
        // Guards the iterator arithmetic on the next line.
        ASSERT_GE(lines.size(), logged);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(logged), lines.end()), c.log);
        std::vector<std::string> counted;
        for (const std::string& code : c.counted) counted.push_back("platform_call /cgi-bin/message/custom/send " + code);
        EXPECT_EQ(metrics_->take("platform_call "), counted);
    }
}

// A proxy of the test's own that answers as the platform would: the API
// base names a host nobody could reach directly, so every answer came
// through the proxy.
TEST_F(PlatformCall, EveryCallGoesThroughTheProxyWithItsCredentials) {
    // CONNECT gets 403, so only absolute-form http requests are served here. The token GET returns
    // VIA, and every other request gets errcode 0.
    MockHttpServer proxy([](const MockRequest& request) {
        if (request.method() == "CONNECT") return http_reply("403 Forbidden", "");
        if (request.target().find("/cgi-bin/token?") != std::string::npos)
            return http_reply("200 OK", R"({"access_token":"VIA","expires_in":7200})");
        return errcode_reply(0);
    });
    // A .invalid host, so only the proxy could have answered.
    core().api_base = "http://platform.invalid";
    // The password is percent-encoded in the URL; the log is checked for both the encoded and the
    // decoded form.
    core().route.proxy = "http://gw-user:p%40ss@" + proxy.address();
    // The refresh fetches VIA through the proxy, so the send that follows uses VIA.
    gw::refresh_access_token(core(), gw::startup_wording());
    gw::send_custom_message(core(), "oU", kHello);
    // An https base goes through CONNECT, which this proxy refuses.
    core().api_base = "https://platform.invalid";
    // Produces the refused CONNECT, the third request, and no send.
    gw::send_custom_message(core(), "oU", kHello);

    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].request_line,
              "GET http://platform.invalid/cgi-bin/token?grant_type=client_credential&appid=wx1&secret=s1 HTTP/1.1");
    EXPECT_EQ(requests[1].request_line, "POST http://platform.invalid" + kSend + "VIA HTTP/1.1");
    EXPECT_EQ(requests[2].request_line, "CONNECT platform.invalid:443 HTTP/1.1");
    // "gw-user:p@ss", percent-decoded from the URL.
    for (const MockRequest& r : requests) EXPECT_EQ(r.header("Proxy-Authorization"), "Basic Z3ctdXNlcjpwQHNz");
    EXPECT_TRUE(platform_.requests().empty());
    for (const std::string& line : log()) {
        EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
        EXPECT_EQ(line.find("p%40ss"), std::string::npos) << line;
    }
    EXPECT_EQ(log().at(1), T + "客服消息已发出：oU\r\n\r\n");
}

// Through a forwarding proxy of the test's own: plain http in absolute
// form, https through a CONNECT tunnel to a platform that speaks TLS with a
// certificate of the test's CA. The password reaches the proxy, never the log.
TEST_F(PlatformCall, AForwardingProxyCarriesPlainAndTlsCallsToThePlatform) {
    const TestPki pki = make_test_pki();
    write_file(home_ / "ca.pem", pki.ca_certificate_pem);
    // Makes the gateway trust the test CA for this test's scope, so the TLS platform's certificate
    // verifies.
    ScopedEnv ca("GATEWAY_CA_FILE", (home_ / "ca.pem").string());
    MockHttpServer secure_platform(
        [](const MockRequest& request) {
            if (request.target().starts_with("/cgi-bin/token?"))
                return http_reply("200 OK", R"({"access_token":"TLS","expires_in":7200})");
            return errcode_reply(0);
        },
        &pki.server);
    TestProxy proxy;
    core().route.proxy = "http://gw-user:p%40ss@" + proxy.address();

    // api_base is still platform_, and OLD is refused with the default 40001. The first three
    // proxy lines are therefore the refused send, the token GET and the repeat with NEW.
    gw::send_custom_message(core(), "oU", kHello);  // plain: refused, renewed, repeated
    core().api_base = secure_platform.base_url();
    // Moves past the forced refresh made during the first send.
    steady_.advance(30s);
    // The token request and the send each open their own CONNECT tunnel. That gives the two tunnel
    // lines, while secure_platform sees both requests in origin form.
    gw::refresh_access_token(core(), gw::timer_wording());
    gw::send_custom_message(core(), "oU", kHello);

    std::vector<std::string> lines;
    for (const MockRequest& r : proxy.requests()) {
        lines.push_back(r.request_line);
        EXPECT_EQ(r.header("Proxy-Authorization"), "Basic Z3ctdXNlcjpwQHNz") << r.request_line;
    }
    const std::string plain = platform_.base_url();
    const std::string tunnel = "CONNECT " + secure_platform.address() + " HTTP/1.1";
    EXPECT_EQ(lines, (std::vector<std::string>{"POST " + plain + kSend + "OLD HTTP/1.1",
                                               "GET " + plain + "/cgi-bin/token?grant_type=client_credential&appid=wx1&secret=s1 HTTP/1.1",
                                               "POST " + plain + kSend + "NEW HTTP/1.1", tunnel, tunnel}));
    // The platforms saw the requests in origin form, without the proxy's lines.
    ASSERT_EQ(platform_.requests().size(), 3u);
    // Index 2 is the repeated send with NEW, as the platform received it.
    EXPECT_EQ(platform_.requests()[2].request_line, send_line("NEW"));
    EXPECT_TRUE(platform_.requests()[2].header("Proxy-Authorization").empty());
    ASSERT_EQ(secure_platform.requests().size(), 2u);
    EXPECT_EQ(secure_platform.requests()[1].request_line, send_line("TLS"));
    EXPECT_EQ(log(), (std::vector<std::string>{T + "access_token刷新成功：NEW\r\n\r\n", T + "客服消息已发出：oU\r\n\r\n",
                                               T + "access_token刷新成功：TLS\r\n\r\n", T + "客服消息已发出：oU\r\n\r\n"}));
    for (const std::string& line : log()) EXPECT_EQ(line.find("p@ss"), std::string::npos) << line;
}

TEST(PlatformAnswerErrcode, ReadsTheNumberOfAJsonAnswerOnly) {
    const std::pair<std::string, long long> cases[] = {
        {R"({"errcode":40001,"errmsg":"invalid credential"})", 40001},
        {R"({"errmsg":"x","errcode":-1})", -1},
        {R"({"errcode":"40001"})", 0},
        {R"({"access_token":"T","expires_in":7200})", 0},
        {"<html>40001</html>", 0},
        {"", 0},
    };
    // Only a numeric errcode counts. A quoted number, no field, an HTML page or an empty body all
    // give 0, the same value as success.
    for (const auto& [body, code] : cases) EXPECT_EQ(gw::answer_errcode(body), code) << body;
}

TEST(PlatformProxyParts, SplitsTheUrlIntoAddressAndCredentials) {
    struct Case {
        std::string url;
        gw::ProxyParts parts;
    };
    const Case cases[] = {
        {"http://127.0.0.1:3128", {"127.0.0.1:3128", "", ""}},
        {"proxy.example:8080", {"proxy.example:8080", "", ""}},
        {"http://user:p%40ss:w@proxy:80/", {"proxy:80", "user", "p@ss:w"}},
        {"http://us%3Aer:pw@proxy:80", {"proxy:80", "us:er", "pw"}},
        {"http://only-user@proxy:80", {"proxy:80", "only-user", ""}},
    };
    // The scheme and trailing slash are optional. User and password split at the first colon
    // before percent-decoding, so "%3A" stays in the user name and any later colon belongs to the
    // password. A user with no colon gets an empty password.
    for (const Case& c : cases) {
        const gw::ProxyParts parts = gw::proxy_parts(c.url);
        EXPECT_EQ(parts.host_port, c.parts.host_port) << c.url;
        EXPECT_EQ(parts.user_name, c.parts.user_name) << c.url;
        EXPECT_EQ(parts.password, c.parts.password) << c.url;
    }
}

} // namespace
