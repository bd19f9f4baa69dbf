/*
 * Turns a safe-mode request into the plain request the handler expects, and seals replies for the
 * platform. unwrap_request reads the query of the request line and checks msg_signature over
 * Token, timestamp, nonce and the Encrypt text. It then opens that text with the key derived from
 * EncodingAESKey and checks the appID inside; the first failed check sets a refusal and stops. A
 * successful opening yields a ReplySeal, which seal_reply later uses with a fresh nonce and the
 * current time to wrap each reply.
 */
#include "callback/safe_mode.h"

#include "crypto/aes_cbc.h"
#include "crypto/digest.h"
#include "crypto/message_crypt.h"
#include "common/settings.h"
#include "common/core.h"

#include <chrono>

namespace gw {
namespace {

constexpr std::string_view encrypt_start = "<Encrypt><![CDATA[";
constexpr std::string_view encrypt_end = "]]></Encrypt>";
constexpr std::string_view head_end = "\r\n\r\n";

// Gives the text after the first `start` up to the next `end`; it is empty when either is missing,
// so a body without an Encrypt element gives empty text.
std::string_view between(std::string_view text, std::string_view start, std::string_view end) {
    size_t from = text.find(start);
    if (from == std::string_view::npos) return {};
    from += start.size();
    size_t to = text.find(end, from);
    if (to == std::string_view::npos) return {};
    return text.substr(from, to - from);
}

// Ten decimal digits from the random generator; empty when it fails.
std::string fresh_nonce() {
    std::optional<std::string> bytes = random_bytes(10);
    if (!bytes) return {};
    std::string digits;
    // Each byte's value modulo 10 picks its digit, so a byte of 255 gives '5'.
    for (unsigned char c : *bytes) digits += static_cast<char>('0' + c % 10);
    return digits;
}

} // namespace

std::string query_parameter(std::string_view request, std::string_view name) {
    std::string_view line = request.substr(0, request.find("\r\n"));
    // "METHOD target HTTP/1.1": the target runs between the first two blanks.
    size_t target = line.find(' ');
    if (target == std::string_view::npos) return {};
    line = line.substr(target + 1);
    line = line.substr(0, line.find(' '));
    size_t question = line.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = line.substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t equals = pair.find('=');
        // The name must equal the whole key: for "?nonce=7&x", asking for "nonce" yields "7", a
        // bare "nonce" yields empty, and no percent-decoding is done.
        if (pair.substr(0, equals) == name) return equals == std::string_view::npos ? std::string() : std::string(pair.substr(equals + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

bool is_encrypted_request(std::string_view request) { return query_parameter(request, "encrypt_type") == "aes"; }

UnwrappedRequest unwrap_request(const Core& core, std::string_view bytes) {
    UnwrappedRequest out;
    // The request ends at its first NUL byte, as it does for the handler.
    bytes = bytes.substr(0, bytes.find('\0'));
    if (!is_encrypted_request(bytes)) {
        out.bytes = std::string(bytes);
        return out;
    }
    // Set before any check, so that a refused request still carries its bytes as received.
    out.bytes = std::string(bytes);
    const size_t body_at = bytes.find(head_end);
    const std::string_view body = body_at == std::string_view::npos ? std::string_view() : bytes.substr(body_at + head_end.size());
    const std::string_view encrypt_text = between(body, encrypt_start, encrypt_end);

    const std::string token = read_setting(core, SettingKey::token);
    const std::string computed = message_signature(token, query_parameter(bytes, "timestamp"),
                                                   query_parameter(bytes, "nonce"), encrypt_text);
    // The signature is checked before the key is looked at, so a badly signed request is refused
    // the same way whatever the key settings are.
    if (!equal_in_constant_time(computed, query_parameter(bytes, "msg_signature"))) {
        out.refusal = SafeModeRefusal::bad_signature;
        return out;
    }
    const std::string encoding_aes_key = read_setting(core, SettingKey::encoding_aes_key);
    if (encoding_aes_key.empty()) {
        out.refusal = SafeModeRefusal::missing_key;
        return out;
    }
    std::optional<std::string> key = aes_key_of(encoding_aes_key);
    if (!key) {
        out.refusal = SafeModeRefusal::unusable_key;
        return out;
    }
    std::optional<OpenedMessage> opened = decrypt_message(*key, encrypt_text);
    if (!opened) {
        out.refusal = SafeModeRefusal::undecryptable;
        return out;
    }
    const std::string app_id = read_setting(core, SettingKey::app_id);
    // An empty appID setting refuses every message, even one that names an empty appID.
    if (opened->app_id != app_id || app_id.empty()) {
        out.refusal = SafeModeRefusal::foreign_app_id;
        out.app_id = std::move(opened->app_id);
        return out;
    }
    // The head is kept with its query line, and the decrypted XML replaces the encrypted body.
    out.bytes = std::string(bytes.substr(0, body_at)) + std::string(head_end) + opened->xml_utf8;
    out.seal = ReplySeal{std::move(*key), app_id, token};
    return out;
}

std::string seal_reply(const Core& core, const ReplySeal& seal, std::string_view body_utf8) {
    if (body_utf8.empty()) return {};
    const std::string encrypt_text = encrypt_message(seal.aes_key, body_utf8, seal.app_id);
    const std::string nonce = fresh_nonce();
    if (encrypt_text.empty() || nonce.empty()) return {};
    // The timestamp is whole seconds since the core clock's epoch, and the same text is both
    // signed and sent.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(core.clock->now().time_since_epoch()).count();
    const std::string timestamp = std::to_string(static_cast<long long>(seconds));
    return "<xml><Encrypt><![CDATA[" + encrypt_text + "]]></Encrypt><MsgSignature><![CDATA[" +
           message_signature(seal.token, timestamp, nonce, encrypt_text) + "]]></MsgSignature><TimeStamp>" +
           timestamp + "</TimeStamp><Nonce><![CDATA[" + nonce + "]]></Nonce></xml>";
}

} // namespace gw
