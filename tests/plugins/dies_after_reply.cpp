// Answers every message; one that holds "LATER" also starts a thread that
// ends the process 300 ms after the reply, as a crashing thread of a
// plug-in's own would.
#include "gateway_plugin.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

GATEWAY_PLUGIN_HANDLER(const char*, const char*, const char* content) {
    if (std::strstr(content, "LATER")) {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::_Exit(3);
        }).detach();
    }
    return "<xml><Alive/></xml>";
}
