/*
 * Finds the program file through GetModuleFileNameW, and turns local paths into wide paths by way
 * of UTF-16LE bytes.
 */
#include "system/program_paths.h"

#include "system/code_page.h"

#include <windows.h>

namespace gw {

std::filesystem::path executable_file_path() {
    std::wstring buffer(32768, L'\0');  // the longest path Windows has, with its NUL
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length that fills the whole buffer means the path was cut short, so it counts as failure.
    if (length == 0 || length >= buffer.size()) return {};  // failed, or cut short
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

std::filesystem::path to_native_path(std::string_view local_path) {
    std::string utf16 = gb18030_to_utf16le(local_path);
    std::wstring wide(utf16.size() / 2, L'\0');
    // Each byte pair is one UTF-16 unit, low byte first; the halving above leaves out any odd last
    // byte.
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                       (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
    return std::filesystem::path(wide);
}

} // namespace gw
