#pragma once
// With an empty Token anyone could sign a request, so the handler answers
// none; this is the notice that tells the operator why.
#include <string>

namespace gw {

struct Core;

// Logs the empty-Token line when the Token setting is empty; true then.
bool log_if_token_empty(const Core& core);

// The same notice for standard error (UTF-8), for a gateway without a window.
inline constexpr const char* kEmptyTokenNotice =
    "gateway: the Token is empty: requests cannot be verified until a Token is set "
    "(配置.ini, section 公众号配置); until then no request is answered\n";

} // namespace gw
