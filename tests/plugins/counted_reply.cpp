// Answers at once with a text reply quoting the content, and appends the
// content to the file named by GW_TEST_CALLS_FILE, so that a test counts
// the calls across several gateways.
#include "gateway_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string g_last;

GATEWAY_PLUGIN_HANDLER(const char* from_user, const char* to_user, const char* content) {
    if (const char* path = std::getenv("GW_TEST_CALLS_FILE")) {
        if (std::FILE* f = std::fopen(path, "ab")) {
            std::fprintf(f, "%s\n", content);
            std::fclose(f);
        }
    }
    g_last = std::string("<xml><ToUserName><![CDATA[") + from_user + "]]></ToUserName><FromUserName><![CDATA[" +
             to_user + "]]></FromUserName><CreateTime>1514160001</CreateTime><MsgType><![CDATA[text]]></MsgType>"
             "<Content><![CDATA[counted " + content + "]]></Content></xml>";
    return g_last.c_str();
}
