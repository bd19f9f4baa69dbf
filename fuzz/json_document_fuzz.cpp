// The JSON document: parsing arbitrary text, then reading and changing it
// by arbitrary paths. Input: a path and a value (front, lengths from the
// end), then the JSON text; a byte of switches from the end picks the
// changes.
#include "fuzz_support.h"

#include "common/text_routines.h"
#include "script/json_document.h"
#include "script/json_text.h"

#include <string>
#include <vector>

namespace {

bool known_type(int code) {
    using D = gw::JsonDocument;
    return code == D::type_null || code == D::type_number || code == D::type_object || code == D::type_array ||
           code == D::type_string || code == D::type_other;
}

// What a string value comes back as: local text that went through UTF-8,
// up to its first NUL.
std::string settled(const std::string& local) {
    return gw::utf8_to_local(gw::local_to_utf8(local.substr(0, local.find('\0'))));
}

// The document's text reads back to the same document.
void check_round_trip(const gw::JsonDocument& doc) {
    const std::string text = doc.to_json();
    gw::JsonDocument again;
    again.parse(text);
    FUZZ_REQUIRE(again.to_json() == text);
}

void check_reads(const gw::JsonDocument& doc, const std::string& path) {
    FUZZ_REQUIRE(known_type(doc.type_of(path)));
    FUZZ_REQUIRE(doc.count(path) >= 0);
    std::vector<std::string> keys{"stale"};
    const int key_count = doc.keys(keys, path);
    FUZZ_REQUIRE(key_count >= 0 && static_cast<size_t>(key_count) == keys.size());
    (void)doc.get_text(path);
    (void)doc.get_text(path, true);
    (void)doc.get_number(path);
    (void)doc.get_element_text(0, path);
    const std::string member_json = doc.get_member_json(path);
    if (doc.exists(path)) FUZZ_REQUIRE(!member_json.empty());
    // For a path that starts with a name the joinings agree: the member's
    // copy is the member.
    if (!path.empty() && path[0] != '[' && !member_json.empty())
        FUZZ_REQUIRE(doc.get_member_document(path).to_json() == member_json);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t changes = input.ConsumeIntegral<uint8_t>();
    const size_t path_length = input.ConsumeIntegralInRange<size_t>(0, 63);
    const size_t value_length = input.ConsumeIntegralInRange<size_t>(0, 63);
    const std::string path = input.ConsumeBytesAsString(path_length);
    const std::string value = input.ConsumeBytesAsString(value_length);
    const std::string json = input.ConsumeRemainingBytesAsString();

    // The engine on the bytes as UTF-8: what it writes it reads back, and
    // writes the same again.
    gw::JsonValue parsed;
    if (gw::parse_json(json, parsed)) {
        const std::string once = gw::stringify(parsed);
        FUZZ_REQUIRE(gw::fuzz::is_utf8(once));
        gw::JsonValue again;
        FUZZ_REQUIRE(gw::parse_json(once, again));
        FUZZ_REQUIRE(gw::stringify(again) == once);
    }

    // The document on the bytes as local text.
    gw::JsonDocument doc;
    const bool ok = doc.parse(json);
    if (!ok) FUZZ_REQUIRE(doc.to_json() == "null");
    check_round_trip(doc);
    std::vector<std::string> root_keys;
    FUZZ_REQUIRE(doc.keys(root_keys) == doc.count());
    check_reads(doc, "");
    check_reads(doc, path);

    // A copy shares the root until it parses anew.
    gw::JsonDocument copy = doc;
    const std::string before = doc.to_json();

    if (changes & 1) {
        doc.set_member(path, value);
        if (doc.exists(path)) FUZZ_REQUIRE(doc.get_text(path) == settled(value));
    }
    if (changes & 2) {
        doc.set_member_expression(path, value);
        check_reads(doc, path);
    }
    if (changes & 4) {
        doc.push(value, path, (changes & 8) != 0);
        check_reads(doc, path);
    }
    if (changes & 16) {
        doc.delete_member(path);
        FUZZ_REQUIRE(!doc.exists(path));
    }
    if (changes & 32) {
        gw::JsonDocument element = doc.get_element_document(static_cast<int>(value_length) - 2, path);
        check_round_trip(element);
        doc.remove_root_element(static_cast<int>(path_length) - 32);
    }
    check_round_trip(doc);
    // The copy shares the root, so it saw every change; parsing gives it a
    // root of its own.
    FUZZ_REQUIRE(copy.to_json() == doc.to_json());
    copy.parse(before);
    FUZZ_REQUIRE(copy.to_json() == before);
    return 0;
}
