/*
 * Turns a plug-in's XML reply into the platform's customer-service JSON and posts it with the
 * stored access token, logging one line per attempt. Only text and news replies are built; any
 * other type is logged as undeliverable and not sent. An integer errcode in the answer decides
 * between sent and failed. Without one, the HTTP status text, or a no-answer note, explains the
 * failure.
 */
#include "platform/customer_service.h"

#include "callback/reply_xml.h"
#include "common/core.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "http/http_client.h"
#include "script/json_text.h"

namespace gw {
namespace {

// Log wording, converted to local text once.
struct Texts {
    std::string sent = utf8_to_local("客服消息已发出：");
    std::string failed = utf8_to_local("客服消息发送失败：");
    std::string undeliverable = utf8_to_local("回复无法由客服消息发出：");
    std::string comma = utf8_to_local("，");
    std::string of_type = utf8_to_local("，回复类型");
    std::string code = utf8_to_local("，错误码");
    std::string colon = utf8_to_local("：");
    std::string no_answer = utf8_to_local("，平台没有回答");
};

const Texts& texts() {
    // Never destroyed: a sender may still log while the program ends.
    static const Texts* t = new Texts;
    return *t;
}

// The sender's time-out for each phase; it runs off the request path.
constexpr int kTimeoutSeconds = 10;

} // namespace

std::string custom_message_json(const std::string& user, const std::string& reply_utf8) {
    const std::string type = reply_type(reply_utf8);
    JsonValue message = JsonValue::object();
    // The user is local text, so it is converted; the XML fields are already UTF-8.
    message["touser"] = local_to_utf8(user);
    message["msgtype"] = type;
    if (type == "text") {
        message["text"]["content"] = xml_element_text(reply_utf8, "Content");
    } else if (type == "news") {
        JsonValue articles = JsonValue::array();
        // Each item element becomes one article, in order; a news reply with no items gives an
        // empty articles array.
        for (std::string_view item : xml_elements(reply_utf8, "item")) {
            JsonValue article = JsonValue::object();
            article["title"] = xml_element_text(item, "Title");
            article["description"] = xml_element_text(item, "Description");
            article["url"] = xml_element_text(item, "Url");
            article["picurl"] = xml_element_text(item, "PicUrl");
            articles.push_back(std::move(article));
        }
        message["news"]["articles"] = std::move(articles);
    } else {
        // Empty text tells send_custom_message that this type cannot be sent.
        return {};
    }
    // A plug-in's bytes that are no UTF-8 become U+FFFD rather than an error.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_custom_message(const Core& core, const std::string& user, const std::string& reply_utf8,
                         std::function<bool()> cancelled) {
    const Texts& t = texts();
    const std::string json = custom_message_json(user, reply_utf8);
    if (json.empty()) {
        core.log_event(t.undeliverable + user + t.of_type + utf8_to_local(reply_type(reply_utf8)));
        return;
    }
    // The token is read from the settings for each send, so a refreshed token is used from the
    // next message on.
    const std::string url =
        core.api_base + "/cgi-bin/message/custom/send?access_token=" + read_setting(core, SettingKey::access_token);
    const HttpResult reply = http_request(HttpRequest{
        .url = url,
        .method = HttpMethod::post,
        .post_data = json,
        .extra_headers = "Content-Type: application/json; charset=utf-8",
        .timeout_seconds = kTimeoutSeconds,
        .cancelled = std::move(cancelled),
    });
    // The answer is read from the raw bytes; the status text tells a failure.
    const std::string status_text = reply.status_text.value_or(std::string());
    const std::string body = reply.response_bytes.value_or(std::string());

    JsonValue answer;
    // Only an object with an integer errcode counts as an answer; any other body falls through to
    // the status line below.
    if (parse_json(body, answer) && answer.is_object() && answer.contains("errcode") &&
        answer["errcode"].is_number_integer()) {
        const std::string code = number_text(answer["errcode"]);
        // errcode 0 is the platform's success; any other code is logged with its errmsg.
        if (code == "0") {
            core.log_event(t.sent + user);
            return;
        }
        std::string message;
        if (answer.contains("errmsg") && answer["errmsg"].is_string())
            message = utf8_to_local(answer["errmsg"].get<std::string>());
        core.log_event(t.failed + user + t.code + code + t.colon + message);
        return;
    }
    // A failure with a status text logs the failure wording, the user, "，" and the status; an
    // empty status text gives the no-answer wording.
    core.log_event(t.failed + user + (status_text.empty() ? t.no_answer : t.comma + status_text));
}

} // namespace gw
