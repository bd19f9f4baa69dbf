#pragma once
// What the platform's error codes mean, from its table of global return
// codes, so that the log says it next to the code (an operator should not
// have to look up 40164 or 45015).
#include <string>
#include <string_view>

namespace gw {

// The meaning of `code` in Chinese (UTF-8); empty for a code outside the table.
std::string_view platform_error_meaning_utf8(long long code);

// The text of the log line that follows a line showing `code`:
// "错误码<code>：<meaning>" (local text); empty for a code outside the table.
std::string error_meaning_text(long long code);

} // namespace gw
