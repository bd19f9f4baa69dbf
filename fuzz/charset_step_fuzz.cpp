// The charset step of the HTTP client on an arbitrary body: the charset a
// meta tag declares in the first 1024 bytes, and the decoding from it.
// Input: the body.
#include "fuzz_support.h"

#include "common/text_routines.h"
#include "http/charset_decoder.h"
#include "system/ascii_case.h"

#include <string>

namespace {

bool is_name_character(char c) {
    return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Local text as the converters leave it: a second round through UTF-8
// changes nothing.
bool is_settled_local(const std::string& text) {
    return gw::utf8_to_local(gw::local_to_utf8(text)) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    // The result before the step: the body up to its first NUL.
    std::string result = body.substr(0, body.find('\0'));

    const std::string charset = gw::declared_charset(result);
    // A name of letters, digits, "-" and "_", read after "charset=" within
    // the first 1024 bytes.
    FUZZ_REQUIRE(charset.size() < 1024);
    for (char c : charset) FUZZ_REQUIRE(is_name_character(c));
    if (!charset.empty()) {
        std::string head = result.substr(0, 1024);
        for (char& c : head) c = gw::ascii_upper(c);
        std::string name = charset;
        for (char& c : name) c = gw::ascii_upper(c);
        FUZZ_REQUIRE(head.find("<META") != std::string::npos);
        FUZZ_REQUIRE(head.find(name) != std::string::npos);
        FUZZ_REQUIRE(head.find("CHARSET=") != std::string::npos);
    }

    if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
        std::string decoded = "unchanged";
        if (gw::decode_charset(body, charset, decoded)) {
            FUZZ_REQUIRE(decoded.find('\0') == std::string::npos);
            FUZZ_REQUIRE(is_settled_local(decoded));
        } else {
            FUZZ_REQUIRE(decoded == "unchanged");
        }
    }

    // Decoding from UTF-8 is the program's own conversion, for a body of
    // well-formed UTF-8.
    std::string from_utf8;
    FUZZ_REQUIRE(gw::decode_charset(body, "UTF-8", from_utf8));
    FUZZ_REQUIRE(from_utf8.find('\0') == std::string::npos);
    if (gw::fuzz::is_utf8(body) && !body.starts_with("\xEF\xBB\xBF"))
        FUZZ_REQUIRE(from_utf8 == gw::utf8_to_local(body));
    // Any body decodes from code page 936 and from GB18030 to settled text.
    for (const char* name : {"GBK", "GB18030", "UTF-16LE", "ISO-2022-JP"}) {
        std::string decoded;
        FUZZ_REQUIRE(gw::decode_charset(body, name, decoded));
        FUZZ_REQUIRE(is_settled_local(decoded));
    }
    return 0;
}
