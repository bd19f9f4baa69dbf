// The sample plug-in 菜单: it exports only 处理收到消息, answers a menu
// click with a text naming the button's key, and lets everything else pass
// to the plug-ins after it.
#include "click_reply.h"
#include "gateway_plugin.h"

#include <ctime>
#include <string>
#include <type_traits>

namespace {

// The text returned last; it lives until the next call or until unload.
std::string g_last_reply;

} // namespace

GATEWAY_PLUGIN_MESSAGE_HANDLER(const char* message_xml) {
    try {
        g_last_reply = sample::click_reply(message_xml ? message_xml : "", static_cast<long long>(std::time(nullptr)));
        return g_last_reply.empty() ? nullptr : g_last_reply.c_str();
    } catch (...) {
        // No exception may cross into the host.
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&gateway_plugin_handle_message), gateway_plugin_message_handler>);
