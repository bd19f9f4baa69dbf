/*
 * Counts gateway events in a prometheus registry built once by the constructor. Series with fixed
 * labels are created up front and kept as pointers; series whose labels come from the event
 * (outcomes, errcodes, API paths, plug-in names) are found or created through their family on each
 * call, inside a try so that no event method throws. The moments the health document reads are
 * kept as atomic milliseconds, and plug-in progress under progress_mutex_. exposition copies the
 * server's live figures into gauges and serializes the registry, one page at a time.
 */
#include "admin/gateway_metrics.h"

#include "common/text_routines.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <string_view>

namespace gw {
namespace {

// callback() indexes callbacks_ by the enum values cast to size_t, so label k here belongs to
// CallbackKind value k and label o to CallbackOutcome value o.
constexpr std::array<std::string_view, 4> kKinds{"verification", "text", "event", "other"};
constexpr std::array<std::string_view, 4> kOutcomes{"answered", "refused_signature", "empty_answer", "turned_away"};

std::int64_t epoch_ms(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Plug-ins answer in milliseconds as a rule; the deadline is 30 s unless set.
const prometheus::Histogram::BucketBoundaries& plugin_buckets() {
    // Upper bounds in seconds: a 40 ms call falls in the 0.1 bucket, and anything over 30 s only
    // in +Inf.
    static const prometheus::Histogram::BucketBoundaries buckets{0.005, 0.025, 0.1, 0.5, 2.5, 10, 30};
    return buckets;
}

double epoch_seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

} // namespace

// clock_ is declared before started_, so it is set (a null clock replaced by the system one)
// before started_ reads it.
GatewayMetrics::GatewayMetrics(std::shared_ptr<const Clock> clock)
    : clock_(clock ? std::move(clock) : system_time_source()),
      started_(clock_->now()),
      registry_(std::make_shared<prometheus::Registry>()) {
    using prometheus::BuildCounter;
    using prometheus::BuildGauge;
    prometheus::Registry& r = *registry_;

    auto& callbacks = BuildCounter()
                          .Name("gateway_callbacks_total")
                          .Help("Callbacks from the platform by kind and outcome; folded retries not included.")
                          .Register(r);
    // Every pair from the start, so that a rate is defined before the first one.
    for (std::size_t k = 0; k < kKinds.size(); ++k)
        for (std::size_t o = 0; o < kOutcomes.size(); ++o)
            callbacks_[k][o] =
                &callbacks.Add({{"kind", std::string(kKinds[k])}, {"outcome", std::string(kOutcomes[o])}});

    folded_ = &BuildCounter()
                   .Name("gateway_retries_folded_total")
                   .Help("Retries of a message in progress or answered, answered from the record of messages.")
                   .Register(r);
    // These three outcomes exist at zero from the start; any other outcome passed to retry_folded
    // gets its own series on its first call.
    for (const char* outcome : {"waits", "kept", "delivered"}) folded_->Add({{"outcome", outcome}});

    customer_service_ = &BuildCounter()
                             .Name("gateway_customer_service_sends_total")
                             .Help("Customer-service messages by outcome and the platform's errcode.")
                             .Register(r);

    auto& refreshes = BuildCounter()
                          .Name("gateway_token_refreshes_total")
                          .Help("Access-token fetches from the platform by outcome.")
                          .Register(r);
    refresh_ok_ = &refreshes.Add({{"outcome", "ok"}});
    refresh_failed_ = &refreshes.Add({{"outcome", "failed"}});

    platform_calls_ = &BuildCounter()
                           .Name("gateway_platform_calls_total")
                           .Help("Requests to the platform's API by path and errcode (none: no answer came).")
                           .Register(r);
    plugin_calls_ = &prometheus::BuildHistogram()
                         .Name("gateway_plugin_call_duration_seconds")
                         .Help("Calls of each plug-in by the text worker, however they ended.")
                         .Register(r);
    plugin_faults_ = &BuildCounter()
                          .Name("gateway_plugin_faults_total")
                          .Help("Plug-in hosts that crashed in a call or were killed past the deadline.")
                          .Register(r);

    // A plain counter; exposition advances it from the server's running total of evictions.
    evicted_ = &BuildCounter()
                    .Name("gateway_connections_evicted_total")
                    .Help("Connections closed to make room for a newcomer at the connection cap.")
                    .Register(r)
                    .Add({});
    open_connections_ = &BuildGauge()
                             .Name("gateway_open_connections")
                             .Help("Connections open on the callback port.")
                             .Register(r)
                             .Add({});
    in_flight_ = &BuildGauge()
                      .Name("gateway_text_messages_in_flight")
                      .Help("Text messages being answered by the plug-ins.")
                      .Register(r)
                      .Add({});
    // Set once here; no pointer is kept since the value never changes.
    BuildGauge()
        .Name("gateway_process_start_time_seconds")
        .Help("Start time of the process since the Unix epoch in seconds.")
        .Register(r)
        .Add({})
        .Set(epoch_seconds(started_));
    // Only the family is registered: no series exists, and the metric is absent from the page,
    // until exposition first sees a verified callback.
    last_verified_ = &BuildGauge()
                          .Name("gateway_last_verified_callback_time_seconds")
                          .Help("When the last callback with a valid signature came, since the Unix epoch.")
                          .Register(r);
}

GatewayMetrics::~GatewayMetrics() = default;

void GatewayMetrics::callback(CallbackKind kind, CallbackOutcome outcome) noexcept {
    callbacks_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(outcome)]->Increment();
    // Every outcome but a refused signature counts as verified, turned_away and empty_answer
    // included.
    if (outcome != CallbackOutcome::refused_signature) last_verified_ms_.store(epoch_ms(clock_->now()));
}

void GatewayMetrics::retry_folded(std::string_view outcome) noexcept {
    try {
        folded_->Add({{"outcome", std::string(outcome)}}).Increment();
        // A folded retry also marks a verified callback.
        last_verified_ms_.store(epoch_ms(clock_->now()));
    } catch (...) {
        // A count lost is better than a callback lost.
    }
}

void GatewayMetrics::customer_service_send(std::string_view outcome, std::string_view errcode) noexcept {
    try {
        customer_service_->Add({{"outcome", std::string(outcome)}, {"errcode", std::string(errcode)}}).Increment();
    } catch (...) {
    }
}

void GatewayMetrics::token_refresh(bool ok) noexcept {
    (ok ? refresh_ok_ : refresh_failed_)->Increment();
    // last_refresh_ records both outcomes; only a success moves the time of the last good refresh.
    if (ok) last_good_refresh_ms_.store(epoch_ms(clock_->now()));
    last_refresh_.store(static_cast<int>(ok ? RefreshOutcome::ok : RefreshOutcome::failed));
}

void GatewayMetrics::platform_call(std::string_view api, std::string_view errcode) noexcept {
    try {
        platform_calls_->Add({{"api", std::string(api)}, {"errcode", std::string(errcode)}}).Increment();
    } catch (...) {
    }
}

void GatewayMetrics::plugin_call_began(std::string_view plugin) noexcept {
    try {
        std::lock_guard lock(progress_mutex_);
        auto it = progress_.find(plugin);
        if (it == progress_.end()) it = progress_.emplace(std::string(plugin), PluginProgress{}).first;
        // since moves only when the count goes from 0 to 1: a call begun at 5 s while one from 0 s
        // runs leaves since at 0 s, and the first's end at 8 s sets it to 8 s.
        if (it->second.running++ == 0) it->second.since = clock_->now();
    } catch (...) {
    }
}

void GatewayMetrics::plugin_call(std::string_view plugin, double seconds) noexcept {
    {
        std::lock_guard lock(progress_mutex_);
        // An end with no recorded begin leaves progress unchanged. An end moves since even when
        // other calls still run, as each end is progress.
        if (auto it = progress_.find(plugin); it != progress_.end() && it->second.running > 0) {
            --it->second.running;
            it->second.since = clock_->now();
        }
    }
    try {
        // The label takes the name in UTF-8, while progress_ keeps the local text that
        // stuck_plugins returns.
        plugin_calls_->Add({{"plugin", local_to_utf8(plugin)}}, plugin_buckets()).Observe(seconds);
    } catch (...) {
    }
}

void GatewayMetrics::plugin_fault(std::string_view plugin, PluginFault fault) noexcept {
    try {
        const char* kind = fault == PluginFault::crash ? "crash" : "timeout";
        plugin_faults_->Add({{"plugin", local_to_utf8(plugin)}, {"fault", kind}}).Increment();
    } catch (...) {
    }
}

std::string GatewayMetrics::exposition(const Live& live) {
    std::lock_guard lock(page_mutex_);
    open_connections_->Set(static_cast<double>(live.open_connections));
    in_flight_->Set(live.text_in_flight);
    // Live carries a total since the server started; only the growth since the last page is added:
    // seen 3, now 7, adds 4. A smaller total adds nothing.
    if (live.evicted_connections > evicted_seen_) {
        evicted_->Increment(static_cast<double>(live.evicted_connections - evicted_seen_));
        evicted_seen_ = live.evicted_connections;
    }
    if (auto last = last_verified_callback()) last_verified_->Add({}).Set(epoch_seconds(*last));
    // page_mutex_ stays held through serialization, so gauges set for one page are not overwritten
    // mid-write by another.
    return prometheus::TextSerializer().Serialize(registry_->Collect());
}

std::optional<GatewayMetrics::TimePoint> GatewayMetrics::moment(const std::atomic<std::int64_t>& ms) {
    const std::int64_t value = ms.load();
    // Zero means the moment has not happened yet.
    if (value == 0) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(value)));
}

std::optional<GatewayMetrics::TimePoint> GatewayMetrics::last_verified_callback() const {
    return moment(last_verified_ms_);
}

RefreshOutcome GatewayMetrics::last_refresh() const { return static_cast<RefreshOutcome>(last_refresh_.load()); }

std::optional<GatewayMetrics::TimePoint> GatewayMetrics::last_good_refresh() const {
    return moment(last_good_refresh_ms_);
}

std::vector<std::string> GatewayMetrics::stuck_plugins(std::chrono::seconds deadline) const {
    const TimePoint now = clock_->now();
    std::vector<std::string> stuck;
    std::lock_guard lock(progress_mutex_);
    for (const auto& [name, progress] : progress_)
        if (progress.running > 0 && now - progress.since > deadline) stuck.push_back(name);
    return stuck;
}

} // namespace gw
