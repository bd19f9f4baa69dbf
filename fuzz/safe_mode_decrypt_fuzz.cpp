// decrypt_message on an arbitrary Encrypt text, with a fixed key. Input:
// the text, then (from the end) a mode byte. With its low bit clear the
// text is the Encrypt text as it would stand in a request; with it set the
// text is a plaintext (cut to whole blocks) that the target encrypts and
// encodes first, so that the padding and length checks see every shape.
#include "fuzz_support.h"

#include "crypto/aes_cbc.h"
#include "crypto/digest.h"
#include "crypto/message_crypt.h"

#include <cstdint>
#include <string>

namespace {

const std::string& key() {
    static const std::string k = *gw::aes_key_of("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFz");
    return k;
}

uint32_t length_field(const std::string& plain) {
    uint32_t n = 0;
    for (size_t i = 16; i < 20; ++i) n = n << 8 | static_cast<unsigned char>(plain[i]);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    std::string text = input.ConsumeRemainingBytesAsString();

    if ((mode & 1) == 0) {
        auto opened = gw::decrypt_message(key(), text);
        if (!opened) return 0;
        // What opened must seal back to a text that opens the same.
        auto again = gw::decrypt_message(key(), gw::encrypt_message(key(), opened->xml_utf8, opened->app_id));
        FUZZ_REQUIRE(again && again->xml_utf8 == opened->xml_utf8 && again->app_id == opened->app_id);
        return 0;
    }

    // A plaintext of whole blocks, encrypted as the platform would.
    text.resize(text.size() / 16 * 16);
    const std::string plain = text;
    auto cipher = gw::aes256_cbc_encrypt(key(), std::string_view(key()).substr(0, 16), plain);
    FUZZ_REQUIRE(cipher.has_value() && cipher->size() == plain.size());
    auto opened = gw::decrypt_message(key(), gw::Digest::base64(*cipher));

    // Opens exactly when the padding and the length field are sound.
    bool sound = !plain.empty();
    size_t pad = sound ? static_cast<unsigned char>(plain.back()) : 0;
    sound = sound && pad >= 1 && pad <= 32 && pad <= plain.size();
    for (size_t i = 0; sound && i < pad; ++i) sound = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
    const size_t content = sound ? plain.size() - pad : 0;
    sound = sound && content >= 20 && length_field(plain) <= content - 20;
    FUZZ_REQUIRE(opened.has_value() == sound);
    if (!sound) return 0;
    const size_t length = length_field(plain);
    FUZZ_REQUIRE(opened->xml_utf8 == plain.substr(20, length));
    FUZZ_REQUIRE(opened->app_id == plain.substr(20 + length, content - 20 - length));
    return 0;
}
