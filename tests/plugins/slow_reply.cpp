// Needs 7 s for every message, longer than the platform waits. Each call
// appends a line to the file named by GW_TEST_CALLS_FILE, so that a test
// can count the calls. Content beginning with "news" gets a news reply of
// two articles, any other a text reply that quotes it.
#include "gateway_plugin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

static std::string g_last;

GATEWAY_PLUGIN_HANDLER(const char* from_user, const char* to_user, const char* content) {
    if (const char* path = std::getenv("GW_TEST_CALLS_FILE")) {
        if (std::FILE* f = std::fopen(path, "ab")) {
            std::fprintf(f, "%s\n", content);
            std::fclose(f);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(7));
    g_last = std::string("<xml><ToUserName><![CDATA[") + from_user + "]]></ToUserName><FromUserName><![CDATA[" +
             to_user + "]]></FromUserName><CreateTime>1514160007</CreateTime>";
    if (std::strncmp(content, "news", 4) == 0) {
        g_last += "<MsgType><![CDATA[news]]></MsgType><ArticleCount>2</ArticleCount><Articles>"
                  "<item><Title><![CDATA[First & one]]></Title><Description><![CDATA[about \"it\"]]></Description>"
                  "<PicUrl><![CDATA[https://example.invalid/1.jpg]]></PicUrl>"
                  "<Url><![CDATA[https://example.invalid/1]]></Url></item>"
                  "<item><Title><![CDATA[Second]]></Title><Description><![CDATA[]]></Description>"
                  "<PicUrl><![CDATA[]]></PicUrl><Url><![CDATA[https://example.invalid/2]]></Url></item>"
                  "</Articles></xml>";
    } else {
        g_last += std::string("<MsgType><![CDATA[text]]></MsgType><Content><![CDATA[late answer to ") + content +
                  "]]></Content></xml>";
    }
    return g_last.c_str();
}
