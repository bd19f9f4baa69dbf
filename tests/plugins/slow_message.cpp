// Takes whole messages and needs 7 s for each one that is not text, longer
// than the platform waits; text it leaves to others at once. Each slow call
// appends "message" to the file named by GW_TEST_CALLS_FILE.
#include "gateway_plugin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

static std::string g_last;

GATEWAY_PLUGIN_MESSAGE_HANDLER(const char* message_xml) {
    if (std::strstr(message_xml, "<MsgType><![CDATA[text]]></MsgType>")) return nullptr;
    if (const char* path = std::getenv("GW_TEST_CALLS_FILE")) {
        if (std::FILE* f = std::fopen(path, "ab")) {
            std::fprintf(f, "message\n");
            std::fclose(f);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(7));
    g_last = std::string("<xml><Late>") + message_xml + "</Late></xml>";
    return g_last.c_str();
}
