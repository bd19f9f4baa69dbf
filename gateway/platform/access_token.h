#pragma once
// platform/: the platform's API over http/: the access token and
// customer-service messages, at the API base of a gateway's core.
//
// Keeps the account's access token fresh: asks the platform for a token,
// logs the outcome and stores the token under access_token.
#include <string>

namespace gw {

struct Core;

// The two success wordings: at start-up and on the timer.
const std::string& startup_wording();
const std::string& timer_wording();

// Runs on the event-loop thread; blocks its caller (events keep running).
// Fetches the token itself, unless the core has a shared refresh.
void refresh_access_token(const Core& core, const std::string& wording);

// Asks the platform at the core's API base, logs the outcome and stores a
// token received; returns that token, or empty text when none came.
std::string fetch_access_token(const Core& core, const std::string& wording);

} // namespace gw
