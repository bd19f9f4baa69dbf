/*
 * Finds a charset named in an HTML meta tag, and decodes bytes from a named charset through UTF-8
 * into local text.
 */
#include "http/charset_decoder.h"

#include "common/text_routines.h"
#include "script/regexp.h"
#include "system/code_page.h"

namespace gw {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

std::string declared_charset(std::string_view text) {
    RegExp expression;
    if (!expression.execute("<meta.+?charset=[^\\w]?([-\\w]+)", std::string(text.substr(0, 1024)))) return {};
    return expression.group_text(1, 1);
}

bool decode_charset(std::string_view bytes, const std::string& charset, std::string& local_text) {
    std::string utf8;
    if (!charset_to_utf8(bytes, charset, utf8)) return false;
    // A byte-order mark is no part of the text.
    std::string_view text = utf8;
    // The mark is looked for only after conversion, so it is removed whatever charset the bytes
    // came from.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    local_text = utf8_to_local(text);
    return true;
}

} // namespace gw
