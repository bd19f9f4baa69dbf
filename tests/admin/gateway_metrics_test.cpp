// The counters as the page shows them: each call moves its own series by
// one and no other, and the page is in the text format.
#include "admin/gateway_metrics.h"

#include "support/fixed_clock.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace gw {
namespace {

// Series line (name and labels) -> value, comments left out.
std::map<std::string, std::string> series_of(const std::string& page) {
    std::map<std::string, std::string> series;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.rfind(' ');
        series[line.substr(0, space)] = line.substr(space + 1);
    }
    return series;
}

// What changed between two pages: series -> new value.
std::map<std::string, std::string> changes(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after) {
    std::map<std::string, std::string> moved;
    for (const auto& [name, value] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != value) moved[name] = value;
    }
    return moved;
}

TEST(GatewayMetrics, EachCallMovesItsOwnSeries) {
    GatewayMetrics metrics(test::christmas_morning_clock());
    const auto before = series_of(metrics.exposition({}));
    EXPECT_EQ(before.at("gateway_process_start_time_seconds"), "1514163903.07");
    EXPECT_EQ(before.count("gateway_last_verified_callback_time_seconds"), 0u);

    struct Case {
        std::function<void()> call;
        std::string series;
    };
    const std::vector<Case> cases{
        {[&] { metrics.callback(CallbackKind::verification, CallbackOutcome::answered); },
         R"(gateway_callbacks_total{kind="verification",outcome="answered"})"},
        {[&] { metrics.callback(CallbackKind::text, CallbackOutcome::turned_away); },
         R"(gateway_callbacks_total{kind="text",outcome="turned_away"})"},
        {[&] { metrics.callback(CallbackKind::other, CallbackOutcome::refused_signature); },
         R"(gateway_callbacks_total{kind="other",outcome="refused_signature"})"},
        {[&] { metrics.callback(CallbackKind::event, CallbackOutcome::empty_answer); },
         R"(gateway_callbacks_total{kind="event",outcome="empty_answer"})"},
        {[&] { metrics.retry_folded("kept"); }, R"(gateway_retries_folded_total{outcome="kept"})"},
        {[&] { metrics.customer_service_send("refused", "45015"); },
         R"(gateway_customer_service_sends_total{errcode="45015",outcome="refused"})"},
        {[&] { metrics.token_refresh(false); }, R"(gateway_token_refreshes_total{outcome="failed"})"},
        {[&] { metrics.token_refresh(true); }, R"(gateway_token_refreshes_total{outcome="ok"})"},
    };
    auto last = before;
    for (const Case& c : cases) {
        c.call();
        const auto now = series_of(metrics.exposition({}));
        auto moved = changes(last, now);
        moved.erase("gateway_last_verified_callback_time_seconds");
        EXPECT_EQ(moved, (std::map<std::string, std::string>{{c.series, "1"}})) << c.series;
        last = now;
    }
}

TEST(GatewayMetrics, WhatTheServerAndWorkersSayIsReadAtEachPage) {
    GatewayMetrics metrics(test::christmas_morning_clock());
    auto page = series_of(metrics.exposition({3, 5, 2}));
    EXPECT_EQ(page.at("gateway_open_connections"), "3");
    EXPECT_EQ(page.at("gateway_connections_evicted_total"), "5");
    EXPECT_EQ(page.at("gateway_text_messages_in_flight"), "2");
    // Evictions are counted on, never set back.
    page = series_of(metrics.exposition({0, 7, 0}));
    EXPECT_EQ(page.at("gateway_open_connections"), "0");
    EXPECT_EQ(page.at("gateway_connections_evicted_total"), "7");
}

TEST(GatewayMetrics, KeepsTheMomentsHealthAsksAbout) {
    GatewayMetrics metrics(test::christmas_morning_clock());
    EXPECT_EQ(metrics.last_refresh(), RefreshOutcome::none);
    EXPECT_FALSE(metrics.last_verified_callback());
    metrics.callback(CallbackKind::text, CallbackOutcome::refused_signature);
    EXPECT_FALSE(metrics.last_verified_callback());  // a refused signature verifies nothing
    metrics.callback(CallbackKind::text, CallbackOutcome::answered);
    EXPECT_EQ(metrics.last_verified_callback(), metrics.now());
    EXPECT_EQ(series_of(metrics.exposition({})).at("gateway_last_verified_callback_time_seconds"), "1514163903.07");

    metrics.token_refresh(true);
    metrics.token_refresh(false);
    EXPECT_EQ(metrics.last_refresh(), RefreshOutcome::failed);
    EXPECT_EQ(metrics.last_good_refresh(), metrics.now());
}

} // namespace
} // namespace gw
