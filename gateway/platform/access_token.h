#pragma once
// platform/: the platform's API over http/: the access token and the API
// base, customer-service messages.
//
// Keeps the account's access token fresh: asks the platform for a token,
// logs the outcome and stores the token under access_token.
#include <functional>
#include <string>

namespace gw {

// The platform API base, "https://api.weixin.qq.com" unless set (tests
// point it at a loopback mock). Any thread.
void set_api_base(const std::string& base);
std::string api_base();

// The two success wordings: at start-up and on the timer.
const std::string& startup_wording();
const std::string& timer_wording();

// Runs on the event-loop thread; blocks its caller (events keep running).
// Fetches the token itself, unless a shared refresh is installed.
void refresh_access_token(const std::string& wording);

// Asks the platform, logs the outcome and stores a token received; returns
// that token, or empty text when none came.
std::string fetch_access_token(const std::string& wording);

// Gateways that share one token refresh it through their shared store; the
// host installs that refresh. Empty: every refresh fetches. Any thread.
using TokenRefresh = std::function<void(const std::string& wording)>;
void set_token_refresh(TokenRefresh refresh);

} // namespace gw
