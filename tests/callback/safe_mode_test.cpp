// Opening safe-mode requests and sealing their replies, against the
// platform's side built on libcrypto in the test support.
#include "callback/safe_mode.h"

#include "common/settings.h"
#include "support/fixed_clock.h"
#include "support/platform_crypt.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/test_core.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <vector>

namespace gw {
namespace {

using namespace test;

// kToken signs both the query and msg_signature, kAppId must match the id sealed inside the
// message, and kEncodingAesKey comes from the test support.
const std::string kToken = "safeToken7";
const std::string kAppId = "wx00aa11bb22cc33dd";
const std::string kMessage =
    "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><FromUserName><![CDATA[oUSER]]></FromUserName>"
    "<CreateTime>1514160000</CreateTime><MsgType><![CDATA[text]]></MsgType><Content><![CDATA[你好]]></Content></xml>";

// Only the request line is searched, so the header "nonce=5" and the body "nonce=7" are ignored
// and nonce gives 99; names match whole, so "sig" finds nothing and "wx?signature" is not a name
// because the path ends at '?'.
TEST(QueryParameter, FindsExactNamesInTheRequestLineOnly) {
    const std::string request =
        "POST /wx?signature=s1&timestamp=17&nonce=99&openid=o&encrypt_type=aes&msg_signature=m1&empty= HTTP/1.1\r\n"
        "X-Nonce: nonce=5\r\n\r\n<xml>nonce=7</xml>";
    struct Case {
        const char* name;
        const char* value;
    };
    // A missing name and a present but empty value both give "".
    for (const Case& c : {Case{"signature", "s1"}, Case{"msg_signature", "m1"}, Case{"nonce", "99"},
                          Case{"encrypt_type", "aes"}, Case{"empty", ""}, Case{"missing", ""}, Case{"sig", ""},
                          Case{"wx?signature", ""}})
        EXPECT_EQ(query_parameter(request, c.name), c.value) << c.name;
    // A request line without a query, text without a request line, and empty input all give "".
    EXPECT_EQ(query_parameter("GET /wx HTTP/1.1\r\n\r\n", "nonce"), "");
    EXPECT_EQ(query_parameter("garbage", "nonce"), "");
    EXPECT_EQ(query_parameter("", "nonce"), "");
    // The empty pair between "&&" is skipped without ending the search.
    EXPECT_EQ(query_parameter("GET /?a=1&&b=2 HTTP/1.1", "b"), "2");
}

TEST(QueryParameter, EncryptTypeAesMarksASafeModeRequest) {
    // Only the exact, case-sensitive value "aes" in the query marks safe mode; the same text in
    // the body does not.
    EXPECT_TRUE(is_encrypted_request("POST /?encrypt_type=aes HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(is_encrypted_request("POST /?encrypt_type=raw HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(is_encrypted_request("POST /?encrypt_type=AES HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(is_encrypted_request("POST / HTTP/1.1\r\n\r\n<xml>encrypt_type=aes</xml>"));
}

class SafeModeTest : public testing::Test {
protected:
    void SetUp() override {
        core_ = std::make_unique<TestCore>(home_.path(), LogSink{}, christmas_morning_clock());
        write_settings();
    }
    // The core is dropped explicitly before the members are destroyed, so it is gone before the
    // temp home is removed.
    void TearDown() override { core_.reset(); }
    Core& core() const { return **core_; }
    // This restores all three settings; the refusal loop calls it before each case so one case's
    // changes do not carry into the next.
    void write_settings() {
        write_setting(core(), SettingKey::token, kToken);
        write_setting(core(), SettingKey::app_id, kAppId);
        write_setting(core(), SettingKey::encoding_aes_key, kEncodingAesKey);
    }

    // A POST as the platform sends it in safe mode.
    static std::string request_for(const std::string& encrypt_text, const std::string& msg_signature) {
        // The body carries only ToUserName and Encrypt, as a safe-mode-only message does.
        const std::string body =
            "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><Encrypt><![CDATA[" + encrypt_text + "]]></Encrypt></xml>";
        // The timestamp and nonce here must be the same ones signed_request passes to
        // platform_msg_signature, or msg_signature would not verify.
        return "POST /wx?" + signed_query(kToken, "1514160000", "1234567890") +
               "&openid=oUSER&encrypt_type=aes&msg_signature=" + msg_signature +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static std::string signed_request(const std::string& encrypt_text) {
        // msg_signature is computed over the encrypt text with the query's token, timestamp and
        // nonce, so it always verifies.
        return request_for(encrypt_text, platform_msg_signature(kToken, "1514160000", "1234567890", encrypt_text));
    }

    TempDir home_;
    std::unique_ptr<TestCore> core_;
};

TEST_F(SafeModeTest, PlainRequestsPassThroughUnchanged) {
    // Without encrypt_type=aes the bytes come back unchanged and no seal is made for the reply.
    const std::string plain = "POST /wx?" + signed_query(kToken) + " HTTP/1.1\r\n\r\n" + kMessage;
    UnwrappedRequest out = unwrap_request(core(), plain);
    EXPECT_EQ(out.refusal, SafeModeRefusal::none);
    EXPECT_EQ(out.bytes, plain);
    EXPECT_FALSE(out.seal.has_value());
}

TEST_F(SafeModeTest, OpensTheMessageBehindTheUnchangedHead) {
    const std::string request = signed_request(platform_encrypt(kMessage, kAppId));
    UnwrappedRequest out = unwrap_request(core(), request);
    ASSERT_EQ(out.refusal, SafeModeRefusal::none);
    // The head is kept byte for byte and only the body is swapped for the opened message.
    EXPECT_EQ(out.bytes, head_of(request) + kMessage);
    // The seal carries the key derived from the configured setting, the app id and the token, for
    // sealing this request's reply.
    ASSERT_TRUE(out.seal.has_value());
    EXPECT_EQ(out.seal->aes_key, reference_aes_key());
    EXPECT_EQ(out.seal->app_id, kAppId);
    EXPECT_EQ(out.seal->token, kToken);
}

TEST_F(SafeModeTest, CompatibleModeBodyIsReplacedByTheDecryptedCopy) {
    const std::string encrypt_text = platform_encrypt(kMessage, kAppId);
    // In compatible mode the body also holds plain fields; the whole body is still replaced by the
    // decrypted copy, not merged with it.
    const std::string body = "<xml><ToUserName><![CDATA[gh_ACCOUNT]]></ToUserName><MsgType><![CDATA[event]]></MsgType>"
                             "<Encrypt><![CDATA[" + encrypt_text + "]]></Encrypt></xml>";
    const std::string request = "POST /wx?" + signed_query(kToken, "1514160000", "1234567890") +
                                "&encrypt_type=aes&msg_signature=" +
                                platform_msg_signature(kToken, "1514160000", "1234567890", encrypt_text) +
                                " HTTP/1.1\r\n\r\n" + body;
    UnwrappedRequest out = unwrap_request(core(), request);
    ASSERT_EQ(out.refusal, SafeModeRefusal::none);
    EXPECT_EQ(out.bytes, head_of(request) + kMessage);
}

TEST_F(SafeModeTest, RefusalsKeepTheRequestAsReceived) {
    const std::string good = platform_encrypt(kMessage, kAppId);
    struct Case {
        const char* name;
        std::string request;
        std::function<void()> setup;
        SafeModeRefusal refusal;
    };
    // The last block holds the padding: spoilt, it no longer opens. (CBC
    // itself guards nothing; msg_signature over the text is the guard.)
    std::string corrupted = good;
    // The spot lies in the last block, eight characters from the end; the flip always changes the
    // character, because 'A' becomes 'B' and anything else becomes 'A'.
    const size_t spot = good.size() - 8;
    corrupted[spot] = corrupted[spot] == 'A' ? 'B' : 'A';
    // Upper-casing a valid signature is refused, so the comparison is case-sensitive;
    // corrupted_after_signing is refused as bad_signature rather than undecryptable, since its
    // signature covers the good text; an empty configured app id matches no message.
    const std::vector<Case> cases = {
        {"wrong_msg_signature", request_for(good, std::string(40, '0')), [] {}, SafeModeRefusal::bad_signature},
        {"upper_case_msg_signature",
         request_for(good, [&] {
             // The valid signature, changed only in letter case.
             std::string s = platform_msg_signature(kToken, "1514160000", "1234567890", good);
             for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return s;
         }()),
         [] {}, SafeModeRefusal::bad_signature},
        {"no_msg_signature", request_for(good, ""), [] {}, SafeModeRefusal::bad_signature},
        {"signed_with_another_token", request_for(good, platform_msg_signature("other", "1514160000", "1234567890", good)),
         [] {}, SafeModeRefusal::bad_signature},
        {"key_missing", signed_request(good), [this] { write_setting(core(), SettingKey::encoding_aes_key, ""); }, SafeModeRefusal::missing_key},
        {"key_too_short", signed_request(good), [this] { write_setting(core(), SettingKey::encoding_aes_key, kEncodingAesKey.substr(1)); },
         SafeModeRefusal::unusable_key},
        {"another_key", signed_request(good),
         [this] { write_setting(core(), SettingKey::encoding_aes_key, "zyxwvutsrqponmlkjihgfedcba9876543210ABCDEFG"); },
         SafeModeRefusal::undecryptable},
        {"corrupted", signed_request(corrupted), [] {}, SafeModeRefusal::undecryptable},
        {"corrupted_after_signing",
         request_for(corrupted, platform_msg_signature(kToken, "1514160000", "1234567890", good)), [] {},
         SafeModeRefusal::bad_signature},
        {"bad_padding", signed_request(seal_padded(platform_plaintext("<xml/>", kAppId) + std::string(20, '\0'))),
         [] {}, SafeModeRefusal::undecryptable},
        {"no_encrypt_element", signed_request(""), [] {}, SafeModeRefusal::undecryptable},
        {"another_account", signed_request(platform_encrypt(kMessage, "wxSOMEONEELSE")), [] {},
         SafeModeRefusal::foreign_app_id},
        {"app_id_not_configured", signed_request(good), [this] { write_setting(core(), SettingKey::app_id, ""); },
         SafeModeRefusal::foreign_app_id},
    };
    // Each case must keep the request exactly as received and yield no seal, whatever the refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_settings();
        c.setup();
        UnwrappedRequest out = unwrap_request(core(), c.request);
        EXPECT_EQ(out.refusal, c.refusal);
        EXPECT_EQ(out.bytes, c.request);
        EXPECT_FALSE(out.seal.has_value());
    }
}

TEST_F(SafeModeTest, ForeignAppIdIsReported) {
    // Even when refused, the app id found inside the opened message is reported.
    UnwrappedRequest out = unwrap_request(core(), signed_request(platform_encrypt(kMessage, "wxSOMEONEELSE")));
    EXPECT_EQ(out.refusal, SafeModeRefusal::foreign_app_id);
    EXPECT_EQ(out.app_id, "wxSOMEONEELSE");
}

TEST_F(SafeModeTest, SealedReplyOpensWithAValidSignature) {
    const ReplySeal seal{reference_aes_key(), kAppId, kToken};
    const std::string reply = "<xml><Content><![CDATA[回复]]></Content></xml>";
    // The sealed body is parsed and verified on the platform's side: its signature covers the
    // reply's own timestamp, nonce and encrypt text.
    const std::string body = seal_reply(core(), seal, reply);
    auto sealed = parse_sealed_reply(body);
    ASSERT_TRUE(sealed.has_value()) << body;
    EXPECT_EQ(sealed->msg_signature,
              platform_msg_signature(kToken, sealed->timestamp, sealed->nonce, sealed->encrypt));
    auto opened = platform_decrypt(sealed->encrypt);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->xml, reply);
    EXPECT_EQ(opened->app_id, kAppId);
    // The reply's timestamp is the fixed clock in seconds.
    EXPECT_EQ(sealed->timestamp, "1514163903");

    // Every reply gets its own prefix and nonce.
    auto again = parse_sealed_reply(seal_reply(core(), seal, reply));
    ASSERT_TRUE(again.has_value());
    // Two seals of the same reply differ in both the encrypt text and the nonce.
    EXPECT_NE(again->encrypt, sealed->encrypt);
    EXPECT_NE(again->nonce, sealed->nonce);
}

TEST_F(SafeModeTest, EmptyRepliesStayEmpty) {
    // An empty reply is passed through as "" and is not sealed.
    EXPECT_EQ(seal_reply(core(), ReplySeal{reference_aes_key(), kAppId, kToken}, ""), "");
    // A seal without a usable key cannot seal: nothing rather than plain text.
    EXPECT_EQ(seal_reply(core(), ReplySeal{"short", kAppId, kToken}, "<xml/>"), "");
}

} // namespace
} // namespace gw
