#pragma once
// Conversions between code page 936 ("local text"), UTF-8 and UTF-16LE.
// A character that code page 936 cannot hold becomes "?"; malformed input
// is replaced rather than rejected. None of these throws.
#include <string>
#include <string_view>

namespace gw {

std::string cp936_to_utf8(std::string_view local);
std::string utf8_to_cp936(std::string_view utf8);

// UTF-16LE as raw bytes (two per code unit), no terminator.
std::string cp936_to_utf16le(std::string_view local);
std::string utf16le_to_cp936(std::string_view utf16le);

// Decodes `bytes` from the charset named as a web page names it ("gb2312",
// "UTF-8", ...) into UTF-8; a byte that does not decode becomes U+FFFD.
// False, leaving `utf8` alone, when the charset is unknown here.
bool charset_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8);

} // namespace gw
