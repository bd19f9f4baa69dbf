// Never returns when the message text holds "HANG"; gives no reply otherwise.
#include "gateway_plugin.h"

#include <chrono>
#include <cstring>
#include <thread>

GATEWAY_PLUGIN_HANDLER(const char*, const char*, const char* content) {
    while (std::strstr(content, "HANG")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return nullptr;
}
