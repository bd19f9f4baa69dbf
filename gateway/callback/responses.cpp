/*
 * Builds what goes back to the platform: an HTTP 200 head stamped with the core's time text and
 * followed by a body, and the text reply XML. The reply is converted from local text to UTF-8, and
 * its content is first made fit for a CDATA section.
 */
#include "callback/responses.h"

#include "common/text_routines.h"
#include "common/core.h"

namespace gw {

std::string build_response(const Core& core, const std::string& body) {
    std::string response =
        "HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\nDate: ";
    response += core.time_text();
    response += "\r\n\r\n";
    response += body;
    return response;
}

std::string cdata_text(const std::string& content) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        size_t hit = content.find("]]>", pos);
        if (hit == std::string::npos) break;
        // Each "]]>" is cut after its "]]": for "a]]>b" the output is "a]]]]><![CDATA[>b", so one
        // section ends holding "a]]" and the next begins with ">b".
        out.append(content, pos, hit + 2 - pos);
        out += "]]><![CDATA[";
        pos = hit + 2;
    }
    out.append(content, pos);
    return out;
}

std::string build_text_reply(const Core& core, const std::string& content, const std::string& addressee, const std::string& sender) {
    std::string xml = "<xml>\r\n<ToUserName><![CDATA[" + addressee + "]]></ToUserName>\r\n<FromUserName><![CDATA[" +
                      sender + "]]></FromUserName>\r\n<CreateTime>" + core.create_time_text() +
                      "</CreateTime>\r\n<MsgType><![CDATA[text]]></MsgType>\r\n<Content><![CDATA[" +
                      cdata_text(content) + "]]></Content>\r\n </xml>";
    return local_to_utf8(xml);
}

void send_response_and_close(const Core& core, ClientLink& link, ClientId client, const std::string& body) {
    link.send_and_close(client, build_response(core, body));
}

} // namespace gw
