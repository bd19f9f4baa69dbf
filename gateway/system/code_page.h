#pragma once
// Conversions between local text, code page 936, UTF-8 and UTF-16LE.
//
// Local text is GB18030 as code page 936 writes it: every character code
// page 936 holds keeps its code-page-936 bytes (0x80 is the euro sign on its
// own, as there), and every other character takes its GB18030 code, so no
// character is lost. Code page 936 itself stays for those who take nothing
// else (the text export of plug-ins); there a character it cannot hold
// becomes "?". Malformed input is replaced rather than rejected. None of
// these throws.
#include <string>
#include <string_view>

namespace gw {

std::string gb18030_to_utf8(std::string_view local);
std::string utf8_to_gb18030(std::string_view utf8);

// UTF-16LE as raw bytes (two per code unit), no terminator.
std::string gb18030_to_utf16le(std::string_view local);
std::string utf16le_to_gb18030(std::string_view utf16le);

// Strict code page 936.
std::string cp936_to_utf8(std::string_view cp936);
std::string utf8_to_cp936(std::string_view utf8);
std::string cp936_to_utf16le(std::string_view cp936);
std::string utf16le_to_cp936(std::string_view utf16le);

// Local text as code page 936 holds it: each character beyond it becomes "?".
std::string gb18030_to_cp936(std::string_view local);

// Decodes `bytes` from the charset named as a web page names it ("gb2312",
// "UTF-8", ...) into UTF-8; a byte that does not decode becomes U+FFFD.
// False, leaving `utf8` alone, when the charset is unknown here.
bool charset_to_utf8(std::string_view bytes, const std::string& charset, std::string& utf8);

} // namespace gw
