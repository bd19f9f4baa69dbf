/*
 * Builds the sample's reply to a menu-click event from the message XML by plain string search,
 * without an XML parser. xml_field takes the first <name>…</name> pair and joins adjacent CDATA
 * sections. cdata wraps each outgoing value so that a "]]>" inside it cannot end the section
 * early.
 */
#include "click_reply.h"

namespace sample {
namespace {

// A CDATA section cannot hold "]]>": such a text goes in two sections.
std::string cdata(std::string_view text) {
    std::string out = "<![CDATA[";
    for (size_t pos = 0;;) {
        const size_t end = text.find("]]>", pos);
        if (end == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        // This keeps "]]" in the current section and starts the next one with ">". For example,
        // "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>".
        out.append(text.substr(pos, end + 2 - pos));
        out += "]]><![CDATA[";
        pos = end + 2;
    }
    return out + "]]>";
}

} // namespace

std::string xml_field(std::string_view xml, std::string_view name) {
    // The tag is searched with its closing ">", so the name Event does not match "<EventKey>".
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    const size_t start = xml.find(open);
    if (start == std::string_view::npos) return {};
    const size_t from = start + open.size();
    const size_t end = xml.find(close, from);
    if (end == std::string_view::npos) return {};
    std::string_view inner = xml.substr(from, end - from);
    // A text split over several CDATA sections is joined again.
    std::string text;
    while (inner.starts_with("<![CDATA[")) {
        const size_t stop = inner.find("]]>");
        // A section that is never closed makes the whole field empty.
        if (stop == std::string_view::npos) return {};
        text.append(inner.substr(9, stop - 9));
        inner.remove_prefix(stop + 3);
    }
    // When CDATA was found, any text after the last section is dropped; otherwise the raw inner
    // text is returned.
    return text.empty() ? std::string(inner) : text;
}

std::string click_reply(std::string_view message_xml, long long create_time) {
    if (xml_field(message_xml, "MsgType") != "event" || xml_field(message_xml, "Event") != "CLICK") return {};
    // "你点击了菜单：" in UTF-8, spelled out so that any compiler reads it alike.
    static const char kYouClicked[] =
        "\xE4\xBD\xA0\xE7\x82\xB9\xE5\x87\xBB\xE4\xBA\x86\xE8\x8F\x9C\xE5\x8D\x95\xEF\xBC\x9A";
    // The reply swaps the two user names: it goes to the sender and comes from the account that
    // received the click.
    return "<xml><ToUserName>" + cdata(xml_field(message_xml, "FromUserName")) + "</ToUserName><FromUserName>" +
           cdata(xml_field(message_xml, "ToUserName")) + "</FromUserName><CreateTime>" +
           std::to_string(create_time) + "</CreateTime><MsgType><![CDATA[text]]></MsgType><Content>" +
           cdata(kYouClicked + xml_field(message_xml, "EventKey")) + "</Content></xml>";
}

} // namespace sample
