#pragma once
// One plug-in host process and its end of the pipe: the gateway program
// started as `<program> --plugin-host <plug-in path>`, which loads the
// plug-in itself and answers calls (callback/plugin_frames.h).
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace gw {

// The argument that starts the gateway program as a plug-in host.
inline constexpr const char* kPluginHostArgument = "--plugin-host";

class PluginProcess {
public:
    enum class Outcome { replied, ended, timed_out };
    struct Result {
        Outcome outcome = Outcome::ended;
        std::string reply;
    };

    virtual ~PluginProcess() = default;  // ends the process and waits for it (it is killed first)
    // Sends one call's frames and waits for the reply frame, at most `timeout`.
    // `ended`: the host died (or its stream broke); it is no use any more.
    virtual Result exchange(const std::string& call_frames, std::chrono::milliseconds timeout) = 0;
    // Kills the process; any thread, also while another is in `exchange`.
    virtual void kill() = 0;
    // Between calls: whether the host has died since its last call (a
    // thread of the plug-in's own may crash it while no call runs).
    virtual bool gone() = 0;
};

// `program` is the gateway program's file; `plugin_path_local` the plug-in's
// path in local text. On Windows a plug-in built for the other word size
// goes to plugin-host-x86.exe or plugin-host-x64.exe beside the program.
// Null when the process cannot be started.
std::unique_ptr<PluginProcess> start_plugin_process(const std::filesystem::path& program,
                                                    const std::string& plugin_path_local);

// The host's side: serves calls on the pipe the gateway gave it until the
// gateway closes it or ends. Returns the exit code.
int run_plugin_host(int argc, char** argv);

} // namespace gw
