// Dereferences a null pointer when the message text holds "CRASH", as a
// careless plug-in would; gives no reply otherwise.
#include "gateway_plugin.h"

#include <cstring>

static int* volatile g_nothing = nullptr;

GATEWAY_PLUGIN_HANDLER(const char*, const char*, const char* content) {
    if (std::strstr(content, "CRASH")) *g_nothing = 1;
    return nullptr;
}
