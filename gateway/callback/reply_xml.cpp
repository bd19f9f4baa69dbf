/*
 * Reads element contents from reply XML by plain string search. next_element finds each
 * <name>…</name> pair while skipping CDATA sections, and xml_elements returns the raw insides.
 * xml_element_text decodes the first one, copying CDATA as it is and turning the five named
 * entities and numeric references into UTF-8. reply_type reads MsgType this way.
 */
#include "callback/reply_xml.h"

#include <cstdint>
#include <optional>

namespace gw {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// The first `marker` at or after `from` that is not inside a CDATA section.
size_t find_outside_cdata(std::string_view xml, std::string_view marker, size_t from) {
    // A hit inside CDATA is skipped by searching again from past that section's close; a CDATA
    // that never closes hides everything after it.
    while (from <= xml.size()) {
        size_t hit = xml.find(marker, from);
        size_t cdata = xml.find(kCdataOpen, from);
        // Example: in "<![CDATA[<a>]]><a>" the first "<a>" is at 9, after the CDATA opening at 0,
        // so the search resumes at 15 and returns 15.
        if (hit == std::string_view::npos || cdata == std::string_view::npos || hit < cdata) return hit;
        size_t close = xml.find(kCdataClose, cdata + kCdataOpen.size());
        if (close == std::string_view::npos) return std::string_view::npos;
        from = close + kCdataClose.size();
    }
    return std::string_view::npos;
}

// Each element `name` in turn, from `from`: its inside, and where the
// search goes on.
std::optional<std::string_view> next_element(std::string_view xml, std::string_view name, size_t& from) {
    // Only the bare tag matches, not one with attributes or spaces, and nested elements of the
    // same name pair the outer open tag with the first close tag.
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    size_t start = find_outside_cdata(xml, open, from);
    if (start == std::string_view::npos) return std::nullopt;
    start += open.size();
    size_t end = find_outside_cdata(xml, close, start);
    if (end == std::string_view::npos) return std::nullopt;
    from = end + close.size();
    return xml.substr(start, end - start);
}

void append_utf8(std::string& out, std::uint32_t cp) {
    // Zero, values past U+10FFFF and UTF-16 surrogates each become U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the entity at `text[at]` ('&') into `out`; how many bytes it
// took, or 0 when it is no entity (the '&' then stands for itself).
size_t decode_entity(std::string_view text, size_t at, std::string& out) {
    size_t semi = text.find(';', at);
    // When there are more than ten bytes from '&' to ';', no entity is read and the '&' stays
    // literal.
    if (semi == std::string_view::npos || semi - at > 10) return 0;
    std::string_view name = text.substr(at + 1, semi - at - 1);
    static constexpr std::pair<std::string_view, char> named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, ch] : named)
        if (name == entity) {
            out += ch;
            return semi - at + 1;
        }
    // Both &#65; and &#x41; append 'A'; &#; and &#x; have no digits and stay literal.
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    std::uint32_t cp = 0;
    for (char c : digits) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return 0;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        // The check runs after each digit, so &#x110000; is rejected at its sixth digit before the
        // value can grow further.
        if (cp > 0x10FFFF) return 0;
    }
    append_utf8(out, cp);
    return semi - at + 1;
}

std::string element_text(std::string_view inside) {
    std::string out;
    size_t pos = 0;
    while (pos < inside.size()) {
        // A CDATA section is copied without entity decoding, and one that never closes runs to the
        // end of the inside.
        if (inside.substr(pos, kCdataOpen.size()) == kCdataOpen) {
            size_t close = inside.find(kCdataClose, pos + kCdataOpen.size());
            if (close == std::string_view::npos) close = inside.size();
            out.append(inside.substr(pos + kCdataOpen.size(), close - pos - kCdataOpen.size()));
            pos = std::min(inside.size(), close + kCdataClose.size());
            continue;
        }
        if (inside[pos] == '&') {
            if (size_t used = decode_entity(inside, pos, out)) {
                pos += used;
                continue;
            }
        }
        out += inside[pos++];
    }
    return out;
}

} // namespace

std::string xml_element_text(std::string_view xml, std::string_view name) {
    size_t from = 0;
    // Only the first element is read; one with no close tag counts as absent and gives an empty
    // string.
    auto inside = next_element(xml, name, from);
    return inside ? element_text(*inside) : std::string();
}

// The views point into xml, so its text must outlive the result, and their content is not decoded.
std::vector<std::string_view> xml_elements(std::string_view xml, std::string_view name) {
    std::vector<std::string_view> found;
    size_t from = 0;
    while (auto inside = next_element(xml, name, from)) found.push_back(*inside);
    return found;
}

std::string reply_type(std::string_view reply_xml) {
    return xml_element_text(reply_xml, "MsgType");
}

} // namespace gw
