// The message crypt against a second implementation built here from
// libcrypto's primitives: its own padding, length field and Base64.
#include "crypto/message_crypt.h"

#include "crypto/digest.h"

#include "support/platform_crypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gw {
namespace {

using namespace test;

const std::string kAppId = "wx1234567890abcdef";
const std::string kPrefix = kTestPrefix;

std::string reference_encrypt(const std::string& xml, const std::string& app_id) {
    return platform_encrypt(xml, app_id);
}

std::string seal_raw(const std::string& padded) { return seal_padded(padded); }

std::string plaintext(const std::string& xml, const std::string& app_id) { return platform_plaintext(xml, app_id); }

std::string reference_key() { return reference_aes_key(); }

// aes_key_of must turn the Base64 text into exactly 32 bytes, and those bytes must equal the key
// the second implementation derives for itself.
TEST(MessageCrypt, KeyIsTheBase64OfTheTextWithOnePad) {
    auto key = aes_key_of(kEncodingAesKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(*key, reference_key());
}

// Each text here is refused: empty, one character short, one too long, one short with '=' in its
// place, one short with '-' (outside the Base64 alphabet), and a space put in place of the 21st
// character at the right length.
TEST(MessageCrypt, KeysOfTheWrongShapeAreRefused) {
    for (const std::string& text : {std::string(), kEncodingAesKey.substr(0, 42), kEncodingAesKey + "A",
                                    kEncodingAesKey.substr(0, 42) + "=", kEncodingAesKey.substr(0, 42) + "-",
                                    kEncodingAesKey.substr(0, 20) + " " + kEncodingAesKey.substr(21)})
        EXPECT_FALSE(aes_key_of(text).has_value()) << text;
}

// The name is also the gtest parameter name, so it must be usable as an identifier.
struct RoundTrip {
    const char* name;
    std::string xml;
    std::string app_id;
};

class DecryptReference : public testing::TestWithParam<RoundTrip> {};

// The key is given as raw bytes, so this checks only the decrypt side against bytes the reference
// built.
TEST_P(DecryptReference, OpensWhatTheReferenceSealed) {
    const RoundTrip& c = GetParam();
    auto opened = decrypt_message(reference_key(), reference_encrypt(c.xml, c.app_id));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->xml_utf8, c.xml);
    EXPECT_EQ(opened->app_id, c.app_id);
}

// The first half pins the fixed-prefix path byte for byte; the second takes a random prefix, so it
// opens the result by hand and checks the layout instead.
TEST_P(DecryptReference, SealsWhatTheReferenceOpens) {
    const RoundTrip& c = GetParam();
    // With the same prefix the bytes are the reference's own.
    EXPECT_EQ(encrypt_message(reference_key(), kPrefix, c.xml, c.app_id), reference_encrypt(c.xml, c.app_id));

    const std::string sealed = encrypt_message(reference_key(), c.xml, c.app_id);
    // aes_raw with false is the decrypt direction here, and with true the encrypt direction, as
    // the malformed cases below use it.
    const std::string plain = aes_raw(false, reference_key(), b64_decode(sealed));
    // Padding goes to multiples of 32 bytes, not the 16-byte AES block.
    ASSERT_EQ(plain.size() % 32, 0u);
    // 20 is the least a plaintext can hold: a 16-byte prefix and a 4-byte length.
    ASSERT_GE(plain.size(), 20u);
    const size_t pad = static_cast<unsigned char>(plain.back());
    ASSERT_GE(pad, 1u);
    // The pad is never 0: a plaintext already a multiple of 32 gets a whole block of 32. For
    // example, 26 bytes of xml plus 20 plus the 18-byte kAppId is 64, so 32 more bytes of value 32
    // follow.
    ASSERT_LE(pad, 32u);
    EXPECT_EQ(plain.substr(plain.size() - pad), std::string(pad, static_cast<char>(pad)));
    // For xml "x": 16 + 4 + 1 + 18 = 39 bytes, padded to 64 with a pad of 25, and the middle is
    // the length 1, "x" and the appID.
    EXPECT_EQ(plain.substr(16, plain.size() - 16 - pad), be32(static_cast<uint32_t>(c.xml.size())) + c.xml + c.app_id);
}

// Plaintext lengths on both sides of the 32-byte boundaries, so that the
// padding runs from 1 to a whole block of 32.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecryptReference,
    testing::Values(RoundTrip{"empty", "", kAppId},
                    RoundTrip{"one_byte", "x", kAppId},
                    RoundTrip{"padding_of_one", std::string(32 - 20 - 18 - 1 + 32, 'a'), kAppId},
                    RoundTrip{"whole_padding_block", std::string(64 - 20 - 18, 'b'), kAppId},
                    RoundTrip{"chinese", "<xml><Content><![CDATA[你好，世界]]></Content></xml>", kAppId},
                    RoundTrip{"long", std::string(5000, 'z'), kAppId},
                    RoundTrip{"nul_bytes", std::string("a\0b", 3), kAppId},
                    RoundTrip{"no_app_id", "<xml/>", ""}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Two seals of the same message must differ, and the difference must lie in the first 16 decrypted
// bytes, the prefix.
TEST(MessageCrypt, FreshPrefixEveryTime) {
    const std::string a = encrypt_message(reference_key(), "<xml/>", kAppId);
    const std::string b = encrypt_message(reference_key(), "<xml/>", kAppId);
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_NE(aes_raw(false, reference_key(), b64_decode(a)).substr(0, 16),
              aes_raw(false, reference_key(), b64_decode(b)).substr(0, 16));
}

// A 31-byte key and a prefix of the wrong size both give an empty string, not an exception.
TEST(MessageCrypt, EncryptRefusesAnUnfitKeyOrPrefix) {
    EXPECT_EQ(encrypt_message(reference_key().substr(1), "<xml/>", kAppId), "");
    EXPECT_EQ(encrypt_message(reference_key(), "short", "<xml/>", kAppId), "");
}

struct Malformed {
    const char* name;
    std::string encrypt_text;
};

class DecryptMalformed : public testing::TestWithParam<Malformed> {};

// Every case must give an empty optional rather than a partial result.
TEST_P(DecryptMalformed, IsRefused) {
    EXPECT_FALSE(decrypt_message(reference_key(), GetParam().encrypt_text).has_value());
}

// from_end counts back from the last byte, so 0 overwrites the final padding byte; the string is
// taken by value and the copy returned.
std::string with_padding_byte(std::string padded, size_t from_end, char value) {
    padded[padded.size() - 1 - from_end] = value;
    return padded;
}

// XOR with a non-zero mask changes the last ciphertext block, which after decryption spoils the
// padding or the text.
std::string flip_last_cipher_byte(const std::string& encrypt_text) {
    std::string cipher = b64_decode(encrypt_text);
    cipher.back() = static_cast<char>(cipher.back() ^ 0x5a);
    return b64_encode(cipher);
}

// kGood is a well-formed sealed message that the cases below damage; kPadded is a padded plaintext
// that seal_raw seals again after its padding bytes are overwritten.
const std::string kGood = reference_encrypt("<xml><Content>hi</Content></xml>", kAppId);
const std::string kPadded = pad32(plaintext("<xml/>", kAppId));

INSTANTIATE_TEST_SUITE_P(
    Inputs, DecryptMalformed,
    testing::Values(
        Malformed{"empty", ""},
        Malformed{"not_base64", "!!!!" + kGood.substr(4)},
        Malformed{"outside_the_alphabet", "-" + kGood.substr(1)},
        Malformed{"line_break_inside", kGood.substr(0, 8) + "\r\n" + kGood.substr(8)},
        Malformed{"missing_padding_char", kGood.substr(0, kGood.size() - 1)},
        Malformed{"not_whole_blocks", b64_encode(aes_raw(true, reference_key(), kPadded).substr(0, 40))},
        Malformed{"padding_zero", seal_raw(with_padding_byte(kPadded, 0, 0))},
        Malformed{"padding_over_a_block", seal_raw(with_padding_byte(kPadded, 0, 33))},
        Malformed{"padding_bytes_disagree", seal_raw(with_padding_byte(kPadded, 1, 0x55))},
        Malformed{"padding_longer_than_text", seal_raw(std::string(16, '\x20'))},
        Malformed{"nothing_but_padding", seal_raw(std::string(32, '\x20'))},
        Malformed{"too_short_for_length", seal_raw(pad32(std::string(19, 'p')))},
        Malformed{"length_past_the_end", seal_raw(pad32(kPrefix + be32(7) + "<xml/>"))},
        Malformed{"length_huge", seal_raw(pad32(kPrefix + be32(0xffffffffu) + "<xml/>" + kAppId))},
        Malformed{"corrupted_ciphertext", flip_last_cipher_byte(kGood)}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// The length 6 covers exactly the "<xml/>" that follows it, which leaves zero bytes for the appID;
// decryption still succeeds.
TEST(MessageCrypt, TheLengthMayTakeEverythingLeft) {
    // Nothing after the message: an empty appID, which the caller refuses.
    auto opened = decrypt_message(reference_key(), seal_raw(pad32(kPrefix + be32(6) + "<xml/>")));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->xml_utf8, "<xml/>");
    EXPECT_EQ(opened->app_id, "");
}

// Flipping one bit keeps the key at 32 bytes, so only the content can tell it is wrong; a 31-byte
// key is refused before any decryption.
TEST(MessageCrypt, AnotherKeyDoesNotOpenTheMessage) {
    std::string other = reference_key();
    other[5] = static_cast<char>(other[5] ^ 1);
    auto opened = decrypt_message(other, kGood);
    // Garbage may pass the padding check by chance, but never yields the text.
    if (opened) {
        EXPECT_NE(opened->xml_utf8, "<xml><Content>hi</Content></xml>");
    }
    EXPECT_FALSE(decrypt_message(other.substr(0, 31), kGood).has_value());
}

// The vector must hold four items in the order token, timestamp, nonce, encrypt.
std::string reference_signature(const std::vector<std::string>& p) {
    return platform_msg_signature(p[0], p[1], p[2], p[3]);
}

TEST(MessageCrypt, MessageSignatureSortsInByteOrder) {
    // Upper case sorts before lower case, '+' and '/' before letters: a
    // dictionary order would join these differently.
    struct Case {
        std::string token, timestamp, nonce, encrypt;
    };
    // The third case signs a real sealed message, whose Base64 may hold '+', '/' and '='.
    for (const Case& c : {Case{"b", "1514160000", "1234567890", "C+/x"}, Case{"Token", "1", "2", "token"},
                          Case{"abc", "1409304348", "xxxxxx", kGood}}) {
        EXPECT_EQ(message_signature(c.token, c.timestamp, c.nonce, c.encrypt),
                  reference_signature({c.token, c.timestamp, c.nonce, c.encrypt}));
    }
    // Joined in dictionary order, "1", "2", "b", "C" would give this one.
    EXPECT_NE(message_signature("b", "1", "2", "C"), Digest::sha1_hex("12bC"));
}

} // namespace
} // namespace gw
