// The handler against a recording client link and log, a real configuration
// file and a clock that stands still, so that whole responses and log lines
// are compared byte for byte.
#include "callback/callback_handler.h"
#include "callback/open_callback_port.h"

#include "callback/responses.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "support/answers.h"
#include "support/fixed_clock.h"
#include "support/platform_crypt.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "support/transcript.h"

#include <gtest/gtest.h>

#include <functional>

namespace gw {
namespace {

using test::Entries;
using test::T;
using test::operator+;
using test::head_of;

// What the link records for a response with `body` to client 7, and its close.
Entries answered(const std::string& body) { return test::answered(7, body); }

// get() builds a minimal GET, with the query after "/?" and no body.
std::string get(const std::string& query) { return "GET /?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// Content-Length is the XML's size in bytes, so multi-byte text counts byte by byte.
std::string post(const std::string& query, const std::string& xml) {
    return "POST /?" + query + " HTTP/1.1\r\nContent-Length: " + std::to_string(xml.size()) + "\r\n\r\n" + xml;
}

// message() builds callback XML from gh to oU with the given MsgType and an optional Event. It has
// no CreateTime or MsgId.
std::string message(const std::string& type, const std::string& event = {}) {
    std::string xml = "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]></FromUserName>"
                      "<MsgType><![CDATA[" + type + "]]></MsgType>";
    if (!event.empty()) xml += "<Event><![CDATA[" + event + "]]></Event>";
    return xml + "</xml>";
}

// kSigned is a query signed with the Token that SetUp writes, for timestamp 1514160000 and nonce
// 1234567890. kSignature is that signature, and it is expected in the success log.
const std::string kSigned = test::signed_query("abcToken");
const std::string kSignature = test::platform_signature("abcToken", "1514160000", "1234567890");

class HandlerTest : public testing::Test {
protected:
    // The core gets the temporary home, a log that feeds the transcript, and the standing clock.
    // The follow reply is stored in local encoding, and it contains "]]>" so the tests can see how
    // the reply escapes it.
    void SetUp() override {
        core_ = std::make_unique<test::TestCore>(
            home_.path(), [t = transcript_](const std::string& text) { t->log(text); }, test::christmas_morning_clock());
        write_setting(core(), SettingKey::token, "abcToken");
        write_setting(core(), SettingKey::follow_reply, utf8_to_local("欢迎！]]>"));
    }
    void TearDown() override { core_.reset(); }
    Core& core() const { return **core_; }

    test::TempDir home_;
    const std::shared_ptr<test::Transcript> transcript_ = std::make_shared<test::Transcript>();
    std::unique_ptr<test::TestCore> core_;
};

// setup, when it is given, rewrites files in the home directory before the request is handled.
struct ExchangeCase {
    const char* name;
    std::string request;
    Entries after_request_line;  // what follows the logged request
    std::function<void(const std::filesystem::path& home)> setup = {};
};

TEST_F(HandlerTest, AnswersAndLogsExactly) {
    // This line is logged for every MsgType "event", before the handler looks at the Event value.
    const std::string event_line = "log: \r\n" + T + "收到事件-----\r\n\r\n";
    // The CreateTime is the fixed clock in milliseconds. The "]]>" in the stored reply is split
    // into two CDATA sections so that the first one does not end early.
    const std::string follow_reply =
        "<xml>\r\n<ToUserName><![CDATA[oU]]></ToUserName>\r\n<FromUserName><![CDATA[gh]]></FromUserName>\r\n"
        "<CreateTime>1514163903070</CreateTime>\r\n<MsgType><![CDATA[text]]></MsgType>\r\n"
        "<Content><![CDATA[欢迎！]]]]><![CDATA[>]]></Content>\r\n </xml>";
    // The success line comes after the response and its close.
    const Entries verified = {"log: " + T + "验证成功：" + kSignature + "\r\n\r\n\r\n"};
    // Requests that are refused or cannot be read still log the request line, but nothing follows
    // it: no answer and no close.
    const ExchangeCase cases[] = {
        {"verification; echostr before the signature is cut up to the next &", get("echostr=hello&" + kSigned),
         Entries{"log: " + T + "收到Token验证\r\n\r\n\r\n"} + answered("hello") + verified},
        {"verification without echostr answers empty", get(kSigned),
         Entries{"log: " + T + "收到Token验证\r\n\r\n\r\n"} + answered("") + verified},
        {"echostr as the last parameter has no end and answers empty", get(kSigned + "&echostr=tail"),
         Entries{"log: " + T + "收到Token验证\r\n\r\n\r\n"} + answered("") + verified},
        {"a POST without MsgType is a verification", post(kSigned + "&x=1", "<xml><Foo>bar</Foo></xml>"),
         Entries{"log: " + T + "收到Token验证\r\n\r\n\r\n"} + answered("") + verified},
        {"follow", post(kSigned, message("event", "subscribe")),
         Entries{event_line, "log: " + T + "收到关注事件：oU\r\n\r\n"} + answered(follow_reply) +
             Entries{"log: " + T + "回复关注事件：欢迎！]]>\r\n\r\n"}},
        {"unfollow", post(kSigned, message("event", "unsubscribe")),
         Entries{event_line} + answered("") + Entries{"log: " + T + "取消关注事件：oU\r\n\r\n"}},
        {"another event", post(kSigned, message("event", "CLICK")), Entries{event_line} + answered("")},
        {"events compare exactly", post(kSigned, message("event", "Subscribe")), Entries{event_line} + answered("")},
        {"message types compare exactly", post(kSigned, message("Event", "subscribe")), answered("")},
        {"an image is answered empty", post(kSigned, message("image")), answered("")},
        {"no signature", get("echostr=x&timestamp=1&nonce=2"), {}},
        {"a wrong signature", get("signature=" + std::string(40, 'a') + "&timestamp=1&nonce=2"), {}},
        {"garbage", "garbage", {}},
        {"nothing", "", {}},
        {"a token beginning with a letter sorts after digits",
         get("signature=" + test::platform_signature("abcToken", "1514160000", "9") +
             "&echostr=E&timestamp=1514160000&nonce=9"),
         Entries{"log: " + T + "收到Token验证\r\n\r\n\r\n"} + answered("E") +
             Entries{"log: " + T + "验证成功：" + test::platform_signature("abcToken", "1514160000", "9") +
                     "\r\n\r\n\r\n"}},
        // Anyone can sign with an empty Token: such requests go unanswered.
        {"a missing Token key verifies nothing", get(test::signed_query("") + "&echostr=e&"), {},
         [](const std::filesystem::path& home) {
             // The Token sits in a section the handler does not read, so the key is missing. These
             // two setups leave the settings file changed, which is why they are the last cases.
             test::write_file(home / std::filesystem::path(u8"配置.ini"), "[other]\r\nToken=abcToken\r\n");
         }},
        {"an empty Token verifies nothing", post(test::signed_query(""), message("event", "subscribe")), {},
         [](const std::filesystem::path& home) {
             // The content is converted to local encoding because the section name is non-ASCII.
             test::write_file(home / "配置.ini", utf8_to_local("[公众号配置]\r\nToken=\r\n"));
         }},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup) c.setup(home_.path());
        transcript_->clear();
        // Every request comes from client 7, and the expected entries always begin with the
        // request logged as it arrived.
        handle_callback(core(), transcript_, 7, c.request);
        EXPECT_EQ(transcript_->entries(), Entries{"log: " + T + c.request + "\r\n\r\n\r\n"} + c.after_request_line);
    }
}

// A text message is handed to a worker thread. wait_closed(1) waits for its single close before
// the entries are compared.
TEST_F(HandlerTest, TextMessageIsLeftToTheWorker) {
    const std::string request = post(kSigned, "<xml><ToUserName><![CDATA[gh]]></ToUserName><FromUserName><![CDATA[oU]]>"
                                              "</FromUserName><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[hi]]>"
                                              "</Content></xml>");
    handle_callback(core(), transcript_, 7, request);
    // The worker answers (here: no plug-ins, so an empty answer) on its own thread.
    ASSERT_TRUE(transcript_->wait_closed(1));
    const Entries expected =
        Entries{"log: " + T + request + "\r\n\r\n\r\n", "log: " + T + "收到文本消息：hi\r\n\r\n"} + answered("");
    EXPECT_EQ(transcript_->entries(), expected);
}

// decide_callback only decides and logs nothing. carry_out then sends whatever body the decision
// holds by that time.
TEST_F(HandlerTest, ADecisionIsCarriedOutAsChangedBetweenTheSteps) {
    CallbackDecision decision = decide_callback(core(), post(kSigned, message("event", "subscribe")));
    ASSERT_EQ(decision.action, CallbackDecision::Action::respond);
    EXPECT_TRUE(transcript_->entries().empty()) << "deciding logs nothing yet";
    decision.body = "<xml>changed</xml>";
    carry_out(core(), std::move(decision), transcript_, 7);
    const Entries entries = transcript_->entries();
    // There are six entries: the request, the event line, the follow line, the response, the
    // close, and the reply log. So entries 3 and 4 are the answer and its close.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(Entries(entries.begin() + 3, entries.begin() + 5), answered("<xml>changed</xml>"));
    EXPECT_EQ(entries[5], "log: " + T + "回复关注事件：欢迎！]]>\r\n\r\n");
}

TEST(CutCallbackFields, CutsEachFieldAsThePlatformWritesIt) {
    struct Case {
        const char* name;
        std::string request;
        CallbackFields fields;
    };
    // The XML has no closing </xml>. Each field is closed on its own, so each is still cut.
    const std::string xml = "<xml><ToUserName><![CDATA[gh_1]]></ToUserName><FromUserName><![CDATA[oX]]>"
                            "</FromUserName><CreateTime>1514160000</CreateTime><MsgType><![CDATA[event]]></MsgType>"
                            "<Event><![CDATA[subscribe]]></Event><EventKey><![CDATA[K1]]></EventKey><MsgId>77</MsgId>";
    // The nonce takes 13 characters after "nonce=" and keeps only their digits. For example,
    // "12345&o1=2&op" yields "1234512", and "12汉3456789012", where the character counts as one,
    // yields 12 digits.
    const Case cases[] = {
        {"all fields", post("signature=S&echostr=E&timestamp=T&nonce=1234567890", xml),
         {"S", "T", "1234567890", "E", "gh_1", "oX", "event", "subscribe", "77", "1514160000", "K1"}},
        {"the nonce as the last parameter", get("signature=S&timestamp=T&nonce=1234567890"),
         {"S", "T", "1234567890", "", "", "", "", "", "", "", ""}},
        {"ten digits then openid", get("nonce=1234567890&openid=oX"), {"", "", "1234567890", "", "", "", "", "", "", "", ""}},
        {"eleven digits then openid", get("nonce=12345678901&openid=oX"),
         {"", "", "12345678901", "", "", "", "", "", "", "", ""}},
        {"fourteen digits are cut to 13", get("nonce=12345678901234"), {"", "", "1234567890123", "", "", "", "", "", "", "", ""}},
        {"digits within 13 characters after the nonce count", get("nonce=12345&o1=2&openid=x"),
         {"", "", "1234512", "", "", "", "", "", "", "", ""}},
        {"a double-byte character counts as one of the 13", get(utf8_to_local("nonce=12汉34567890123")),
         {"", "", "123456789012", "", "", "", "", "", "", "", ""}},
        {"the last parameter has no end: empty", get("echostr=E"), {}},
        {"an unclosed field is empty", "<MsgType><![CDATA[text", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fields are compared one by one. Their order in each case is: signature, timestamp,
        // nonce, echostr, to_user, from_user, msg_type, event, msg_id, create_time, event_key.
        const CallbackFields f = cut_callback_fields(c.request);
        EXPECT_EQ(f.signature, c.fields.signature);
        EXPECT_EQ(f.timestamp, c.fields.timestamp);
        EXPECT_EQ(f.nonce, c.fields.nonce);
        EXPECT_EQ(f.echostr, c.fields.echostr);
        EXPECT_EQ(f.to_user, c.fields.to_user);
        EXPECT_EQ(f.from_user, c.fields.from_user);
        EXPECT_EQ(f.msg_type, c.fields.msg_type);
        EXPECT_EQ(f.event, c.fields.event);
        EXPECT_EQ(f.msg_id, c.fields.msg_id);
        EXPECT_EQ(f.create_time, c.fields.create_time);
        EXPECT_EQ(f.event_key, c.fields.event_key);
    }
}

TEST(MessageKey, NamesOneMessageAndItsRetries) {
    struct Case {
        const char* name;
        CallbackFields fields;
        std::string key;
    };
    auto fields = [](std::string msg_type, std::string from, std::string event, std::string msg_id,
                     std::string create_time) {
        CallbackFields f;
        f.msg_type = std::move(msg_type);
        f.from_user = std::move(from);
        f.event = std::move(event);
        f.msg_id = std::move(msg_id);
        f.create_time = std::move(create_time);
        return f;
    };
    // Messages are keyed by sender and MsgId, and events by sender, CreateTime and Event. If a
    // part is missing, the key is empty, which means the message is not tracked.
    const Case cases[] = {
        {"a text message: its sender and MsgId", fields("text", "oA", "", "6502", "1514160000"), "msg:oA:6502"},
        {"the same MsgId from another user is another message", fields("text", "oB", "", "6502", "1"), "msg:oB:6502"},
        {"an image: its sender and MsgId", fields("image", "oA", "", "6503", "1"), "msg:oA:6503"},
        {"a text message without MsgId is not tracked", fields("text", "oA", "", "", "1514160000"), ""},
        {"an event: sender, second and name", fields("event", "oA", "subscribe", "", "1514160000"),
         "event:oA:1514160000:subscribe"},
        {"an event without its sender is not tracked", fields("event", "", "subscribe", "", "1514160000"), ""},
        {"an event without CreateTime is not tracked", fields("event", "oA", "subscribe", "9", ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message_key(c.fields), c.key);
    }
}

// Safe mode: the platform's side sealed and opened by libcrypto directly.
class SafeModeHandlerTest : public HandlerTest {
protected:
    // Safe mode also needs the app ID and the EncodingAESKey, on top of the Token written by the
    // base SetUp.
    void SetUp() override {
        HandlerTest::SetUp();
        write_setting(core(), SettingKey::app_id, "wxAPP");
        write_setting(core(), SettingKey::encoding_aes_key, test::kEncodingAesKey);
    }
    // A POST as the platform sends it in safe mode, with only the encrypted copy.
    static std::string safe_post(const std::string& encrypt_text, const std::string& msg_signature) {
        // The query adds encrypt_type=aes and msg_signature. The body carries only the Encrypt
        // field.
        return post(kSigned + "&openid=oU&encrypt_type=aes&msg_signature=" + msg_signature,
                    "<xml><ToUserName><![CDATA[gh]]></ToUserName><Encrypt><![CDATA[" + encrypt_text + "]]></Encrypt></xml>");
    }
    static std::string signed_safe_post(const std::string& encrypt_text) {
        // The msg_signature covers the encrypted text, using the same timestamp and nonce as
        // kSigned.
        return safe_post(encrypt_text, test::platform_msg_signature("abcToken", "1514160000", "1234567890", encrypt_text));
    }
};

TEST_F(SafeModeHandlerTest, TheDecisionIsThatOnTheMessageInsideWithItsAnswerSealed) {
    for (const std::string& xml : {message("event", "subscribe"), message("event", "unsubscribe"), message("image"),
                                   message("text") + "<Content><![CDATA[hi]]></Content>", std::string("<xml/>")}) {
        SCOPED_TRACE(xml);
        const std::string request = signed_safe_post(test::platform_encrypt(xml, "wxAPP"));
        const CallbackDecision sealed = decide_request(core(), request);
        // head_of(request) plus the inner XML gives the plain request that the sealed one stands
        // for, so the two decisions can be compared.
        const CallbackDecision plain = decide_callback(core(), head_of(request) + xml);
        EXPECT_EQ(sealed.action, plain.action);
        EXPECT_EQ(sealed.log_before, plain.log_before);
        EXPECT_EQ(sealed.log_after, plain.log_after);
        EXPECT_EQ(sealed.message.request_text, plain.message.request_text);
        // A worker answers later, so the decision carries the key, app ID and Token it will need
        // to seal that answer.
        if (plain.action == CallbackDecision::Action::hand_to_worker) {
            ASSERT_TRUE(sealed.message.reply_seal.has_value());
            EXPECT_EQ(sealed.message.reply_seal->aes_key, test::reference_aes_key());
            EXPECT_EQ(sealed.message.reply_seal->app_id, "wxAPP");
            EXPECT_EQ(sealed.message.reply_seal->token, "abcToken");
            continue;
        }
        // An empty body stays empty and is not sealed.
        if (plain.body.empty()) {
            EXPECT_EQ(sealed.body, "");
            continue;
        }
        // With the clock set, the sealed reply opens to plain mode's bytes.
        auto reply = test::parse_sealed_reply(sealed.body);
        ASSERT_TRUE(reply.has_value()) << sealed.body;
        // This is the fixed clock in seconds. It matches the follow reply's CreateTime
        // 1514163903070 divided by 1000.
        EXPECT_EQ(reply->timestamp, "1514163903");
        EXPECT_EQ(reply->msg_signature,
                  test::platform_msg_signature("abcToken", reply->timestamp, reply->nonce, reply->encrypt));
        auto opened = test::platform_decrypt(reply->encrypt);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->xml, plain.body);
        EXPECT_EQ(opened->app_id, "wxAPP");
    }
}

TEST_F(SafeModeHandlerTest, RefusedRequestsAreLoggedAsReceivedAndGetNothing) {
    const std::string xml = message("event", "subscribe");
    const std::string good = test::platform_encrypt(xml, "wxAPP");
    struct Case {
        const char* name;
        std::string request;
        std::function<void()> setup;
        Entries after_request_line;
    };
    const Case cases[] = {
        {"a wrong msg_signature, like a wrong signature, says nothing more", safe_post(good, std::string(40, 'a')),
         [] {}, {}},
        {"no key", signed_safe_post(good), [this] { write_setting(core(), SettingKey::encoding_aes_key, ""); },
         {"log: " + T + "未设置EncodingAESKey，无法解密安全模式消息\r\n\r\n"}},
        {"a key that is no key", signed_safe_post(good), [this] { write_setting(core(), SettingKey::encoding_aes_key, "short"); },
         {"log: " + T + "EncodingAESKey不是43个字符的有效密钥，无法解密安全模式消息\r\n\r\n"}},
        {"bad padding", signed_safe_post(test::seal_padded([&] {
             // The plaintext is padded to the block size, then its last byte is set to zero so
             // that the padding count is invalid.
             std::string padded = test::pad32(test::platform_plaintext(xml, "wxAPP"));
             padded.back() = '\0';
             return padded;
         }())),
         [] {}, {"log: " + T + "安全模式消息无法解密\r\n\r\n"}},
        {"another account", signed_safe_post(test::platform_encrypt(xml, "wxOTHER")), [] {},
         {"log: " + T + "安全模式消息的appID与配置不符：wxOTHER\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is restored for each case, because the "no key" and "short" cases overwrite it.
        write_setting(core(), SettingKey::encoding_aes_key, test::kEncodingAesKey);
        c.setup();
        transcript_->clear();
        handle_callback(core(), transcript_, 7, c.request);
        EXPECT_EQ(transcript_->entries(), Entries{"log: " + T + c.request + "\r\n\r\n\r\n"} + c.after_request_line);
    }
}

TEST_F(SafeModeHandlerTest, AnEncryptedFollowIsAnsweredSealed) {
    const std::string request = signed_safe_post(test::platform_encrypt(message("event", "subscribe"), "wxAPP"));
    handle_callback(core(), transcript_, 7, request);
    const Entries entries = transcript_->entries();
    ASSERT_EQ(entries.size(), 6u) << testing::PrintToString(entries);
    // The logged request holds the decrypted inner message after the head, not the Encrypt body.
    EXPECT_EQ(entries[0], "log: " + T + head_of(request) + message("event", "subscribe") + "\r\n\r\n\r\n");
    const std::string sent = entries[3];
    const std::string head = answered("")[0];
    // answered("")[0] is the head of an empty response. The sealed reply must follow that head.
    ASSERT_TRUE(sent.starts_with(head)) << sent;
    EXPECT_TRUE(test::parse_sealed_reply(sent.substr(head.size())).has_value()) << sent;
    EXPECT_EQ(entries[4], "close 7");
    EXPECT_EQ(entries[5], "log: " + T + "回复关注事件：欢迎！]]>\r\n\r\n");
}

// The port the runners open: what arrives goes to the handler of its core.
TEST_F(HandlerTest, TheOpenedPortCarriesRequestsToTheHandler) {
    ListenError error;
    // Port 0 lets the system choose a free port, and port() reports which one it chose.
    const auto port = open_callback_port(core_->shared(), 0, &error);
    ASSERT_TRUE(port) << error.detail;
    const test::Exchange exchange = test::http_exchange(port->port(), get("echostr=hello&" + kSigned));
    EXPECT_TRUE(exchange.closed);
    EXPECT_TRUE(exchange.response.ends_with("\r\n\r\nhello")) << exchange.response;
    // A port in use cannot be had again: nothing opened, and the reason.
    ListenError taken;
    // The second open on the same port fails and fills in a failure kind.
    EXPECT_FALSE(open_callback_port(core_->shared(), port->port(), &taken));
    EXPECT_NE(taken.kind, ListenFailure::none);
}

} // namespace
} // namespace gw
