/*
 * Byte-level helpers over string_views of local text: cutting at a NUL, replacing the quote
 * marker, trimming blanks, UTF-8 lead length and a four-byte-code test.
 */
#include "system/local_text.h"

namespace gw {

std::string_view until_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string replace_quote_marker(std::string_view text) {
    static constexpr std::string_view marker = "#\xD2\xFD\xBA\xC5";  // "#引号" in code page 936
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // Each pass copies the bytes before a hit plus one quote, then resumes past the marker; text
    // with no marker is copied whole below.
    for (size_t hit; (hit = text.find(marker, pos)) != std::string_view::npos; pos = hit + marker.size()) {
        out.append(text.substr(pos, hit - pos));
        out += '"';
    }
    out.append(text.substr(pos));
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t utf8_lead_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // The masks test the top bits: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4.
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

bool starts_four_byte_code(std::string_view text) {
    auto lead = [&](size_t i) {
        const auto b = static_cast<unsigned char>(text[i]);
        return b >= 0x81 && b <= 0xFE;
    };
    auto digit = [&](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // The size check comes first, so the lambdas never index past the end.
    return text.size() >= 4 && lead(0) && digit(1) && lead(2) && digit(3);
}

} // namespace gw
