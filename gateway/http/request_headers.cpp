/*
 * Builds the request's header text by appending each default line the caller's text does not
 * already mention. It also gives the back-ends a line splitter and a test for a blank value.
 * Searches go through find_local, which gives a 1-based position, or 0 for no hit.
 */
#include "http/request_headers.h"

#include "common/text_routines.h"
#include "system/local_text.h"

namespace gw {

bool header_text_mentions(std::string_view header_text, std::string_view search) {
    return find_local(header_text, search, 1, true) != 0;
}

std::string request_header_text(std::string_view extra_headers, std::string_view cookies) {
    std::string text(extra_headers);
    // The separator starts the first default line on a line of its own. An empty caller text gets
    // no separator, so no blank line leads.
    if (!text.empty()) text += "\r\n";
    // Substring searches over the whole text, not only at line starts; only
    // the Content-Type search minds letter case and has no blank.
    if (!header_text_mentions(text, "User-Agent: "))
        text += "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
    if (!header_text_mentions(text, "Accept: ")) text += "Accept: text/html, application/xhtml+xml, */*\r\n";
    if (!header_text_mentions(text, "Accept-Encoding: ")) text += "Accept-Encoding: gbk, GB2312\r\n";
    if (!header_text_mentions(text, "Accept-Language: ")) text += "Accept-Language: zh-cn\r\n";
    // This search minds letter case and has no blank, unlike the other searches.
    if (find_local(text, "Content-Type:") == 0) text += "Content-Type: application/x-www-form-urlencoded\r\n";
    if (!header_text_mentions(text, "Cache-Control: ")) text += "Cache-Control: no-cache\r\n";
    // A Cookie line the caller wrote wins: the given cookies are then not added.
    if (!header_text_mentions(text, "Cookie: ") && !cookies.empty()) {
        text += "Cookie: ";
        text += cookies;
        text += "\r\n";
    }
    return text;
}

bool for_each_header_line(std::string_view header_text, const std::function<bool(std::string_view line)>& add) {
    size_t pos = 0;
    while (pos < header_text.size()) {
        size_t end = header_text.find("\r\n", pos);
        if (end == std::string_view::npos) end = header_text.size();
        const std::string_view line = header_text.substr(pos, end - pos);
        // Skips the CR LF. After the last line, pos passes the size and the loop ends. A lone CR
        // or LF stays inside its line.
        pos = end + 2;
        if (line.empty()) continue;
        if (line.find(':') == std::string_view::npos || !add(line)) return false;
    }
    return true;
}

bool header_value_blank(std::string_view line) {
    const size_t colon = line.find(':');
    return colon != std::string_view::npos && trim_blanks(line.substr(colon + 1)).empty();
}

} // namespace gw
