#include "callback/plugin_caller.h"

#include "system/hook.h"
#include "system/module_loader.h"
#include "system/plugin_list.h"

#include "gateway_plugin.h"

namespace gw {
namespace {

class InProcessCaller : public PluginCaller {
public:
    std::string call(const PluginCall& c) override {
        return call_plugin_in_process(plugin_path(c.name), c.from_user, c.to_user, c.content);
    }
};

Hook<std::shared_ptr<PluginCaller>>& caller_hook() {
    static auto* hook = new Hook<std::shared_ptr<PluginCaller>>;
    return *hook;
}

} // namespace

std::string call_plugin_in_process(const std::string& path_local, const std::string& from_user,
                                   const std::string& to_user, const std::string& content) {
    LoadedModule* module = load_module(path_local);
    if (!module) return {};
    auto handler = reinterpret_cast<gateway_plugin_handler>(find_export(*module, GATEWAY_PLUGIN_EXPORT_NAME));
    if (!handler) return {};
    // A plug-in keeps only its last result: no second call may start
    // before this one's result is copied.
    std::lock_guard lock(module->call_lock);
    const char* reply = handler(from_user.c_str(), to_user.c_str(), content.c_str());
    return reply ? std::string(reply) : std::string();
}

void set_plugin_caller(std::shared_ptr<PluginCaller> caller) {
    caller_hook().set(std::move(caller));
}

std::shared_ptr<PluginCaller> plugin_caller() {
    static const auto in_process = std::make_shared<InProcessCaller>();
    auto installed = caller_hook().get();
    return installed && *installed ? *installed : in_process;
}

} // namespace gw
