/*
 * Windows conversions between local text (GB18030 as code page 936 writes it), code page 936,
 * UTF-8 and UTF-16LE, all passing through UTF-16 strings: each public function reads its input
 * into a wstring and writes that back out. Local text is read one character at a time, trying
 * GB18030's four-byte codes, then code page 936, then GB18030's other double-byte codes. When
 * writing local text, code page 936's bytes come first; a GB18030 code is used only when it reads
 * back as the same character. GB18030 goes through the system's code page 54936, and a four-byte
 * code the system cannot handle is reckoned from a table of code point runs. UTF-8 is decoded by
 * hand, and charset_to_utf8 maps a short list of web charset names to code pages.
 */
#include "system/code_page.h"

#include "system/local_text.h"

#include <windows.h>

#include <cstdint>

namespace gw {
namespace {

// to_wide needs this before read_936 is defined. Code page 936 goes through that reader rather
// than MultiByteToWideChar, so a bad lead byte cannot swallow the byte after it.
std::wstring cp936_to_wide(std::string_view bytes);  // below, beside the GB18030 reading

// Code page 936 holds nothing beyond the BMP: a surrogate pair is one
// character and becomes one "?", a lone surrogate another.
std::wstring without_surrogates(const std::wstring& wide) {
    std::wstring out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate followed by a low one skips the low one, so U+1F600 (D83D DE00)
            // yields a single "?". A high one at the end or before any other unit, and a lone low
            // one, each give their own "?".
            if (c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
            out += L'?';
        } else {
            out += c;
        }
    }
    return out;
}

// Strict code page 936 always takes the character-by-character reader; other code pages use the
// system's reader.
std::wstring to_wide(std::string_view bytes, UINT code_page) {
    if (code_page == 936) return cp936_to_wide(bytes);
    if (bytes.empty()) return {};
    // The first call only measures the result and the second fills it. A length of 0 leaves an
    // empty string rather than reporting an error.
    int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return wide;
}

std::string from_wide(const std::wstring& given, UINT code_page) {
    // Only the 936 route strips surrogates first; UTF-8 keeps pairs, since it can write the
    // character.
    const std::wstring wide = code_page == 936 ? without_surrogates(given) : given;
    if (wide.empty()) return {};
    // No best fit: a character the code page lacks is "?", not a look-alike
    // (Windows would write U+0100 as the GBK bytes of U+0101).
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    // Same two passes as to_wide: size first, then fill; a size of 0 yields an empty string.
    int n = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Low byte first for each code unit, so U+4E2D gives the bytes 0x2D 0x4E; a surrogate pair stays
// two units, four bytes.
std::string wide_bytes(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (wchar_t c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

// Each unit is built low byte first, so 0x2D 0x4E gives U+4E2D. With an odd byte count the last
// byte is left out, and surrogates are not checked here.
std::wstring wide_of_bytes(std::string_view utf16le) {
    std::wstring wide(utf16le.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                       (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    return wide;
}

// Where the system has no code page 54936 (Wine 8.0), the four-byte codes
// are reckoned here. A code's linear number is
// ((b0-0x81)*10 + (b1-0x30))*1260 + (b2-0x81)*10 + (b3-0x30): from
// 0x90308130 on, the planes beyond the BMP in order; below, runs of BMP
// code points that take runs of numbers (from GB18030's own table).
constexpr char32_t kFirstSupplementaryLinear = (0x90 - 0x81) * 12600;

// Consecutive BMP code points from `first` whose four-byte codes take consecutive linear numbers
// from `linear`, `count` of each.
struct FourByteRun {
    char16_t first;
    uint16_t linear;
    uint16_t count;
};
// Scanned from the start in both directions: reckoned_character looks up by linear number,
// reckoned_bytes by code unit, and the first run containing the value decides.
constexpr FourByteRun kBmpRuns[] = {
    {0x0080, 0x0000, 36}, {0x00A5, 0x0024, 2}, {0x00A9, 0x0026, 7}, {0x00B2, 0x002D, 5},
    {0x00B8, 0x0032, 31}, {0x00D8, 0x0051, 8}, {0x00E2, 0x0059, 6}, {0x00EB, 0x005F, 1},
    {0x00EE, 0x0060, 4}, {0x00F4, 0x0064, 3}, {0x00F8, 0x0067, 1}, {0x00FB, 0x0068, 1},
    {0x00FD, 0x0069, 4}, {0x0102, 0x006D, 17}, {0x0114, 0x007E, 7}, {0x011C, 0x0085, 15},
    {0x012C, 0x0094, 24}, {0x0145, 0x00AC, 3}, {0x0149, 0x00AF, 4}, {0x014E, 0x00B3, 29},
    {0x016C, 0x00D0, 98}, {0x01CF, 0x0132, 1}, {0x01D1, 0x0133, 1}, {0x01D3, 0x0134, 1},
    {0x01D5, 0x0135, 1}, {0x01D7, 0x0136, 1}, {0x01D9, 0x0137, 1}, {0x01DB, 0x0138, 1},
    {0x01DD, 0x0139, 28}, {0x01FA, 0x0155, 87}, {0x0252, 0x01AC, 15}, {0x0262, 0x01BB, 101},
    {0x02C8, 0x0220, 1}, {0x02CC, 0x0221, 13}, {0x02DA, 0x022E, 183}, {0x03A2, 0x02E5, 1},
    {0x03AA, 0x02E6, 7}, {0x03C2, 0x02ED, 1}, {0x03CA, 0x02EE, 55}, {0x0402, 0x0325, 14},
    {0x0450, 0x0333, 1}, {0x0452, 0x0334, 6637}, {0x1E40, 0x1D22, 464}, {0x2011, 0x1EF2, 2},
    {0x2017, 0x1EF4, 1}, {0x201A, 0x1EF5, 2}, {0x201E, 0x1EF7, 7}, {0x2027, 0x1EFE, 9},
    {0x2031, 0x1F07, 1}, {0x2034, 0x1F08, 1}, {0x2036, 0x1F09, 5}, {0x203C, 0x1F0E, 112},
    {0x20AD, 0x1F7E, 86}, {0x2104, 0x1FD4, 1}, {0x2106, 0x1FD5, 3}, {0x210A, 0x1FD8, 12},
    {0x2117, 0x1FE4, 10}, {0x2122, 0x1FEE, 62}, {0x216C, 0x202C, 4}, {0x217A, 0x2030, 22},
    {0x2194, 0x2046, 2}, {0x219A, 0x2048, 110}, {0x2209, 0x20B6, 6}, {0x2210, 0x20BC, 1},
    {0x2212, 0x20BD, 3}, {0x2216, 0x20C0, 4}, {0x221B, 0x20C4, 2}, {0x2221, 0x20C6, 2},
    {0x2224, 0x20C8, 1}, {0x2226, 0x20C9, 1}, {0x222C, 0x20CA, 2}, {0x222F, 0x20CC, 5},
    {0x2238, 0x20D1, 5}, {0x223E, 0x20D6, 10}, {0x2249, 0x20E0, 3}, {0x224D, 0x20E3, 5},
    {0x2253, 0x20E8, 13}, {0x2262, 0x20F5, 2}, {0x2268, 0x20F7, 6}, {0x2270, 0x20FD, 37},
    {0x2296, 0x2122, 3}, {0x229A, 0x2125, 11}, {0x22A6, 0x2130, 25}, {0x22C0, 0x2149, 82},
    {0x2313, 0x219B, 333}, {0x246A, 0x22E8, 10}, {0x249C, 0x22F2, 100}, {0x254C, 0x2356, 4},
    {0x2574, 0x235A, 13}, {0x2590, 0x2367, 3}, {0x2596, 0x236A, 10}, {0x25A2, 0x2374, 16},
    {0x25B4, 0x2384, 8}, {0x25BE, 0x238C, 8}, {0x25C8, 0x2394, 3}, {0x25CC, 0x2397, 2},
    {0x25D0, 0x2399, 18}, {0x25E6, 0x23AB, 31}, {0x2607, 0x23CA, 2}, {0x260A, 0x23CC, 54},
    {0x2641, 0x2402, 1}, {0x2643, 0x2403, 2110}, {0x2E82, 0x2C41, 2}, {0x2E85, 0x2C43, 3},
    {0x2E89, 0x2C46, 2}, {0x2E8D, 0x2C48, 10}, {0x2E98, 0x2C52, 15}, {0x2EA8, 0x2C61, 2},
    {0x2EAB, 0x2C63, 3}, {0x2EAF, 0x2C66, 4}, {0x2EB4, 0x2C6A, 2}, {0x2EB8, 0x2C6C, 3},
    {0x2EBC, 0x2C6F, 14}, {0x2ECB, 0x2C7D, 293}, {0x2FFC, 0x2DA2, 4}, {0x3004, 0x2DA6, 1},
    {0x3018, 0x2DA7, 5}, {0x301F, 0x2DAC, 2}, {0x302A, 0x2DAE, 20}, {0x303F, 0x2DC2, 2},
    {0x3094, 0x2DC4, 7}, {0x309F, 0x2DCB, 2}, {0x30F7, 0x2DCD, 5}, {0x30FF, 0x2DD2, 6},
    {0x312A, 0x2DD8, 246}, {0x322A, 0x2ECE, 7}, {0x3232, 0x2ED5, 113}, {0x32A4, 0x2F46, 234},
    {0x3390, 0x3030, 12}, {0x339F, 0x303C, 2}, {0x33A2, 0x303E, 34}, {0x33C5, 0x3060, 9},
    {0x33CF, 0x3069, 2}, {0x33D3, 0x306B, 2}, {0x33D6, 0x306D, 113}, {0x3448, 0x30DE, 43},
    {0x3474, 0x3109, 298}, {0x359F, 0x3233, 111}, {0x360F, 0x32A2, 11}, {0x361B, 0x32AD, 765},
    {0x3919, 0x35AA, 85}, {0x396F, 0x35FF, 96}, {0x39D1, 0x365F, 14}, {0x39E0, 0x366D, 147},
    {0x3A74, 0x3700, 218}, {0x3B4F, 0x37DA, 287}, {0x3C6F, 0x38F9, 113}, {0x3CE1, 0x396A, 885},
    {0x4057, 0x3CDF, 264}, {0x4160, 0x3DE7, 471}, {0x4338, 0x3FBE, 116}, {0x43AD, 0x4032, 4},
    {0x43B2, 0x4036, 43}, {0x43DE, 0x4061, 248}, {0x44D7, 0x4159, 373}, {0x464D, 0x42CE, 20},
    {0x4662, 0x42E2, 193}, {0x4724, 0x43A3, 5}, {0x472A, 0x43A8, 82}, {0x477D, 0x43FA, 16},
    {0x478E, 0x440A, 441}, {0x4948, 0x45C3, 50}, {0x497B, 0x45F5, 2}, {0x497E, 0x45F7, 4},
    {0x4984, 0x45FB, 1}, {0x4987, 0x45FC, 20}, {0x499C, 0x4610, 3}, {0x49A0, 0x4613, 22},
    {0x49B8, 0x4629, 703}, {0x4C78, 0x48E8, 39}, {0x4CA4, 0x490F, 111}, {0x4D1A, 0x497E, 148},
    {0x4DAF, 0x4A12, 81}, {0x9FA6, 0x4A63, 14}, {0x9FBC, 0x4A79, 14404}, {0xE76C, 0x82BD, 1},
    {0xE7C7, 0x1D21, 1}, {0xE7C8, 0x82BE, 1}, {0xE7E7, 0x82BF, 13}, {0xE815, 0x82CC, 1},
    {0xE819, 0x82CD, 5}, {0xE81F, 0x82D2, 7}, {0xE827, 0x82D9, 4}, {0xE82D, 0x82DD, 4},
    {0xE833, 0x82E1, 8}, {0xE83C, 0x82E9, 7}, {0xE844, 0x82F0, 16}, {0xE856, 0x8300, 14},
    {0xE865, 0x830E, 4295}, {0xF92D, 0x93D5, 76}, {0xF97A, 0x9421, 27}, {0xF996, 0x943C, 81},
    {0xF9E8, 0x948D, 9}, {0xF9F2, 0x9496, 26}, {0xFA10, 0x94B0, 1}, {0xFA12, 0x94B1, 1},
    {0xFA15, 0x94B2, 3}, {0xFA19, 0x94B5, 6}, {0xFA22, 0x94BB, 1}, {0xFA25, 0x94BC, 2},
    {0xFA2A, 0x94BE, 998}, {0xFE1A, 0x98AE, 22}, {0xFE32, 0x98C4, 1}, {0xFE45, 0x98C5, 4},
    {0xFE53, 0x98C9, 1}, {0xFE58, 0x98CA, 1}, {0xFE67, 0x98CB, 1}, {0xFE6C, 0x98CC, 149},
    {0xFF5F, 0x9961, 129}, {0xFFE6, 0x99E2, 26},
};

// Worked example: 0x81 0x30 0x81 0x30 gives 0, and 0x90 0x30 0x81 0x30 gives (15*10)*1260 =
// 189000, which is kFirstSupplementaryLinear. The bytes are not range-checked here; the reader
// calls this only after starts_four_byte_code has accepted them.
char32_t linear_of(const char* bytes) {
    const auto b = [bytes](int i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    return ((b(0) - 0x81) * 10 + (b(1) - 0x30)) * 1260 + (b(2) - 0x81) * 10 + (b(3) - 0x30);
}

// Peels digits in the mixed radix 10, 126, 10 from the last byte. For example, 189000 gives 0x90
// 0x30 0x81 0x30, the inverse of linear_of.
std::string four_byte_code(char32_t linear) {
    std::string out(4, '\0');
    out[3] = static_cast<char>(0x30 + linear % 10);
    linear /= 10;
    out[2] = static_cast<char>(0x81 + linear % 126);
    linear /= 126;
    out[1] = static_cast<char>(0x30 + linear % 10);
    out[0] = static_cast<char>(0x81 + linear / 10);
    return out;
}

// At or above kFirstSupplementaryLinear, the offset is the code point less 0x10000 and becomes a
// surrogate pair: offset 0 gives D800 DC00, which is U+10000. Offsets above 0xFFFFF would pass
// U+10FFFF and fail. Below that point, the run holding the number gives its first code point plus
// the distance into the run, and a number in no run fails.
bool reckoned_character(const char* bytes, std::wstring& out) {
    const char32_t linear = linear_of(bytes);
    if (linear >= kFirstSupplementaryLinear) {
        if (linear - kFirstSupplementaryLinear > 0xFFFFF) return false;
        const char32_t offset = linear - kFirstSupplementaryLinear;
        out += static_cast<wchar_t>(0xD800 + (offset >> 10));
        out += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
        return true;
    }
    for (const FourByteRun& run : kBmpRuns) {
        if (linear >= run.linear && linear < static_cast<char32_t>(run.linear) + run.count) {
            out += static_cast<wchar_t>(run.first + (linear - run.linear));
            return true;
        }
    }
    return false;
}

// The four-byte code of one character (a code unit or a surrogate pair);
// empty when it has none.
std::string reckoned_bytes(const wchar_t* c, size_t n) {
    // n is 2 only for a surrogate pair that wide_to_local has checked; its code point less 0x10000
    // is added to the first supplementary number. A single unit is looked up by code point among
    // the runs.
    if (n == 2)
        return four_byte_code(kFirstSupplementaryLinear + ((static_cast<char32_t>(c[0]) - 0xD800) << 10) +
                              (static_cast<char32_t>(c[1]) - 0xDC00));
    for (const FourByteRun& run : kBmpRuns)
        if (c[0] >= run.first && c[0] < static_cast<char32_t>(run.first) + run.count)
            return four_byte_code(run.linear + (c[0] - run.first));
    return {};
}

// Appends the one character that GB18030 (54936) reads in `n` bytes.
bool gb18030_character(const char* bytes, int n, std::wstring& out) {
    wchar_t w[2] = {};
    // MB_ERR_INVALID_CHARS makes the system fail instead of writing a substitute, so an unknown
    // code can be told from a character. w has room for the two units of a character beyond the
    // BMP.
    const int k = MultiByteToWideChar(54936, MB_ERR_INVALID_CHARS, bytes, n, w, 2);
    // When the system fails, only a four-byte code gets the reckoned reading; a double-byte one
    // simply fails.
    if (k < 1) return n == 4 && reckoned_character(bytes, out);
    out.append(w, static_cast<size_t>(k));
    return true;
}

// Code page 936 one character at a time: the system's converter may take a
// lead byte and the byte after it as one bad character, where a byte that
// cannot be a second byte (a line break, a digit) must stay itself. For
// local text, what code page 936 does not read GB18030 may (four-byte
// codes, a few double-byte ones).
std::wstring read_936(std::string_view bytes, bool gb18030_too) {
    std::wstring out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        // For local text only, four-byte codes are tried before the double-byte reading; their
        // second byte is a digit, which could never be a 936 trail byte.
        if (gb18030_too && starts_four_byte_code(bytes.substr(i)) && gb18030_character(bytes.data() + i, 4, out)) {
            i += 4;
            continue;
        }
        wchar_t w = 0;
        // A lead byte with a byte after it is tried as a pair through the system's 936 reader,
        // which fails on a pair it lacks.
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
            if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 2, &w, 1) == 1) {
                out += w;
                i += 2;
                continue;
            }
            // GB18030 is tried only when the second byte can be a trail byte. So 0x81 followed by
            // a line break falls to the single-byte step: 0x81 becomes "?", and the line break is
            // then read as ASCII.
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            if (gb18030_too && trail >= 0x40 && trail <= 0xFE && trail != 0x7F &&
                gb18030_character(bytes.data() + i, 2, out)) {
                i += 2;
                continue;
            }
        }
        // 0x80 is the euro sign on its own; anything else left is no character.
        out += MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 1, &w, 1) == 1 ? w : L'?';
        ++i;
    }
    return out;
}

std::wstring cp936_to_wide(std::string_view bytes) { return read_936(bytes, false); }

// The reader for local text; cp936_to_wide differs only in skipping the GB18030 attempts.
std::wstring local_to_wide(std::string_view bytes) { return read_936(bytes, true); }

// Code page 936's bytes for `c` (one code unit), if it holds it.
bool cp936_bytes(wchar_t c, std::string& out) {
    char buffer[4];
    BOOL used_default = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &c, 1, buffer, sizeof buffer, nullptr, &used_default);
    // With no best fit, used_default is set when the system put its default character in place of
    // c, meaning code page 936 lacks it; nothing is appended then.
    if (n < 1 || used_default) return false;
    out.append(buffer, static_cast<size_t>(n));
    return true;
}

// Every character code page 936 holds as its bytes there; any other as its
// GB18030 code, unless that would read back as another character; a lone
// surrogate as "?".
std::string wide_to_local(const std::wstring& wide) {
    if (wide.empty()) return {};
    BOOL used_default = FALSE;
    // This first pass only asks whether the whole string fits code page 936; if it does, one
    // system call writes it. Otherwise the string is handled one character at a time.
    const int whole = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, &used_default);
    if (whole > 0 && !used_default) return from_wide(wide, 936);
    std::string out;
    out.reserve(wide.size() * 2);
    for (size_t i = 0; i < wide.size();) {
        const wchar_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool pair = high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        // A checked pair counts as one character of two units. A lone high or low surrogate has n
        // of 1 and goes straight to "?".
        const size_t n = pair ? 2 : 1;
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (!surrogate && cp936_bytes(c, out)) {
            ++i;
            continue;
        }
        if (!surrogate || pair) {
            char buffer[8];
            // The system's GB18030 writer. local_to_wide tries code page 936 before GB18030's
            // double-byte reading, so a GB18030 code that code page 936 reads as another character
            // fails the comparison below and is not used.
            const int k = WideCharToMultiByte(54936, 0, wide.data() + i, static_cast<int>(n), buffer, sizeof buffer,
                                              nullptr, nullptr);
            const std::string_view bytes(buffer, static_cast<size_t>(k > 0 ? k : 0));
            if (k > 0 && local_to_wide(bytes) == wide.substr(i, n)) {
                out += bytes;
                i += n;
                continue;
            }
            // The reckoned code is tried only when the system wrote nothing, and it must pass the
            // same read-back comparison.
            const std::string reckoned = k > 0 ? std::string() : reckoned_bytes(wide.data() + i, n);
            if (!reckoned.empty() && local_to_wide(reckoned) == wide.substr(i, n)) {
                out += reckoned;
                i += n;
                continue;
            }
        }
        // Whatever is left, a lone surrogate or a character with no code that reads back, becomes
        // one "?" for its n units.
        out += '?';
        i += n;
    }
    return out;
}

// UTF-8 read as the Linux build reads it: a malformed sequence is one "?"
// (where the system would write U+FFFD, which GB18030 holds).
std::wstring wide_of_utf8(std::string_view s) {
    // The least code point each sequence length may carry; anything smaller is an overlong form
    // and becomes "?".
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_lead_length(b);
        // A lead byte that utf8_lead_length rejects, or a sequence cut off by the end of the
        // input, gives a length of 0: one "?", and the next byte is read afresh.
        size_t length = n > 0 && i + n <= s.size() ? n : 0;
        // (0x7F >> n) keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            // A byte that is not a continuation ends the attempt. Only the lead is consumed, so
            // that byte is read again as a character of its own.
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = c << 6 | (next & 0x3F);
        }
        if (length == 0) {
            out += L'?';
            ++i;
            continue;
        }
        i += length;
        // A well-formed sequence that is overlong, a surrogate or beyond U+10FFFF is consumed
        // whole and gives one "?".
        if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += L'?';
        } else if (c >= 0x10000) {
            // Worked example: U+1F600 gives 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

} // namespace

// Each public conversion reads into UTF-16 and writes back out. Local text goes in through
// local_to_wide and out through wide_to_local; strict code page 936 uses to_wide and from_wide
// with 936.
std::string gb18030_to_utf8(std::string_view local) { return from_wide(local_to_wide(local), CP_UTF8); }

std::string utf8_to_gb18030(std::string_view utf8) { return wide_to_local(wide_of_utf8(utf8)); }

std::string gb18030_to_utf16le(std::string_view local) { return wide_bytes(local_to_wide(local)); }

std::string utf16le_to_gb18030(std::string_view utf16le) { return wide_to_local(wide_of_bytes(utf16le)); }

// A character that only GB18030 holds is read by local_to_wide, but code page 936 has no bytes for
// it, so with no best fit it becomes "?".
std::string gb18030_to_cp936(std::string_view local) { return from_wide(local_to_wide(local), 936); }

std::string cp936_to_utf8(std::string_view cp936) { return from_wide(to_wide(cp936, 936), CP_UTF8); }

// This UTF-8 input goes through the system's reader, not wide_of_utf8.
std::string utf8_to_cp936(std::string_view utf8) { return from_wide(to_wide(utf8, CP_UTF8), 936); }

std::string cp936_to_utf16le(std::string_view cp936) { return wide_bytes(to_wide(cp936, 936)); }

std::string utf16le_to_cp936(std::string_view utf16le) { return from_wide(wide_of_bytes(utf16le), 936); }

namespace {

// The code pages of the charsets web pages name most often.
UINT code_page_of(const std::string& charset) {
    // Only ASCII letters are lower-cased, and the name must match exactly. So "UTF-8" and "utf8"
    // are known, but "x-gbk" or a name with spaces is not; 0 means unknown.
    std::string name;
    for (char c : charset) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    static const struct {
        const char* name;
        UINT code_page;
    } known[] = {
        {"utf-8", CP_UTF8},       {"utf8", CP_UTF8},        {"gbk", 936},           {"gb2312", 936},
        {"cp936", 936},           {"gb18030", 54936},       {"big5", 950},          {"shift_jis", 932},
        {"euc-jp", 20932},        {"euc-kr", 51949},        {"iso-8859-1", 28591},  {"latin1", 28591},
        {"windows-1252", 1252},   {"us-ascii", 20127},      {"koi8-r", 20866},      {"windows-1251", 1251},
    };
    for (const auto& k : known)
        if (name == k.name) return k.code_page;
    return 0;
}

} // namespace

bool charset_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8) {
    const UINT code_page = code_page_of(charset);
    if (code_page == 0) return false;
    // Here "gb18030" goes through the system's 54936 reader with no reckoned fallback, while "gbk"
    // and "gb2312" go through the strict 936 reader.
    utf8 = from_wide(to_wide(bytes, code_page), CP_UTF8);
    return true;
}

} // namespace gw
