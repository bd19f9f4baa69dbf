#pragma once
// Metrics that write down each call as a line ("platform_call /cgi-bin/token 0"),
// from any thread, so a test can see what a part of the core counted.
#include "common/metrics.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gw::test {

class RecordingMetrics : public Metrics {
public:
    void callback(CallbackKind kind, CallbackOutcome outcome) noexcept override {
        add("callback " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(static_cast<int>(outcome)));
    }
    void retry_folded(std::string_view outcome) noexcept override { add("retry_folded " + std::string(outcome)); }
    void customer_service_send(std::string_view outcome, std::string_view errcode) noexcept override {
        add("customer_service_send " + std::string(outcome) + " " + std::string(errcode));
    }
    void token_refresh(bool ok) noexcept override { add(ok ? "token_refresh ok" : "token_refresh failed"); }
    void platform_call(std::string_view api, std::string_view errcode) noexcept override {
        add("platform_call " + std::string(api) + " " + std::string(errcode));
    }
    void plugin_call_began(std::string_view plugin) noexcept override { add("plugin_call_began " + std::string(plugin)); }
    // The duration is left out: it is whatever the call took.
    void plugin_call(std::string_view plugin, double) noexcept override { add("plugin_call " + std::string(plugin)); }
    void plugin_fault(std::string_view plugin, PluginFault fault) noexcept override {
        add("plugin_fault " + std::string(plugin) + (fault == PluginFault::crash ? " crash" : " timeout"));
    }

    // The lines that start with `prefix` ("platform_call "), and forgets them all.
    std::vector<std::string> take(std::string_view prefix) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& line : lines_)
            if (line.starts_with(prefix)) out.push_back(line);
        lines_.clear();
        return out;
    }

private:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace gw::test
