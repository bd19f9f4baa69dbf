// Never returns when the message text holds "HANG"; gives no reply otherwise.
// As it starts hanging it creates the file named by GATEWAY_TEST_HANGING,
// if set, so that a test knows the call is under way.
#include "gateway_plugin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

GATEWAY_PLUGIN_HANDLER(const char*, const char*, const char* content) {
    if (!std::strstr(content, "HANG")) return nullptr;
    if (const char* mark = std::getenv("GATEWAY_TEST_HANGING")) {
        if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
