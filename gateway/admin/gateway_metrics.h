#pragma once
// admin/: what an operator sees of a running gateway: the counters and the
// page they are read from, the health document, the --admin listener, and
// the service manager's readiness and watchdog.
//
// One gateway's counters, kept in a prometheus-cpp registry and written
// with its text serializer. It also keeps the few moments the health
// document asks about. Counters only grow while the process lives.
#include "common/metrics.h"
#include "system/clock.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace prometheus {
class Counter;
class Gauge;
class Histogram;
class Registry;
template <typename T>
class Family;
} // namespace prometheus

namespace gw {

enum class RefreshOutcome { none, ok, failed };

class GatewayMetrics : public Metrics {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit GatewayMetrics(std::shared_ptr<const Clock> clock);
    ~GatewayMetrics() override;

    void callback(CallbackKind kind, CallbackOutcome outcome) noexcept override;
    void retry_folded(std::string_view outcome) noexcept override;
    void customer_service_send(std::string_view outcome, std::string_view errcode) noexcept override;
    void token_refresh(bool ok) noexcept override;
    void platform_call(std::string_view api, std::string_view errcode) noexcept override;
    void plugin_call_began(std::string_view plugin) noexcept override;
    void plugin_call(std::string_view plugin, double seconds) noexcept override;
    void plugin_fault(std::string_view plugin, PluginFault fault) noexcept override;

    // What is read off the server and the workers as the page is written.
    struct Live {
        std::size_t open_connections = 0;
        std::uint64_t evicted_connections = 0;  // since the server started
        int text_in_flight = 0;
    };
    // The page of /metrics: the Prometheus text format, version 0.0.4.
    std::string exposition(const Live& live);

    TimePoint now() const { return clock_->now(); }
    TimePoint started() const { return started_; }
    // Any callback whose signature held, a folded retry's first arrival included.
    std::optional<TimePoint> last_verified_callback() const;
    RefreshOutcome last_refresh() const;
    // The last fetch that gave a token.
    std::optional<TimePoint> last_good_refresh() const;
    // The plug-ins (file names, local text) with a call under way for longer
    // than `deadline` and none ended since: a hosted call is about to be
    // ended, an in-process one may never end. Calls queued behind a slow
    // but working plug-in do not count: each call that ends is progress.
    std::vector<std::string> stuck_plugins(std::chrono::seconds deadline) const;

private:
    static std::optional<TimePoint> moment(const std::atomic<std::int64_t>& ms);

    std::shared_ptr<const Clock> clock_;
    TimePoint started_;
    std::shared_ptr<prometheus::Registry> registry_;
    std::array<std::array<prometheus::Counter*, 4>, 4> callbacks_{};
    prometheus::Family<prometheus::Counter>* folded_ = nullptr;
    prometheus::Family<prometheus::Counter>* customer_service_ = nullptr;
    prometheus::Counter* refresh_ok_ = nullptr;
    prometheus::Counter* refresh_failed_ = nullptr;
    prometheus::Family<prometheus::Counter>* platform_calls_ = nullptr;
    prometheus::Family<prometheus::Histogram>* plugin_calls_ = nullptr;
    prometheus::Family<prometheus::Counter>* plugin_faults_ = nullptr;
    prometheus::Counter* evicted_ = nullptr;
    prometheus::Gauge* open_connections_ = nullptr;
    prometheus::Gauge* in_flight_ = nullptr;
    prometheus::Family<prometheus::Gauge>* last_verified_ = nullptr;

    // Milliseconds since the epoch; 0: not yet.
    std::atomic<std::int64_t> last_verified_ms_{0};
    std::atomic<std::int64_t> last_good_refresh_ms_{0};
    std::atomic<int> last_refresh_{static_cast<int>(RefreshOutcome::none)};

    struct PluginProgress {
        int running = 0;
        TimePoint since{};  // the last call that ended, or the first that began after a quiet spell
    };
    mutable std::mutex progress_mutex_;
    std::map<std::string, PluginProgress, std::less<>> progress_;

    std::mutex page_mutex_;       // one page at a time
    std::uint64_t evicted_seen_ = 0;
};

} // namespace gw
