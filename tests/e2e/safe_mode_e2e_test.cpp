// Accounts in safe mode: encrypted callbacks through the real headless
// gateway, sealed and opened on the platform's side by libcrypto directly.
#include "e2e/e2e_fixture.h"

#include "support/platform_crypt.h"

#include <regex>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

// The account's appID in the config. platform_encrypt seals an app id into each message, and the
// gateway compares the two.
const std::string kAppId = "wxA1B2C3D4E5F6A7B8";
// Timestamp and nonce are fixed and shared by the plain signature and the msg_signature.
const std::string kTimestamp = "1514160000";
const std::string kNonce = "1234567890";

// A POST as the platform sends it in safe mode: the plain signature and the
// msg_signature in the query, only the encrypted copy in the body.
std::string safe_request(const std::string& encrypt_text, const std::string& msg_signature) {
    // The body holds only ToUserName and Encrypt; the message itself is inside the ciphertext.
    const std::string body = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><Encrypt><![CDATA[" + encrypt_text +
                             "]]></Encrypt></xml>";
    // Content-Length is body.size(), a byte count, so it stays correct for any UTF-8 in the body.
    return "POST /wx?" + signed_query(kToken, kTimestamp, kNonce) +
           "&openid=oUSER&encrypt_type=aes&msg_signature=" + msg_signature +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string signed_safe_request(const std::string& encrypt_text) {
    // msg_signature is computed over token, timestamp, nonce and the exact Encrypt text. Changing
    // that text after signing makes the two disagree.
    return safe_request(encrypt_text, platform_msg_signature(kToken, kTimestamp, kNonce, encrypt_text));
}

std::string encrypted(const std::string& xml, const std::string& app_id = kAppId) {
    // Encrypts, then signs the ciphertext. app_id lets a test seal in another account's id.
    return signed_safe_request(platform_encrypt(xml, app_id));
}

// Time fields apart, a reply is the same on every call.
std::string without_times(const std::string& xml) {
    // Built once and reused. Every CreateTime value becomes T, so a reply produced in a different
    // second still compares equal.
    static const std::regex create_time("<CreateTime>[0-9]+</CreateTime>");
    return std::regex_replace(xml, create_time, "<CreateTime>T</CreateTime>");
}

class SafeModeE2E : public GatewayTest {
protected:
    // Writes the config before start(), so the gateway reads it at start-up. An empty
    // encoding_aes_key is written as an empty setting.
    void start_with(const std::string& encoding_aes_key,
                    const std::vector<std::pair<std::filesystem::path, std::string>>& plugins = {}) {
        write_config(home_.path(), {{"Token", kToken},
                                    {"appID", kAppId},
                                    {"回复内容", "欢迎关注 Tarnwell"},
                                    {"EncodingAESKey", encoding_aes_key}});
        install_plugins(home_.path(), plugins);
        start();
    }

    // The sealed reply's message, after checking the head, the envelope and
    // its signature as the platform would.
    std::string open_reply(const Exchange& ex) {
        // A sealed reply must still come back as a normal gateway response whose body is the
        // envelope.
        EXPECT_TRUE(ex.closed);
        const std::string body = body_of(ex.response);
        EXPECT_TRUE(is_gateway_response(ex.response, body));
        auto sealed = parse_sealed_reply(body);
        if (!sealed) {
            ADD_FAILURE() << "not a sealed reply: " << body;
            // Records a failure and returns an empty string, so the caller's comparison fails
            // instead of going on without a value.
            return {};
        }
        // The signature is recomputed with the reply's own timestamp and nonce, not the request's.
        EXPECT_EQ(sealed->msg_signature,
                  platform_msg_signature(kToken, sealed->timestamp, sealed->nonce, sealed->encrypt));
        auto opened = platform_decrypt(sealed->encrypt);
        if (!opened) {
            ADD_FAILURE() << "the reply does not open";
            return {};
        }
        EXPECT_EQ(opened->app_id, kAppId);
        return opened->xml;
    }

    void expect_no_answer(const std::string& request) {
        // 700 ms is enough to see that the gateway stays silent without slowing the test much.
        auto ex = http_exchange(gateway_->port(), request, 700ms);
        EXPECT_EQ(ex.response, "");
        EXPECT_FALSE(ex.closed) << "the connection stays open, as for a bad signature";
    }
};

TEST_F(SafeModeE2E, FollowEventGetsTheSealedFollowReplyAndTheSameLogLines) {
    // The same event is sent twice, once encrypted and once plain. Once their times are masked,
    // the decrypted reply must match the plain one.
    start_with(kEncodingAesKey);
    const std::string xml = event_xml("subscribe", "oFAN", "gh_ME");
    const std::string reply = open_reply(http_exchange(gateway_->port(), encrypted(xml)));
    const std::string plain = body_of(http_exchange(gateway_->port(), message_request(kToken, xml)).response);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(without_times(reply), without_times(plain));

    // The request is logged with its decrypted message; the lines after it
    // are those of plain mode, once for each of the two requests.
    ASSERT_TRUE(gateway_->wait_for_log("回复关注事件：", 2));
    const std::string log = gateway_->log();
    // Only the encrypted request had this query, so it is logged once, followed by its
    // msg_signature.
    EXPECT_EQ(count_of(log, "encrypt_type=aes"), 1) << log;
    EXPECT_NE(log.find("encrypt_type=aes&msg_signature="), std::string::npos);
    // Both requests log the plain XML in the same CRLF framing, and the ciphertext element never
    // appears in the log.
    EXPECT_EQ(count_of(log, "\r\n\r\n" + xml + "\r\n\r\n\r\n"), 2) << log;
    EXPECT_EQ(count_of(log, "<Encrypt>"), 0);
    EXPECT_EQ(count_of(log, "收到关注事件：oFAN\r\n\r\n"), 2);
    EXPECT_EQ(count_of(log, "回复关注事件：欢迎关注 Tarnwell\r\n\r\n"), 2);
}

TEST_F(SafeModeE2E, TextMessageThroughTheSamplePluginGetsTheSealedNewsReply) {
    // The sample plug-in is installed under a non-ASCII file name; its answer is a news reply with
    // 8 articles.
    start_with(kEncodingAesKey, {{GATEWAY_SAMPLE_PLUGIN, "测试.dll"}});
    const std::string xml = text_message_xml("你好", "oWRITER");
    const std::string reply = open_reply(http_exchange(gateway_->port(), encrypted(xml)));
    // The first reply is logged before the plain request goes out, so the two requests are handled
    // one after the other.
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息："));
    const std::string plain = body_of(http_exchange(gateway_->port(), message_request(kToken, xml)).response);
    ASSERT_NE(plain.find("<ArticleCount>8</ArticleCount>"), std::string::npos) << plain;
    EXPECT_EQ(without_times(reply), without_times(plain));

    // The worker logs the plain reply, not the envelope.
    ASSERT_TRUE(gateway_->wait_for_log("回复文文消息：", 2));
    const std::string log = gateway_->log();
    EXPECT_EQ(count_of(log, "收到文本消息：你好\r\n\r\n"), 2);
    // The decrypted reply appears exactly once among the logged replies, which shows the worker
    // logged the plain reply and not the envelope.
    EXPECT_EQ(count_of(log, "回复文文消息：" + reply + "\r\n\r\n"), 1) << log;
}

TEST_F(SafeModeE2E, AnEventReachesThePluginDecryptedAndItsReplyIsSealed) {
    // echo_message returns the received XML wrapped in a Got element, so any change made during
    // decryption would show in the reply.
    start_with(kEncodingAesKey, {{test_plugin("echo_message"), "echo.dll"}});
    const std::string xml = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oCLICK]]>"
                            "</FromUserName><CreateTime>1514160001</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[CLICK]]></Event><EventKey><![CDATA[V1001]]></EventKey></xml>";
    EXPECT_EQ(open_reply(http_exchange(gateway_->port(), encrypted(xml))), "<xml><Got>" + xml + "</Got></xml>");
    ASSERT_TRUE(gateway_->wait_for_log("回复消息："));
    EXPECT_EQ(count_of(gateway_->log(), "收到CLICK事件：oCLICK，EventKey：V1001\r\n\r\n"), 1);
}

TEST_F(SafeModeE2E, OtherMessagesReachThePluginDecryptedWhole) {
    start_with(kEncodingAesKey, {{test_plugin("echo_message"), "echo.dll"}});
    for (const OtherMessage& m : other_messages()) {
        SCOPED_TRACE(m.xml);
        EXPECT_EQ(open_reply(http_exchange(gateway_->port(), encrypted(m.xml))), "<xml><Got>" + m.xml + "</Got></xml>");
    }
    // Waits until one reply line per message has been logged, then checks each message's own
    // arrival line.
    ASSERT_TRUE(gateway_->wait_for_log("回复消息：", static_cast<int>(other_messages().size())));
    for (const OtherMessage& m : other_messages())
        EXPECT_EQ(count_of(gateway_->log(), m.arrival_line + "\r\n\r\n"), 1) << gateway_->log();
}

TEST_F(SafeModeE2E, EmptyAnswersStayEmpty) {
    // not_xml gives no usable answer. An empty answer is sent unsealed: a closed connection with
    // an empty body.
    start_with(kEncodingAesKey, {{test_plugin("not_xml"), "only.dll"}});
    for (const std::string& xml :
         {event_xml("unsubscribe"), text_message_xml("no plug-in answers"), event_xml("CLICK", "oUSER", "gh_ACCOUNT", "1514160005")}) {
        SCOPED_TRACE(xml);
        auto ex = http_exchange(gateway_->port(), encrypted(xml));
        EXPECT_TRUE(ex.closed);
        EXPECT_TRUE(is_gateway_response(ex.response, ""));
    }
}

TEST_F(SafeModeE2E, RefusedRequestsGetNothing) {
    start_with(kEncodingAesKey);
    const std::string xml = event_xml("subscribe");
    const std::string good = platform_encrypt(xml, kAppId);
    // Swapping between A and B always changes the character, eight from the end of the base64
    // text.
    std::string spoilt = good;  // within the last block, where the padding is
    spoilt[good.size() - 8] = spoilt[good.size() - 8] == 'A' ? 'B' : 'A';
    // The padding's bytes disagree with its count (or the count is 0).
    std::string padded = pad32(platform_plaintext(xml, kAppId));
    // Example: a pad count of 5 makes the byte before it 4, so the bytes disagree with the count.
    // A count of 0 or 1 cannot be broken that way, so the count itself is set to 0.
    if (padded.back() >= 2)
        padded[padded.size() - 2] = static_cast<char>(padded.back() - 1);
    else
        padded.back() = '\0';
    // The broken padding is sealed as it stands.
    const std::string bad_padding = seal_padded(padded);
    struct Case {
        const char* name;
        std::string request;
    };
    // Each case breaks a different check: signature token, sealed app id, ciphertext (signed as
    // corrupted, or corrupted after signing), padding, base64 alphabet, and key.
    const Case cases[] = {
        {"wrong_msg_signature", safe_request(good, platform_msg_signature("otherToken", kTimestamp, kNonce, good))},
        {"another_accounts_app_id", encrypted(xml, "wxSOMEONEELSE0000")},
        {"corrupted_ciphertext_signed", signed_safe_request(spoilt)},
        {"corrupted_after_signing", safe_request(spoilt, platform_msg_signature(kToken, kTimestamp, kNonce, good))},
        {"bad_padding", signed_safe_request(bad_padding)},
        {"bad_base64", signed_safe_request("%%%" + good.substr(3))},
        {"another_key", signed_safe_request(platform_encrypt(xml, kAppId, "zyxwvutsrqponmlkjihgfedcba9876543210ZYXWVUT"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_no_answer(c.request);
    }
    // Nothing of them reached the plain handling.
    EXPECT_EQ(count_of(gateway_->log(), "收到事件-----"), 0) << gateway_->log();
    // Only the wrong-app-id case decrypts far enough to be compared, so this line is logged
    // exactly once.
    EXPECT_EQ(count_of(gateway_->log(), "安全模式消息的appID与配置不符：wxSOMEONEELSE0000"), 1);
    // The gateway is still well.
    EXPECT_FALSE(open_reply(http_exchange(gateway_->port(), encrypted(xml))).empty());
}

TEST_F(SafeModeE2E, PlainRequestsStillWorkWithTheKeySet) {
    start_with(kEncodingAesKey);
    // Even with a key set, plain verification echoes its echostr and plain messages are still
    // answered.
    auto verification = http_exchange(gateway_->port(), verification_request(kToken, "8541279912776312470"));
    EXPECT_TRUE(is_gateway_response(verification.response, "8541279912776312470"));
    auto follow = http_exchange(gateway_->port(), message_request(kToken, event_xml("subscribe", "oPLAIN")));
    EXPECT_NE(body_of(follow.response).find("<ToUserName><![CDATA[oPLAIN]]></ToUserName>"), std::string::npos)
        << follow.response;
}

TEST_F(SafeModeE2E, WithoutAKeyEncryptedRequestsAreNotAnsweredAndTheLogSaysWhy) {
    // Starts with an empty key.
    start_with("");
    expect_no_answer(encrypted(event_xml("subscribe")));
    ASSERT_TRUE(gateway_->wait_for_log("未设置EncodingAESKey，无法解密安全模式消息"));
    EXPECT_EQ(count_of(gateway_->log(), "收到事件-----"), 0);
    // The key takes effect with the next request, as every setting does.
    write_config(home_.path(), {{"Token", kToken},
                                {"appID", kAppId},
                                {"回复内容", "欢迎关注 Tarnwell"},
                                {"EncodingAESKey", kEncodingAesKey}});
    // The config is rewritten with the key while the gateway keeps running, and the next encrypted
    // request opens without a restart.
    EXPECT_FALSE(open_reply(http_exchange(gateway_->port(), encrypted(event_xml("subscribe")))).empty());
}

} // namespace
} // namespace gw::test
