#include "callback/plugin_caller.h"

#include "common/core.h"
#include "common/metrics.h"
#include "system/code_page.h"
#include "system/module_loader.h"

#include "gateway_plugin.h"

#include <chrono>

namespace gw {

std::string call_plugin_in_process(const std::string& path_local, const PluginCall& call) {
    LoadedModule* module = load_module(path_local);
    if (!module) return {};
    auto whole = reinterpret_cast<gateway_plugin_message_handler>(
        find_export(*module, GATEWAY_PLUGIN_MESSAGE_EXPORT_NAME));
    gateway_plugin_handler text = nullptr;
    if (!whole) {
        if (call.kind != PluginCallKind::text) return {};
        text = reinterpret_cast<gateway_plugin_handler>(find_export(*module, GATEWAY_PLUGIN_EXPORT_NAME));
        if (!text) return {};
    }
    // The text export was written for code page 936 and takes nothing
    // else: a character beyond it reaches it as "?".
    std::string from_user, to_user, content;
    if (!whole) {
        from_user = gb18030_to_cp936(call.from_user);
        to_user = gb18030_to_cp936(call.to_user);
        content = gb18030_to_cp936(call.content);
    }
    // A plug-in keeps only its last result: no second call may start
    // before this one's result is copied.
    std::lock_guard lock(module->call_lock);
    const char* reply = whole ? whole(call.message_xml.c_str()) : text(from_user.c_str(), to_user.c_str(), content.c_str());
    return reply ? std::string(reply) : std::string();
}

namespace {

// Times one call, a call that throws included.
class CallTimer {
public:
    CallTimer(const Core& core, const std::string& name) : core_(core), name_(name) {
        if (core_.metrics) core_.metrics->plugin_call_began(name_);
    }
    ~CallTimer() {
        if (!core_.metrics) return;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
        core_.metrics->plugin_call(name_, took.count());
    }
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

private:
    const Core& core_;
    const std::string& name_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

std::string call_plugin(const Core& core, const PluginCall& call) {
    const CallTimer timer(core, call.name);
    if (core.plugin_caller) return core.plugin_caller->call(core, call);
    return call_plugin_in_process(core.plugin_path(call.name), call);
}

} // namespace gw
