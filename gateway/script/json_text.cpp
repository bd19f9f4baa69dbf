/*
 * Writes JsonValue trees as compact JSON text and reads text into them. number_text splits a
 * double into digits and a decimal exponent via shortest_digits, then lays them out in fixed or
 * exponent form. append_value recurses through the tree and sends names and strings through
 * append_string, which decodes UTF-8 and escapes per code point. parse_json runs the nesting
 * pre-check before handing the text to nlohmann's parser.
 */
#include "script/json_text.h"

#include "system/local_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace gw {
namespace {

// The shortest digits that read back as `value` (> 0, finite) and the
// decimal exponent n with value = 0.d1d2... x 10^n.
void shortest_digits(double value, std::string& digits, int& n) {
    // Scientific to_chars with no precision gives the shortest round-trip digits, e.g. 1234.5 as
    // "1.2345e+03": digits "12345" and n = 4.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    size_t e = text.find('e');
    digits.clear();
    for (char c : text.substr(0, e))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    // from_chars takes a minus but no plus sign, so "+" is skipped.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    n = exponent + 1;
}

bool escaped_as_unicode(uint32_t c) {
    // Every listed code point is at most 0xFFFF, so four hex digits always suffice; the controls
    // with short escapes are caught first by the switch in append_string.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x600 && c <= 0x604) || c == 0x70F ||
           c == 0x17B4 || c == 0x17B5 || (c >= 0x200C && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFF);
}

// Decodes one UTF-8 sequence at `pos`; 0 when it is malformed.
size_t decode_utf8(std::string_view s, size_t pos, uint32_t& code) {
    auto lead = static_cast<unsigned char>(s[pos]);
    size_t length = utf8_lead_length(lead);
    if (length == 0 || pos + length > s.size()) return 0;
    // The lead byte keeps 7 - length bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3F);
    }
    return length;
}

void append_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t pos = 0; pos < s.size();) {
        uint32_t code = 0;
        size_t length = decode_utf8(s, pos, code);
        // Only the one byte is copied, so the next byte starts a fresh decode.
        if (length == 0) {  // not UTF-8: the byte goes as it is
            out += s[pos++];
            continue;
        }
        switch (code) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (escaped_as_unicode(code)) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) out += hex[(code >> shift) & 15];
            } else {
                out.append(s.substr(pos, length));
            }
        }
        pos += length;
    }
    out += '"';
}

void append_value(std::string& out, const JsonValue& value) {
    switch (value.type()) {
    case JsonValue::value_t::object: {
        out += '{';
        bool first = true;
        // ordered_json keeps members in insertion order, so the output follows it.
        for (const auto& [name, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            append_string(out, name);
            out += ':';
            append_value(out, member);
        }
        out += '}';
        break;
    }
    case JsonValue::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            append_value(out, element);
        }
        out += ']';
        break;
    }
    case JsonValue::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        break;
    case JsonValue::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case JsonValue::value_t::number_float:
        // NaN or an infinity would write "NaN" or "Infinity", which are not JSON, so such a float
        // is written as null.
        if (std::isfinite(value.get<double>()))
            out += number_text(value.get<double>());
        else
            out += "null";
        break;
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
        // Integers go through the JsonValue overload, so large ones keep every digit instead of
        // passing through double.
        out += number_text(value);
        break;
    // Null and any other kind, such as a discarded value, write "null".
    default:
        out += "null";
        break;
    }
}

// Deepest nesting of arrays and objects, strings skipped; stops counting
// past the limit.
bool nesting_within_limit(std::string_view text) {
    // The scan runs on raw text before parsing: depth 512 passes and 513 is refused at once;
    // unbalanced closers may drive the count negative, and the parser then rejects that text.
    int depth = 0;
    bool in_string = false, escape = false;
    for (char c : text) {
        if (in_string) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > json_depth_limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    // Zero, including -0, is caught before the sign test, so -0 writes "0" and not "-0".
    if (value == 0) return "0";  // -0 too
    if (value < 0) return "-" + number_text(-value);
    if (std::isinf(value)) return "Infinity";

    std::string digits;
    int n = 0;
    shortest_digits(value, digits, n);
    const int k = static_cast<int>(digits.size());
    // With k digits and exponent n: 1e20 (k=1, n=21) gives 1 and 20 zeros; 1234.5 (n=4) gives
    // "1234.5"; 0.000001 (n=-5) gives "0.000001"; 1e21 (n=22) and 1.5e-7 (n=-6) fall through to
    // exponent form, "1e+21" and "1.5e-7".
    if (k <= n && n <= 21) return digits + std::string(static_cast<size_t>(n - k), '0');
    if (0 < n && n <= 21) return digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
    if (-6 < n && n <= 0) return "0." + std::string(static_cast<size_t>(-n), '0') + digits;
    std::string exponent = (n - 1 < 0 ? "-" : "+") + std::to_string(std::abs(n - 1));
    if (k == 1) return digits + "e" + exponent;
    return digits.substr(0, 1) + "." + digits.substr(1) + "e" + exponent;
}

std::string number_text(const JsonValue& number) {
    if (!number.is_number()) return {};
    // nlohmann counts unsigned numbers as integers too, so the unsigned test comes first; anything
    // that is not a number gives an empty string.
    if (number.is_number_integer() && number.is_number_unsigned()) return std::to_string(number.get<uint64_t>());
    if (number.is_number_integer()) return std::to_string(number.get<int64_t>());
    return number_text(number.get<double>());
}

std::string stringify(const JsonValue& value) {
    std::string out;
    append_value(out, value);
    return out;
}

bool parse_json(std::string_view utf8, JsonValue& out) {
    if (!nesting_within_limit(utf8)) return false;
    // With no callback, exceptions off and comments refused, failure shows as a discarded value,
    // and `out` is assigned only after success.
    JsonValue parsed = JsonValue::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false,
                                        /*ignore_comments=*/false);
    if (parsed.is_discarded()) return false;
    out = std::move(parsed);
    return true;
}

} // namespace gw
