#include "callback/hosted_plugins.h"

#include "callback/plugin_frames.h"
#include "common/core.h"
#include "common/metrics.h"
#include "common/text_routines.h"

#include <algorithm>

namespace gw {
namespace {

// The platform retries within seconds; a crash is remembered well beyond.
constexpr std::chrono::minutes kCrashMemory{10};
constexpr std::size_t kMaxRememberedCrashes = 4096;

} // namespace

std::chrono::milliseconds restart_pause(int crashes_at_start) {
    // One crash may be the message's doing; a second in a row is the host's.
    if (crashes_at_start <= 1) return std::chrono::milliseconds(0);
    const int doublings = std::min(crashes_at_start - 2, 7);
    return std::min(std::chrono::milliseconds(250) * (1 << doublings), std::chrono::milliseconds(30000));
}

struct HostedPlugins::Slot {
    // Held for a whole call: one call at a time per plug-in.
    std::mutex call_mutex;
    // Guards `process` against `stop` from another thread.
    std::mutex process_mutex;
    std::unique_ptr<PluginProcess> process;
    bool answered_once = false;  // the running host has returned from a call
    int crashes_at_start = 0;
    std::chrono::steady_clock::time_point next_start{};
};

HostedPlugins::HostedPlugins(std::filesystem::path host_program, std::chrono::milliseconds timeout, Starter starter,
                             Clock clock)
    : host_program_(std::move(host_program)), timeout_(timeout), starter_(std::move(starter)),
      clock_(std::move(clock)) {
    if (!starter_) {
        starter_ = [program = host_program_](const std::string& path) { return start_plugin_process(program, path); };
    }
}

HostedPlugins::~HostedPlugins() { stop(); }

std::chrono::steady_clock::time_point HostedPlugins::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

HostedPlugins::Slot& HostedPlugins::slot(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& s = slots_[name];
    if (!s) s = std::make_unique<Slot>();
    return *s;
}

bool HostedPlugins::crashed_before(const std::string& name, const std::string& key) {
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    auto it = crashes_.find(name + '\n' + key);
    if (it == crashes_.end()) return false;
    if (now() - it->second < kCrashMemory) return true;
    crashes_.erase(it);
    return false;
}

void HostedPlugins::remember_crash(const std::string& name, const std::string& key) {
    if (key.empty()) return;
    std::lock_guard lock(mutex_);
    const auto at = now();
    if (crashes_.size() >= kMaxRememberedCrashes) {
        std::erase_if(crashes_, [at](const auto& entry) { return at - entry.second >= kCrashMemory; });
        while (crashes_.size() >= kMaxRememberedCrashes) {
            auto oldest = std::min_element(crashes_.begin(), crashes_.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
            crashes_.erase(oldest);
        }
    }
    crashes_[name + '\n' + key] = at;
}

std::string HostedPlugins::call(const Core& core, const PluginCall& c) {
    if (crashed_before(c.name, c.message_key)) return {};
    Slot& s = slot(c.name);
    std::lock_guard call_lock(s.call_mutex);
    PluginProcess* process = nullptr;
    {
        std::lock_guard lock(s.process_mutex);
        {
            std::lock_guard stop_lock(mutex_);
            if (stopping_) return {};
        }
        // Not this message's doing: it goes to a new host.
        if (s.process && s.process->gone()) {
            s.process.reset();
            if (core.metrics) core.metrics->plugin_fault(c.name, PluginFault::crash);
            core.log_event(utf8_to_local("插件 ") + c.name + utf8_to_local(" 的宿主进程在两次调用之间退出，已重新启动"));
        }
        if (!s.process) {
            // A host that keeps dying as it starts waits its turn.
            if (now() < s.next_start) return {};
            s.process = starter_(core.plugin_path(c.name));
            s.answered_once = false;
            if (!s.process) return {};
        }
        process = s.process.get();
    }

    PluginProcess::Result result = process->exchange(plugin_call_frames(c), timeout_);
    if (result.outcome == PluginProcess::Outcome::replied) {
        s.answered_once = true;
        s.crashes_at_start = 0;
        return std::move(result.reply);
    }

    bool stopping = false;
    {
        std::lock_guard lock(s.process_mutex);
        s.process.reset();  // killed and reaped
        std::lock_guard stop_lock(mutex_);
        stopping = stopping_;
    }
    // Ended by the gateway's own end: no fault of the plug-in's.
    if (stopping) return {};
    // A text message keeps its lines of before; any other is just a message.
    const std::string what = c.kind == PluginCallKind::text ? "文本消息" : "消息";
    if (result.outcome == PluginProcess::Outcome::timed_out) {
        if (core.metrics) core.metrics->plugin_fault(c.name, PluginFault::timeout);
        const std::string seconds = std::to_string(timeout_.count() / 1000);
        core.log_event(utf8_to_local("插件 ") + c.name +
                       utf8_to_local(" 处理" + what + "超过" + seconds + "秒未返回，已终止：") + c.from_user);
    } else {
        if (core.metrics) core.metrics->plugin_fault(c.name, PluginFault::crash);
        core.log_event(utf8_to_local("插件 ") + c.name + utf8_to_local(" 处理" + what + "时崩溃：") + c.from_user);
        if (!s.answered_once) {
            ++s.crashes_at_start;
            const std::chrono::milliseconds pause = restart_pause(s.crashes_at_start);
            s.next_start = now() + pause;
            // Messages meanwhile pass the plug-in by: the log says for how long.
            if (pause.count() > 0)
                core.log_event(utf8_to_local("插件 ") + c.name +
                               utf8_to_local(" 接连在启动后崩溃，" + std::to_string(pause.count()) +
                                             "毫秒内不再调用"));
        }
    }
    remember_crash(c.name, c.message_key);
    return {};
}

void HostedPlugins::stop() {
    std::vector<Slot*> slots;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [name, s] : slots_) slots.push_back(s.get());
    }
    // Kills without waiting for a call in progress; its worker reaps the
    // host, and the rest are reaped here or with their slot.
    for (Slot* s : slots) {
        std::lock_guard lock(s->process_mutex);
        if (s->process) s->process->kill();
    }
}

} // namespace gw
