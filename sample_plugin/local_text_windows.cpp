/*
 * Converts code-page-936 text to UTF-8 by way of UTF-16, calling each Windows conversion twice:
 * once for the length and once to fill the buffer.
 */
#include "news_reply.h"

#include <windows.h>

namespace sample {

std::string local_to_utf8(std::string_view local) {
    // Only the text before the first NUL is converted.
    local = local.substr(0, local.find('\0'));
    std::string out;
    if (local.empty()) return out;
    int wide_len = MultiByteToWideChar(936, 0, local.data(), static_cast<int>(local.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wide_len), L'\0');
    MultiByteToWideChar(936, 0, local.data(), static_cast<int>(local.size()), wide.data(), wide_len);
    int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, out.data(), len, nullptr, nullptr);
    return out;
}

} // namespace sample
