/*
 * Turns HealthFacts into a verdict and a JSON document. Each failed check adds one line to
 * problems, the status is "ok" only when none did, and the document repeats the facts in a fixed
 * key order. utc_text writes a moment as UTC text to the whole second.
 */
#include "admin/health.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace gw {
namespace {

const char* refresh_text(RefreshOutcome outcome) {
    switch (outcome) {
    case RefreshOutcome::ok: return "ok";
    case RefreshOutcome::failed: return "failed";
    case RefreshOutcome::none: break;
    }
    // A value outside the three cases also reads "none yet".
    return "none yet";
}

const char* store_text(StoreState state) {
    switch (state) {
    case StoreState::connected: return "connected";
    case StoreState::unreachable: return "unreachable";
    case StoreState::not_used: break;
    }
    return "not used";
}

} // namespace

HealthReport assess_health(const HealthFacts& facts) {
    std::vector<std::string> problems;
    if (facts.port == 0) problems.emplace_back("callback port: not listening");
    if (!facts.token_set) problems.emplace_back("token: no Token set, no callback can be verified");
    // A failed refresh is a problem only if the token held is not younger than the refresh period;
    // an unknown age counts as not young. Age 100 s with a 7200 s period hides the failure.
    const bool token_young = facts.token_age && *facts.token_age < facts.refresh_period;
    if (facts.last_refresh == RefreshOutcome::failed && !token_young)
        problems.emplace_back("token: the last access-token refresh failed");
    if (facts.store == StoreState::unreachable) problems.emplace_back("shared store: Redis unreachable");
    for (const std::string& name : facts.stuck_plugins)
        problems.push_back("plug-in " + name + ": a call has run past its " +
                           std::to_string(facts.plugin_deadline.count()) + "-second deadline");

    nlohmann::ordered_json doc;
    doc["status"] = problems.empty() ? "ok" : "failing";
    doc["problems"] = problems;
    doc["version"] = facts.version;
    doc["uptime_seconds"] = facts.uptime.count();
    doc["port"] = facts.port;
    nlohmann::ordered_json token;
    token["set"] = facts.token_set;
    // Null when the token's age is unknown.
    token["age_seconds"] = facts.token_age ? nlohmann::ordered_json(facts.token_age->count()) : nullptr;
    token["last_refresh"] = refresh_text(facts.last_refresh);
    doc["token"] = token;
    doc["shared_store"] = store_text(facts.store);
    nlohmann::ordered_json plugins = nlohmann::ordered_json::array();
    const char* where = facts.plugins_hosted ? "host process" : "in process";
    for (const std::string& name : facts.plugins) {
        // A stuck plug-in shows "stuck" instead of where it runs; a stuck name missing from
        // facts.plugins still raises a problem but gets no entry here.
        const bool stuck = std::find(facts.stuck_plugins.begin(), facts.stuck_plugins.end(), name) !=
                           facts.stuck_plugins.end();
        plugins.push_back({{"name", name}, {"state", stuck ? "stuck" : where}});
    }
    doc["plugins"] = plugins;
    doc["last_verified_callback"] =
        facts.last_verified_callback ? nlohmann::ordered_json(*facts.last_verified_callback) : nullptr;
    // Names from the disk may not be UTF-8: replaced, never thrown.
    return {problems.empty(), doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"};
}

std::string utc_text(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // Flooring to days leaves a remainder under one day even before the epoch; flooring that to
    // seconds drops the fraction, so 03:04:05.9 prints as 03:04:05.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(moment - day)};
    char text[32];
    // The buffer fits a four-digit year with room to spare; snprintf cuts anything longer rather
    // than overrun it.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace gw
