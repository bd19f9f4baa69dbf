// Answers every whole message with what it got, inside <Got>. It has the
// text export too, which answers <Text>: a text message must not reach it.
#include "gateway_plugin.h"

#include <string>

static std::string g_last;

GATEWAY_PLUGIN_MESSAGE_HANDLER(const char* message_xml) {
    g_last = std::string("<xml><Got>") + message_xml + "</Got></xml>";
    return g_last.c_str();
}

GATEWAY_PLUGIN_HANDLER(const char*, const char*, const char* content) {
    g_last = std::string("<xml><Text>") + content + "</Text></xml>";
    return g_last.c_str();
}
