#pragma once
// The transport under the background web request: one transfer as the
// transfer core describes it. The libcurl core on Linux; WinINet on
// Windows, the Internet functions the request was written for.
#include "http/transfer.h"

namespace gw {

// Honours url, body_kind, verb, body, header_text, user_agent, proxy,
// user_name/password (basic, sent with the request), follow_redirects,
// redirects_stay_on_origin, head_limit and cancelled. Never throws.
TransferResult perform_web_transfer(const TransferRequest& request);

} // namespace gw
