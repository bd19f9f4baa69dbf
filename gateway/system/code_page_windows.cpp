#include "system/code_page.h"

#include "system/local_text.h"

#include <windows.h>

namespace gw {
namespace {

// Code page 936 one character at a time: the system's converter may take a
// lead byte and the byte after it as one bad character, where a byte that
// cannot be a second byte (a line break, a digit) must stay itself.
std::wstring cp936_to_wide(std::string_view bytes) {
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
        wchar_t w = 0;
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size() &&
            MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 2, &w, 1) == 1) {
            out += w;
            i += 2;
            continue;
        }
        // 0x80 is the euro sign on its own; anything else left is no character.
        out += MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 1, &w, 1) == 1 ? w : L'?';
        ++i;
    }
    return out;
}

// Code page 936 holds nothing beyond the BMP: a surrogate pair is one
// character and becomes one "?", a lone surrogate another.
std::wstring without_surrogates(const std::wstring& wide) {
    std::wstring out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) ++i;
            out += L'?';
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring to_wide(std::string_view bytes, UINT code_page) {
    if (code_page == 936) return cp936_to_wide(bytes);
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return wide;
}

std::string from_wide(const std::wstring& given, UINT code_page) {
    const std::wstring wide = code_page == 936 ? without_surrogates(given) : given;
    if (wide.empty()) return {};
    // No best fit: a character the code page lacks is "?", not a look-alike
    // (Windows would write U+0100 as the GBK bytes of U+0101).
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string wide_bytes(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (wchar_t c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

std::wstring wide_of_bytes(std::string_view utf16le) {
    std::wstring wide(utf16le.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                       (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    return wide;
}

// Four-byte GB18030 codes from 0x90308130 on are the planes beyond the BMP
// in order: reckoned here too, since Wine (8.0) has no code page 54936.
constexpr char32_t kFirstSupplementaryLinear = (0x90 - 0x81) * 12600;

bool supplementary_character(const char* bytes, std::wstring& out) {
    const auto b = [bytes](int i) { return static_cast<unsigned char>(bytes[i]); };
    const char32_t linear = ((b(0) - 0x81) * 10 + (b(1) - 0x30)) * 1260 + (b(2) - 0x81) * 10 + (b(3) - 0x30);
    if (linear < kFirstSupplementaryLinear || linear - kFirstSupplementaryLinear > 0xFFFFF) return false;
    const char32_t offset = linear - kFirstSupplementaryLinear;
    out += static_cast<wchar_t>(0xD800 + (offset >> 10));
    out += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
    return true;
}

std::string supplementary_bytes(wchar_t high, wchar_t low) {
    char32_t v = kFirstSupplementaryLinear + ((static_cast<char32_t>(high) - 0xD800) << 10) + (low - 0xDC00);
    std::string out(4, '\0');
    out[3] = static_cast<char>(0x30 + v % 10);
    v /= 10;
    out[2] = static_cast<char>(0x81 + v % 126);
    v /= 126;
    out[1] = static_cast<char>(0x30 + v % 10);
    out[0] = static_cast<char>(0x81 + v / 10);
    return out;
}

// Appends the one character that GB18030 (54936) reads in `n` bytes.
bool gb18030_character(const char* bytes, int n, std::wstring& out) {
    wchar_t w[2] = {};
    const int k = MultiByteToWideChar(54936, MB_ERR_INVALID_CHARS, bytes, n, w, 2);
    if (k < 1) return n == 4 && supplementary_character(bytes, out);
    out.append(w, static_cast<size_t>(k));
    return true;
}

// Local text: code page 936 first, as cp936_to_wide reads it; what that
// does not read, GB18030 may (four-byte codes, a few double-byte ones).
std::wstring local_to_wide(std::string_view bytes) {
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
        if (starts_four_byte_code(bytes.substr(i)) && gb18030_character(bytes.data() + i, 4, out)) {
            i += 4;
            continue;
        }
        wchar_t w = 0;
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
            if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 2, &w, 1) == 1) {
                out += w;
                i += 2;
                continue;
            }
            const auto trail = static_cast<unsigned char>(bytes[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F && gb18030_character(bytes.data() + i, 2, out)) {
                i += 2;
                continue;
            }
        }
        out += MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data() + i, 1, &w, 1) == 1 ? w : L'?';
        ++i;
    }
    return out;
}

// Code page 936's bytes for `c` (one code unit), if it holds it.
bool cp936_bytes(wchar_t c, std::string& out) {
    char buffer[4];
    BOOL used_default = FALSE;
    const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &c, 1, buffer, sizeof buffer, nullptr, &used_default);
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
    const int whole = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, &used_default);
    if (whole > 0 && !used_default) return from_wide(wide, 936);
    std::string out;
    out.reserve(wide.size() * 2);
    for (size_t i = 0; i < wide.size();) {
        const wchar_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool pair = high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        const size_t n = pair ? 2 : 1;
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (!surrogate && cp936_bytes(c, out)) {
            ++i;
            continue;
        }
        if (!surrogate || pair) {
            char buffer[8];
            const int k = WideCharToMultiByte(54936, 0, wide.data() + i, static_cast<int>(n), buffer, sizeof buffer,
                                              nullptr, nullptr);
            const std::string_view bytes(buffer, static_cast<size_t>(k > 0 ? k : 0));
            if (k > 0 && local_to_wide(bytes) == wide.substr(i, n)) {
                out += bytes;
                i += n;
                continue;
            }
            if (k <= 0 && pair) {
                out += supplementary_bytes(c, wide[i + 1]);
                i += n;
                continue;
            }
        }
        out += '?';
        i += n;
    }
    return out;
}

// UTF-8 read as the Linux build reads it: a malformed sequence is one "?"
// (where the system would write U+FFFD, which GB18030 holds).
std::wstring wide_of_utf8(std::string_view s) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = utf8_lead_length(b);
        size_t length = n > 0 && i + n <= s.size() ? n : 0;
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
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
        if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += L'?';
        } else if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

} // namespace

std::string gb18030_to_utf8(std::string_view local) { return from_wide(local_to_wide(local), CP_UTF8); }

std::string utf8_to_gb18030(std::string_view utf8) { return wide_to_local(wide_of_utf8(utf8)); }

std::string gb18030_to_utf16le(std::string_view local) { return wide_bytes(local_to_wide(local)); }

std::string utf16le_to_gb18030(std::string_view utf16le) { return wide_to_local(wide_of_bytes(utf16le)); }

std::string gb18030_to_cp936(std::string_view local) { return from_wide(local_to_wide(local), 936); }

std::string cp936_to_utf8(std::string_view cp936) { return from_wide(to_wide(cp936, 936), CP_UTF8); }

std::string utf8_to_cp936(std::string_view utf8) { return from_wide(to_wide(utf8, CP_UTF8), 936); }

std::string cp936_to_utf16le(std::string_view cp936) { return wide_bytes(to_wide(cp936, 936)); }

std::string utf16le_to_cp936(std::string_view utf16le) { return from_wide(wide_of_bytes(utf16le), 936); }

namespace {

// The code pages of the charsets web pages name most often.
UINT code_page_of(const std::string& charset) {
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
    utf8 = from_wide(to_wide(bytes, code_page), CP_UTF8);
    return true;
}

} // namespace gw
