#pragma once
// One gateway's context, built once as it starts and then passed to every
// part that needs it: the handler, the text worker, the token keeper, the
// shared store and the menu. Nothing in it is process-wide, so two gateways
// (two contexts, two ports) can run in one process, each with its own
// files, clock, log and record of messages.
//
// What stays process-wide, because the system makes it so: loaded modules
// (a module is loaded once per process), libcurl's global start, signal
// handling, the blocking runner (one GUI event loop per process), WinINet's
// cookie store, the worker threads, and the test seam that stands in a
// refusing file system for profile writes.
//
// Filled in while the gateway starts, read-only once it serves: only the
// worker count and the end flag change after that, and both lock.
#include "common/log_entry.h"
#include "common/log_sink.h"
#include "system/clock.h"
#include "system/plugin_list.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

class MessageRetries;
class Metrics;
class PluginCaller;

inline constexpr std::string_view kPlatformApiBase = "https://api.weixin.qq.com";
// The platform's second host, for when the first cannot be reached.
inline constexpr std::string_view kPlatformBackupBase = "https://api2.weixin.qq.com";
inline constexpr int kDefaultTextWorkerLimit = 256;

// Hands a reply (UTF-8 XML, a text or news reply) to the user through the
// platform's customer-service message API; returns at once.
using ReplyCourier = std::function<void(const std::string& user, const std::string& reply_utf8)>;
// Gateways that share one token refresh it through their shared store.
// `refused` (empty on the timer) is a token the platform has just refused:
// a stored token equal to it is no use, however young.
using TokenRefresh = std::function<void(const std::string& wording, const std::string& refused)>;

// How the platform's API is reached, beyond the API base.
struct PlatformRoute {
    std::string backup_base;  // asked once when the base gives no HTTP answer; empty: none
    std::string proxy;        // "[http://][user:password@]host:port"; empty: direct
    bool stable_token = false;  // /cgi-bin/stable_token instead of /cgi-bin/token
};

// Token refreshes forced by a refused token: at most one per period, so a
// wrong AppSecret cannot become a storm of token requests (the platform
// counts them per day).
class ForcedRefreshGate {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    explicit ForcedRefreshGate(std::chrono::seconds period = std::chrono::seconds(30)) : period_(period) {}
    // Tests move time themselves; empty: the steady clock.
    void set_clock(Now now);
    // True, and the time noted, when no forced refresh passed within the period.
    bool pass();

private:
    mutable std::mutex mutex_;
    std::chrono::seconds period_;
    Now now_;
    bool passed_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The text workers running for one gateway: at most `limit` at once.
class WorkerCount {
public:
    void set_limit(int limit);
    int limit() const;
    int running() const;
    // A place among the running workers; false at the limit.
    bool take();
    void give_back();
    // Short work of a worker thread beside the running workers (the
    // admission of a message that may wait for Redis): not counted as
    // running, bounded by a limit of its own of the same size, and waited
    // for as workers are. False at that limit.
    bool enter_brief();
    void leave_brief();
    // True when none runs, and no brief work, before `timeout` has passed.
    bool wait_until_idle(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int running_ = 0;
    int brief_ = 0;
    int limit_ = kDefaultTextWorkerLimit;
};

struct Core : std::enable_shared_from_this<Core> {
private:
    // First, so that it outlasts the members below: what they own (the
    // shared store's thread, say) may still log while they end.
    mutable std::atomic<bool> ended_{false};

public:
    // Where 配置.ini and the plugin directory are: local text, no final '/'.
    std::string program_directory;
    std::string api_base{kPlatformApiBase};  // no final '/'; tests point it at a mock
    std::shared_ptr<const Clock> clock = system_time_source();
    LogSink log;                 // empty: lines are dropped
    PluginListReader plugin_list;  // empty: no plug-ins
    // Plug-ins in host processes of their own; null: loaded into this one.
    std::shared_ptr<PluginCaller> plugin_caller;
    mutable WorkerCount workers;
    // The record of messages in progress; whoever builds the core sets it
    // (in memory, or shared through Redis).
    std::shared_ptr<MessageRetries> record;
    ReplyCourier courier;        // empty: a late reply stays kept for a retry
    TokenRefresh token_refresh;  // empty: every refresh asks the platform
    std::shared_ptr<Metrics> metrics;  // null: nothing is counted (common/metrics.h)
    PlatformRoute route;
    mutable ForcedRefreshGate forced_refresh;

    // Appends to the log; nothing once the core has ended.
    void append_log(const std::string& local_text) const;
    // An entry at the present time; see log_entry_at.
    std::string log_entry(std::string_view local_text, std::string_view end = kEntryEnd) const;
    void log_event(std::string_view local_text) const;
    // The time texts of the present moment (common/time_texts.h).
    std::string time_text() const;
    std::string create_time_text() const;

    // program directory + "/" + name.
    std::string path(std::string_view name) const;
    std::string plugin_directory() const;
    std::string plugin_path(std::string_view name) const;
    std::vector<std::string> plugins() const;

    // The host has gone: from now on log lines are dropped and no reply
    // goes by courier, while workers that outlived it finish.
    void end() const { ended_ = true; }
    bool ended() const { return ended_; }
};

// A program directory as the core keeps it: absolute, normalised, local
// text without a final '/'. Empty: the program file's directory.
std::string core_directory(const std::filesystem::path& dir);

} // namespace gw
