// Holds every call while the file named by GATEWAY_TEST_HOLD exists (at
// most 30 s), then answers with a small XML reply. Calls into one plug-in
// are serialised, so one held call keeps every worker of it waiting.
#include "gateway_plugin.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

static std::string g_last;

GATEWAY_PLUGIN_HANDLER(const char* from_user, const char*, const char*) {
    const char* hold = std::getenv("GATEWAY_TEST_HOLD");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (hold && ::access(hold, F_OK) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g_last = std::string("<xml><To>") + from_user + "</To></xml>";
    return g_last.c_str();
}
