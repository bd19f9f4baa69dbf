// When /healthz says the gateway can serve, and what it names when not.
#include "admin/health.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace gw {
namespace {

using std::chrono::seconds;

// serving() builds facts that the tests treat as healthy: a listening port, a Token that is set, a
// last refresh that went well with a 120-second-old token, and two plug-ins. The store keeps its
// default, which the empty-facts check below shows as "not used". Each case changes one thing in a
// copy of these facts, so any problem that is reported comes from that change alone.
HealthFacts serving() {
    HealthFacts facts;
    facts.version = "1.2.3";
    facts.uptime = seconds(75);
    facts.port = 8080;
    facts.token_set = true;
    facts.last_refresh = RefreshOutcome::ok;
    facts.token_age = seconds(120);
    // The first name is non-ASCII UTF-8, and it must come through unchanged in the document's
    // plugins list.
    facts.plugins = {"测试.dll", "news.so"};
    facts.last_verified_callback = "2026-12-13T08:00:00Z";
    return facts;
}

TEST(Health, EachFaultIsNamed) {
    struct Case {
        const char* what;
        void (*change)(HealthFacts&);
        const char* problem;  // nullptr: healthy
    };
    // Token age decides the failed-refresh cases. Failed with a 120-second-old token is healthy.
    // Failed with a 600-second-old token is reported under "token:". Failed with no age at all is
    // reported under "access-token". No refresh yet, with no age, is healthy.
    const Case cases[] = {
        {"all well", [](HealthFacts&) {}, nullptr},
        {"no refresh yet", [](HealthFacts& f) { f.last_refresh = RefreshOutcome::none; f.token_age.reset(); }, nullptr},
        {"failed, last good one young", [](HealthFacts& f) { f.last_refresh = RefreshOutcome::failed; }, nullptr},
        {"failed, last good one a period old",
         [](HealthFacts& f) { f.last_refresh = RefreshOutcome::failed; f.token_age = seconds(600); }, "token:"},
        {"failed, never a good one",
         [](HealthFacts& f) { f.last_refresh = RefreshOutcome::failed; f.token_age.reset(); }, "access-token"},
        {"no Token", [](HealthFacts& f) { f.token_set = false; }, "no Token set"},
        {"store down", [](HealthFacts& f) { f.store = StoreState::unreachable; }, "shared store"},
        {"store up", [](HealthFacts& f) { f.store = StoreState::connected; }, nullptr},
        {"not listening", [](HealthFacts& f) { f.port = 0; }, "callback port"},
        {"plug-in stuck", [](HealthFacts& f) { f.stuck_plugins = {"news.so"}; f.plugin_deadline = seconds(5); },
         "plug-in news.so: a call has run past its 5-second deadline"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes never pile up from one case to the next.
        HealthFacts facts = serving();
        c.change(facts);
        const HealthReport report = assess_health(facts);
        const auto doc = nlohmann::json::parse(report.document);
        // report.ok and the document's "status" must agree: ok with "ok", and not ok with
        // "failing".
        EXPECT_EQ(report.ok, c.problem == nullptr) << c.what;
        EXPECT_EQ(doc["status"], c.problem ? "failing" : "ok") << c.what;
        if (c.problem) {
            // ASSERT stops the case before [0] is read from an empty array. A size of exactly 1
            // also shows that one fault does not set off others.
            ASSERT_EQ(doc["problems"].size(), 1u) << c.what << report.document;
            // This matches a substring, so a fragment is enough. The plug-in case gives the whole
            // sentence, including the 5-second deadline taken from plugin_deadline.
            EXPECT_NE(doc["problems"][0].get<std::string>().find(c.problem), std::string::npos) << report.document;
        } else {
            EXPECT_TRUE(doc["problems"].empty()) << c.what << report.document;
        }
    }
}

TEST(Health, TheDocumentCarriesEveryField) {
    HealthFacts facts = serving();
    // The store is set to connected so that shared_store reads "connected" and not the default
    // "not used".
    facts.store = StoreState::connected;
    const auto doc = nlohmann::json::parse(assess_health(facts).document);
    EXPECT_EQ(doc["version"], "1.2.3");
    EXPECT_EQ(doc["uptime_seconds"], 75);
    EXPECT_EQ(doc["port"], 8080);
    EXPECT_EQ(doc["token"]["set"], true);
    EXPECT_EQ(doc["token"]["age_seconds"], 120);
    EXPECT_EQ(doc["token"]["last_refresh"], "ok");
    EXPECT_EQ(doc["shared_store"], "connected");
    ASSERT_EQ(doc["plugins"].size(), 2u);
    EXPECT_EQ(doc["plugins"][0]["name"], "测试.dll");
    // Without plugins_hosted, every plug-in's state is "in process". Setting the flag below turns
    // the first one into "host process".
    EXPECT_EQ(doc["plugins"][1]["state"], "in process");
    facts.plugins_hosted = true;
    EXPECT_EQ(nlohmann::json::parse(assess_health(facts).document)["plugins"][0]["state"], "host process");
    // Only the named plug-in turns "stuck". The other one keeps "host process".
    facts.stuck_plugins = {"news.so"};
    const auto stuck = nlohmann::json::parse(assess_health(facts).document)["plugins"];
    EXPECT_EQ(stuck[0]["state"], "host process");
    EXPECT_EQ(stuck[1]["state"], "stuck");
    facts.stuck_plugins.clear();
    // doc was parsed before the plug-in changes, so this still reflects serving()'s callback text.
    EXPECT_EQ(doc["last_verified_callback"], "2026-12-13T08:00:00Z");

    // Default facts give port 0 and no Token, which are the two problems counted below. Every
    // other default counts as no fault.
    facts = HealthFacts{};
    const auto empty = nlohmann::json::parse(assess_health(facts).document);
    // A missing token age is written as JSON null, not as 0.
    EXPECT_TRUE(empty["token"]["age_seconds"].is_null());
    EXPECT_EQ(empty["token"]["last_refresh"], "none yet");
    EXPECT_EQ(empty["shared_store"], "not used");
    EXPECT_TRUE(empty["last_verified_callback"].is_null());
    EXPECT_EQ(empty["problems"].size(), 2u);  // not listening, no Token
}

TEST(Health, NamesThatAreNotUtf8StillMakeADocument) {
    HealthFacts facts = serving();
    facts.plugins = {"\xb2\xe2\xca\xd4.dll"};  // code page 936, as a mistake would pass it
    // Only parsing is checked. The bytes must not make the document invalid JSON, but what the
    // name becomes is not asserted.
    EXPECT_NO_THROW(nlohmann::json::parse(assess_health(facts).document));
}

TEST(UtcText, IsoSecondsInUtc) {
    using namespace std::chrono;
    // The 999 milliseconds are dropped, not rounded: the seconds field stays 03 and does not
    // become 04.
    EXPECT_EQ(utc_text(system_clock::time_point(seconds(1514163903) + milliseconds(999))), "2017-12-25T01:05:03Z");
    // Zero seconds gives the epoch itself, with every field zero-padded.
    EXPECT_EQ(utc_text(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00Z");
}

} // namespace
} // namespace gw
