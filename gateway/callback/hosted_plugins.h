#pragma once
// Plug-ins in host processes: one host per plug-in, started on its first
// call, holding one call at a time. A host that dies in a call costs that
// call (logged with the plug-in and the sender) and is started again for the
// next one; a call past the deadline kills its host the same way. A message
// that crashed a plug-in is not given to it again when the platform retries.
#include "callback/plugin_caller.h"
#include "callback/plugin_process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace gw {

// How long after a crash at start (a host that died in its first call)
// the next host may start: growing with each such crash in a row, bounded.
std::chrono::milliseconds restart_pause(int crashes_at_start);

class HostedPlugins : public PluginCaller {
public:
    using Starter = std::function<std::unique_ptr<PluginProcess>(const std::string& plugin_path_local)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `starter` empty: the gateway program `host_program` in host mode.
    HostedPlugins(std::filesystem::path host_program, std::chrono::milliseconds timeout, Starter starter = {},
                  Clock clock = {});
    ~HostedPlugins() override;

    std::string call(const Core& core, const PluginCall& call) override;
    void stop() override;

private:
    struct Slot;
    Slot& slot(const std::string& name);
    std::chrono::steady_clock::time_point now() const;
    bool crashed_before(const std::string& name, const std::string& key);
    void remember_crash(const std::string& name, const std::string& key);

    std::filesystem::path host_program_;
    std::chrono::milliseconds timeout_;
    Starter starter_;
    Clock clock_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::map<std::string, std::unique_ptr<Slot>> slots_;
    // "<plug-in>\n<message key>" of the calls that crashed, and when.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> crashes_;
};

} // namespace gw
