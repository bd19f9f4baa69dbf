/*
 * Builds the sample plug-in's news reply. The items and the envelope are put together in local
 * text, and build_news_reply converts the finished XML to UTF-8 in one step. create_time_text
 * gives the CreateTime value, and sample_reply fills the lists with eight articles for one user.
 */
#include "news_reply.h"

#include <algorithm>

namespace sample {

std::string create_time_text(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    // For example, with ms = 1514163903070, millis is "70" and is padded to "070", which gives
    // "1514163903070".
    long long ms = duration_cast<milliseconds>(moment.time_since_epoch()).count();
    std::string millis = std::to_string(ms % 1000);
    std::string out = std::to_string(ms / 1000) + std::string(3 - millis.size(), '0') + millis;
    // A result shorter than 13 characters gets zeros added at its end.
    if (out.size() < 13) out.append(13 - out.size(), '0');
    return out;
}

std::string build_item(const std::string& title, const std::string& description, const std::string& picture_url,
                       const std::string& link) {
    return "<item><Title><![CDATA[" + title + "]]></Title><Description><![CDATA[" + description +
           "]]></Description><PicUrl><![CDATA[" + picture_url + "]]></PicUrl><Url><![CDATA[" + link +
           "]]></Url></item>";
}

std::string build_news_reply(const std::vector<std::string>& titles, const std::vector<std::string>& descriptions,
                             const std::vector<std::string>& picture_urls, const std::vector<std::string>& links,
                             const std::string& addressee, const std::string& sender) {
    std::string text = "<xml><ToUserName><![CDATA[" + addressee + "]]></ToUserName><FromUserName><![CDATA[" + sender +
                       "]]></FromUserName><CreateTime>" + create_time_text() +
                       "</CreateTime><MsgType><![CDATA[news]]></MsgType>";
    // Lists shorter than `links` would be read past their end: stop there.
    size_t count = std::min({links.size(), titles.size(), descriptions.size(), picture_urls.size()});
    std::string items;
    // Item k takes the k-th entry of every list, and count is also the value written into
    // ArticleCount.
    for (size_t k = 0; k < count; ++k) items += build_item(titles[k], descriptions[k], picture_urls[k], links[k]);
    text += "<ArticleCount>" + std::to_string(count) + "</ArticleCount><Articles>" + items + "</Articles></xml>";
    // The addressee and sender are treated as local text too, because they are converted together
    // with the rest.
    return local_to_utf8(text);
}

std::string sample_reply(const std::string& user, const std::string& account) {
    static const std::string picture = "https://mmbiz.qpic.cn/mmbiz_jpg/sample/cover.jpg";
    static const std::string link = "https://mp.weixin.qq.com/s/sample-article";
    std::vector<std::string> titles;
    for (int k = 1; k <= 8; ++k) titles.push_back("\xCD\xBC\xCE\xC4" + std::to_string(k));  // 图文k
    // The descriptions are eight empty strings; the picture and the link are each one value
    // repeated eight times.
    return build_news_reply(titles, std::vector<std::string>(8), std::vector<std::string>(8, picture),
                            std::vector<std::string>(8, link), user, account);
}

} // namespace sample
