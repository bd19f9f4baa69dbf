#include "system/code_page.h"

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

} // namespace

std::string cp936_to_utf8(std::string_view local) { return from_wide(to_wide(local, 936), CP_UTF8); }

std::string utf8_to_cp936(std::string_view utf8) { return from_wide(to_wide(utf8, CP_UTF8), 936); }

std::string cp936_to_utf16le(std::string_view local) { return wide_bytes(to_wide(local, 936)); }

std::string utf16le_to_cp936(std::string_view utf16le) {
    std::wstring wide(utf16le.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16le[2 * i]) |
                                       (static_cast<unsigned char>(utf16le[2 * i + 1]) << 8));
    return from_wide(wide, 936);
}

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
