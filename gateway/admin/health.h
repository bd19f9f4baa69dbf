#pragma once
// The document of /healthz: whether the gateway can serve, and if not,
// what stands in the way. A pure function of what was seen, so that every
// rule is tested without a running gateway.
#include "admin/gateway_metrics.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gw {

enum class StoreState { not_used, connected, unreachable };

struct HealthFacts {
    std::string version;
    std::chrono::seconds uptime{0};
    std::uint16_t port = 0;  // the callback port; 0: not listening
    bool token_set = false;  // the Token of the callbacks' signatures
    RefreshOutcome last_refresh = RefreshOutcome::none;
    std::optional<std::chrono::seconds> token_age;  // since the last fetch that gave a token
    std::chrono::seconds refresh_period{600};
    StoreState store = StoreState::not_used;
    std::vector<std::string> plugins;  // UTF-8, in calling order
    bool plugins_hosted = false;       // in host processes of their own, not in the gateway
    std::vector<std::string> stuck_plugins;  // UTF-8: a call under way past the deadline
    std::chrono::seconds plugin_deadline{30};
    std::optional<std::string> last_verified_callback;  // UTC, ISO 8601
};

struct HealthReport {
    bool ok = false;
    std::string document;  // JSON, UTF-8
};

// Serving needs: the port open, a Token, an access token that is fresh
// (the last fetch gave one, none has failed yet, or the last good one is
// younger than a refresh period), when there is one, the shared store, and
// no plug-in call under way past the plug-in deadline.
HealthReport assess_health(const HealthFacts& facts);

// "2026-12-13T08:00:00Z"
std::string utc_text(std::chrono::system_clock::time_point moment);

} // namespace gw
