/*
 * Implements the core's shared pieces: a gate that lets a forced refresh through at most once per
 * period, and a counter of running workers and brief admissions with a wait for both to reach
 * zero. It also holds log helpers that go quiet once the core has ended, and path joining under
 * the program directory. Every counter method takes the same mutex, and each release wakes any
 * wait_until_idle.
 */
#include "common/core.h"

#include "common/time_texts.h"
#include "system/program_paths.h"

#include <system_error>

namespace gw {

void ForcedRefreshGate::set_clock(Now now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

bool ForcedRefreshGate::pass() {
    std::lock_guard lock(mutex_);
    // Steady time is used when no clock is set. The first call always passes; a later one passes
    // only once period_ has elapsed since the last pass, so refused calls do not push that time
    // back.
    const auto now = now_ ? now_() : std::chrono::steady_clock::now();
    if (passed_ && now - last_ < period_) return false;
    passed_ = true;
    last_ = now;
    return true;
}

void WorkerCount::set_limit(int limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

int WorkerCount::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

int WorkerCount::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool WorkerCount::take() {
    std::lock_guard lock(mutex_);
    if (running_ >= limit_) return false;
    ++running_;
    return true;
}

void WorkerCount::give_back() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

bool WorkerCount::enter_brief() {
    std::lock_guard lock(mutex_);
    // Brief admissions have their own count against the same limit: with a limit of 4, up to 4
    // workers and 4 brief admissions can run together.
    if (brief_ >= limit_) return false;
    ++brief_;
    return true;
}

void WorkerCount::leave_brief() {
    std::lock_guard lock(mutex_);
    --brief_;
    changed_.notify_all();
}

bool WorkerCount::wait_until_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return running_ == 0 && brief_ == 0; });
}

void Core::append_log(const std::string& local_text) const {
    // Passes the text on as it is, unlike log_event, which adds the time entry.
    if (log && !ended_) log(local_text);
}

std::string Core::log_entry(std::string_view local_text, std::string_view end) const {
    return log_entry_at(time_text(), local_text, end);
}

void Core::log_event(std::string_view local_text) const {
    if (log && !ended_) log(log_entry(local_text));
}

std::string Core::time_text() const { return time_text_now(clock); }

std::string Core::create_time_text() const { return gw::create_time_text(clock->now()); }

std::string Core::path(std::string_view name) const {
    std::string joined = program_directory;
    joined += '/';
    joined += name;
    return joined;
}

std::string Core::plugin_directory() const { return path("plugin"); }

std::string Core::plugin_path(std::string_view name) const {
    std::string joined = plugin_directory();
    joined += '/';
    joined += name;
    return joined;
}

std::vector<std::string> Core::plugins() const { return plugin_list ? plugin_list() : std::vector<std::string>{}; }

std::string core_directory(const std::filesystem::path& dir) {
    // An empty path means the program's own directory; if making the path absolute fails, the
    // given path is normalised instead.
    if (dir.empty()) return program_directory();
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(dir, ec);
    std::string local = from_native_path((ec ? dir : absolute).lexically_normal());
    // "a/b/" normalises to "a/b/": keep the joining rule (dir + "/" + name) clean.
    while (local.size() > 1 && (local.back() == '/' || local.back() == '\\')) local.pop_back();
    return local;
}

} // namespace gw
