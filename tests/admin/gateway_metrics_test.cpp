// The counters as the page shows them: each call moves its own series by
// one and no other, and the page is in the text format.
#include "admin/gateway_metrics.h"

#include "support/fixed_clock.h"
#include "support/metrics_page.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace gw {
namespace {

using test::series_of;

// What changed between two pages: series -> new value.
std::map<std::string, std::string> changes(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after) {
    // Keeps the series that are new in after or whose value differs; series that have disappeared
    // from after are not reported.
    std::map<std::string, std::string> moved;
    for (const auto& [name, value] : after) {
        auto it = before.find(name);
        if (it == before.end() || it->second != value) moved[name] = value;
    }
    return moved;
}

TEST(GatewayMetrics, EachCallMovesItsOwnSeries) {
    // The fixed clock makes the start time, and every timestamp below, a known value.
    GatewayMetrics metrics(test::christmas_morning_clock());
    const auto before = series_of(metrics.exposition({}));
    EXPECT_EQ(before.at("gateway_process_start_time_seconds"), "1514163903.07");
    // No verified callback has happened yet, so this series is absent rather than zero.
    EXPECT_EQ(before.count("gateway_last_verified_callback_time_seconds"), 0u);

    using Series = std::map<std::string, std::string>;
    struct Case {
        std::function<void()> call;
        Series moved;  // what the call changes on the page, and nothing else
    };
    const std::string plugin_calls = "gateway_plugin_call_duration_seconds";
    const std::string echo = R"(plugin="echo.so")";
    // The cases run in order on the same metrics, and each is compared only with the page just
    // before it, so counts carry over. A call of 0.3 lies above the 0.1 bucket, so the lower
    // buckets first appear at 0. A later call of 40 lies above 30, so only +Inf moves, and the
    // count becomes 2.
    const std::vector<Case> cases{
        {[&] { metrics.callback(CallbackKind::verification, CallbackOutcome::answered); },
         {{R"(gateway_callbacks_total{kind="verification",outcome="answered"})", "1"}}},
        {[&] { metrics.callback(CallbackKind::text, CallbackOutcome::turned_away); },
         {{R"(gateway_callbacks_total{kind="text",outcome="turned_away"})", "1"}}},
        {[&] { metrics.callback(CallbackKind::other, CallbackOutcome::refused_signature); },
         {{R"(gateway_callbacks_total{kind="other",outcome="refused_signature"})", "1"}}},
        {[&] { metrics.callback(CallbackKind::event, CallbackOutcome::empty_answer); },
         {{R"(gateway_callbacks_total{kind="event",outcome="empty_answer"})", "1"}}},
        {[&] { metrics.retry_folded("kept"); }, {{R"(gateway_retries_folded_total{outcome="kept"})", "1"}}},
        {[&] { metrics.customer_service_send("refused", "45015"); },
         {{R"(gateway_customer_service_sends_total{errcode="45015",outcome="refused"})", "1"}}},
        {[&] { metrics.token_refresh(false); }, {{R"(gateway_token_refreshes_total{outcome="failed"})", "1"}}},
        {[&] { metrics.token_refresh(true); }, {{R"(gateway_token_refreshes_total{outcome="ok"})", "1"}}},
        {[&] { metrics.platform_call("/cgi-bin/menu/get", "0"); },
         {{R"(gateway_platform_calls_total{api="/cgi-bin/menu/get",errcode="0"})", "1"}}},
        {[&] { metrics.platform_call("/cgi-bin/menu/get", "40001"); },
         {{R"(gateway_platform_calls_total{api="/cgi-bin/menu/get",errcode="40001"})", "1"}}},
        {[&] { metrics.platform_call("/cgi-bin/token", "none"); },
         {{R"(gateway_platform_calls_total{api="/cgi-bin/token",errcode="none"})", "1"}}},
        // A first call: every bucket from its own up, the count and the sum.
        {[&] { metrics.plugin_call("echo.so", 0.3); },
         {{plugin_calls + "_count{" + echo + "}", "1"},
          {plugin_calls + "_sum{" + echo + "}", "0.3"},
          {plugin_calls + "_bucket{" + echo + R"(,le="0.005"})", "0"},
          {plugin_calls + "_bucket{" + echo + R"(,le="0.025"})", "0"},
          {plugin_calls + "_bucket{" + echo + R"(,le="0.1"})", "0"},
          {plugin_calls + "_bucket{" + echo + R"(,le="0.5"})", "1"},
          {plugin_calls + "_bucket{" + echo + R"(,le="2.5"})", "1"},
          {plugin_calls + "_bucket{" + echo + R"(,le="10"})", "1"},
          {plugin_calls + "_bucket{" + echo + R"(,le="30"})", "1"},
          {plugin_calls + "_bucket{" + echo + R"(,le="+Inf"})", "1"}}},
        // A later one moves only its own buckets.
        {[&] { metrics.plugin_call("echo.so", 40); },
         {{plugin_calls + "_count{" + echo + "}", "2"},
          {plugin_calls + "_sum{" + echo + "}", "40.3"},
          {plugin_calls + "_bucket{" + echo + R"(,le="+Inf"})", "2"}}},
        // The file name is local text (code page 936); labels are UTF-8.
        {[&] { metrics.plugin_fault("\xb2\xe5\xbc\xfe.so", PluginFault::crash); },
         {{R"(gateway_plugin_faults_total{fault="crash",plugin="插件.so"})", "1"}}},
        {[&] { metrics.plugin_fault("echo.so", PluginFault::timeout); },
         {{R"(gateway_plugin_faults_total{fault="timeout",plugin="echo.so"})", "1"}}},
    };
    // Each page is compared with the one before it, starting from the page read before any call.
    auto last = before;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].call();
        const auto now = series_of(metrics.exposition({}));
        auto moved = changes(last, now);
        // A callback may add or change this timestamp series, so it is dropped and each case lists
        // only its counters.
        moved.erase("gateway_last_verified_callback_time_seconds");
        // The case index names the failure, because the lambdas cannot be printed.
        EXPECT_EQ(moved, cases[i].moved) << "case " << i;
        last = now;
    }
}

TEST(GatewayMetrics, WhatTheServerAndWorkersSayIsReadAtEachPage) {
    GatewayMetrics metrics(test::christmas_morning_clock());
    // The three readings are passed as open connections, evictions and texts in flight, in that
    // order, and the page shows each one as it was given.
    auto page = series_of(metrics.exposition({3, 5, 2}));
    EXPECT_EQ(page.at("gateway_open_connections"), "3");
    EXPECT_EQ(page.at("gateway_connections_evicted_total"), "5");
    EXPECT_EQ(page.at("gateway_text_messages_in_flight"), "2");
    // Evictions are counted on, never set back.
    page = series_of(metrics.exposition({0, 7, 0}));
    // Open connections is a gauge, so it drops straight to zero.
    EXPECT_EQ(page.at("gateway_open_connections"), "0");
    EXPECT_EQ(page.at("gateway_connections_evicted_total"), "7");
}

TEST(GatewayMetrics, KeepsTheMomentsHealthAsksAbout) {
    GatewayMetrics metrics(test::christmas_morning_clock());
    // Before any refresh the outcome is none, and before any callback the moment is an empty
    // optional.
    EXPECT_EQ(metrics.last_refresh(), RefreshOutcome::none);
    EXPECT_FALSE(metrics.last_verified_callback());
    metrics.callback(CallbackKind::text, CallbackOutcome::refused_signature);
    EXPECT_FALSE(metrics.last_verified_callback());  // a refused signature verifies nothing
    metrics.callback(CallbackKind::text, CallbackOutcome::answered);
    // An answered callback counts as verified and takes the clock's current moment.
    EXPECT_EQ(metrics.last_verified_callback(), metrics.now());
    // With the fixed clock, that moment equals the process start time shown earlier.
    EXPECT_EQ(series_of(metrics.exposition({})).at("gateway_last_verified_callback_time_seconds"), "1514163903.07");

    metrics.token_refresh(true);
    metrics.token_refresh(false);
    // The latest outcome is reported, while last_good_refresh keeps the moment of the earlier
    // successful refresh.
    EXPECT_EQ(metrics.last_refresh(), RefreshOutcome::failed);
    EXPECT_EQ(metrics.last_good_refresh(), metrics.now());
}

// A clock the test moves by hand.
class HandClock : public Clock {
public:
    // Returns whatever the test last stored in moment.
    std::chrono::system_clock::time_point now() const override { return moment; }
    LocalTime local_time(std::chrono::system_clock::time_point) const override { return {}; }
    // Every offset in the test below is counted from this starting moment.
    std::chrono::system_clock::time_point moment{std::chrono::seconds(1'800'000'000)};
};

TEST(GatewayMetrics, APlugInIsStuckWhenNoCallEndsWithinTheDeadline) {
    using std::chrono::seconds;
    using Names = std::vector<std::string>;
    // The metrics share this clock, so changing clock->moment changes the time they read.
    auto clock = std::make_shared<HandClock>();
    GatewayMetrics metrics(clock);
    const seconds deadline(30);
    // at(s) sets the clock to s seconds after the starting moment, not s seconds after the
    // previous setting.
    const auto at = [&, start = clock->moment](int s) { clock->moment = start + seconds(s); };

    metrics.plugin_call_began("slow.so");
    metrics.plugin_call_began("quick.so");
    // quick.so has ended its only call, so it never counts as under way.
    metrics.plugin_call("quick.so", 0.01);
    at(30);
    // A plug-in is stuck only when more than the deadline has passed since its oldest unfinished
    // call began; here 30 - 0 is not over 30.
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{}) << "exactly the deadline is not past it";
    at(31);
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{"slow.so"});

    // A call queued behind it does not restart the wait; one ending does.
    metrics.plugin_call_began("slow.so");
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{"slow.so"});
    // This end, at 31, leaves one call under way and restarts its wait from 31.
    metrics.plugin_call("slow.so", 31);
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{});
    at(61);
    // At 61 the wait is 61 - 31 = 30, which is not past the deadline.
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{});
    at(62);
    // At 62 the wait is 62 - 31 = 31, which is over 30, so slow.so is stuck again.
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{"slow.so"});
    // The second end leaves nothing under way.
    metrics.plugin_call("slow.so", 31);
    at(1000);
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{}) << "nothing under way";

    // An end without a beginning (a caller counted elsewhere) changes nothing.
    metrics.plugin_call("other.so", 1);
    // If the earlier unmatched end were set against this beginning, other.so would not show as
    // stuck below.
    metrics.plugin_call_began("other.so");
    at(1031);
    // The call began at 1000, and 1031 is 31 seconds later.
    EXPECT_EQ(metrics.stuck_plugins(deadline), Names{"other.so"});
}

} // namespace
} // namespace gw
