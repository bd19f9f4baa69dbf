/*
 * Converts local text to UTF-16LE byte strings and back through the GB18030 converters;
 * text_to_utf16 cuts its input at the first NUL, and utf16_to_text stops at the first NUL code
 * unit.
 */
#include "http/wide_text.h"

#include "system/code_page.h"
#include "system/local_text.h"

namespace gw {

std::string text_to_utf16(std::string_view text, bool drop_terminator) {
    text = until_nul(text);
    if (text.empty()) return {};
    std::string wide = gb18030_to_utf16le(text);
    if (!drop_terminator) wide.append(2, '\0');
    return wide;
}

std::string utf16_to_text(std::string_view utf16le) {
    size_t units = utf16le.size() / 2;  // a stray last byte is no code unit
    size_t end = 0;
    while (end < units && (utf16le[2 * end] != '\0' || utf16le[2 * end + 1] != '\0')) ++end;
    // end counts whole code units, so the cut always falls on an even byte offset.
    return utf16le_to_gb18030(utf16le.substr(0, 2 * end));
}

} // namespace gw
