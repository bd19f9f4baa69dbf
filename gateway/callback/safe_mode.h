#pragma once
// Requests from an account in safe or compatible mode: recognised by
// encrypt_type=aes in the query, they carry the message in the Encrypt
// element. The request is opened here into the plain request the handler
// knows, and every non-empty reply is sealed again for the platform.
#include <optional>
#include <string>
#include <string_view>

namespace gw {

struct Core;

// What an opened request leaves for sealing its replies: the key that
// opened it, the account and the token.
struct ReplySeal {
    std::string aes_key;
    std::string app_id;
    std::string token;
};

enum class SafeModeRefusal {
    none,
    bad_signature,    // msg_signature does not match: answered with nothing, like a bad signature
    missing_key,      // EncodingAESKey is empty
    unusable_key,     // EncodingAESKey is not 43 characters of Base64
    undecryptable,    // the Encrypt text does not open with the key
    foreign_app_id,   // the message is for another account
};

struct UnwrappedRequest {
    // The request to handle: the bytes as received, or for an opened
    // request its head with the decrypted message XML as its body.
    std::string bytes;
    // Set when the request was opened; its replies must be sealed.
    std::optional<ReplySeal> seal;
    SafeModeRefusal refusal = SafeModeRefusal::none;
    std::string app_id;  // the one the message named, for a foreign appID
};

// The value of query parameter `name` of the request line, unchanged;
// empty when it is absent.
std::string query_parameter(std::string_view request, std::string_view name);

bool is_encrypted_request(std::string_view request);

// Plain requests pass through unchanged. Reads Token, EncodingAESKey and
// appID from the configuration file.
UnwrappedRequest unwrap_request(const Core& core, std::string_view bytes);

// The platform's envelope around `body_utf8`: Encrypt, MsgSignature,
// TimeStamp and Nonce, with a fresh random prefix, the current time and a
// fresh nonce. An empty body stays empty; so does the result when the
// cipher or the random generator fails.
std::string seal_reply(const Core& core, const ReplySeal& seal, std::string_view body_utf8);

} // namespace gw
