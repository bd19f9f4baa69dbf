// The callback handler on one whole request, with a fixed Token, follow
// reply and clock, a client link and a log that record what they get. Input: the request,
// then (from the end) a mode byte. With its low bit set the target puts a
// valid signature in front of the request, so that every request gets past
// the check and on to the answers.
#include "fuzz_support.h"

#include "support/test_core.h"
#include "callback/callback_handler.h"
#include "crypto/digest.h"
#include "callback/message_replies.h"
#include "callback/safe_mode.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "callback/text_worker.h"
#include "support/fixed_clock.h"

#include <string>
#include <vector>

using gw::ClientId;
using gw::text_between;

namespace {

const std::string kToken = "Tok3nFuzz";
const std::string kHead = "HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\nDate: ";

std::string L(const char* utf8) { return gw::utf8_to_local(utf8); }

// The follow reply, with the end of a CDATA section in it.
const std::string& follow_reply() {
    static const std::string reply = L("欢迎 ]]> 关注");
    return reply;
}

struct Sent {
    enum Kind { send, disconnect } kind;
    ClientId client;
    std::string bytes;
};

// Sends and closes, in the order they come.
class OrderedLink : public gw::ClientLink {
public:
    void send(ClientId client, std::string bytes) override { events.push_back({Sent::send, client, std::move(bytes)}); }
    void disconnect(ClientId client) override { events.push_back({Sent::disconnect, client, {}}); }
    std::vector<Sent> events;
};

std::vector<std::string>& log_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// The host for the whole run: no plug-ins, the log recorded, and text
// messages answered empty at once instead of on a thread of their own.
gw::test::TestCore& core() {
    static auto* core = new gw::test::TestCore(
        gw::fuzz::scratch_directory(), [](const std::string& text) { log_lines().push_back(text); },
        gw::test::christmas_morning_clock());
    return *core;
}

void set_up() {
    core()->workers.set_limit(0);
    gw::write_setting(*core(), gw::SettingKey::token, kToken);
    gw::write_setting(*core(), gw::SettingKey::follow_reply, follow_reply());
}

// The signature a request must carry, by the rules: the nonce is the digits
// of the first 13 characters after "nonce=", the three texts are sorted and
// joined, and SHA-1 of that is written in lower-case hex.
std::string expected_signature(const std::string& local) {
    const std::string field = text_between(local, "nonce=", " HTTP");
    size_t cut = 0;
    for (int chars = 0; chars < 13 && cut < field.size(); ++chars)
        cut += static_cast<unsigned char>(field[cut]) >= 0x80 ? 2 : 1;
    std::string nonce;
    for (char c : field.substr(0, std::min(cut, field.size())))
        if (c >= '0' && c <= '9') nonce += c;
    std::vector<std::string> parts{nonce, text_between(local, "timestamp=", "&"), kToken};
    gw::sort_texts(parts);
    return gw::Digest::sha1_hex(parts[0] + parts[1] + parts[2]);
}

const std::string kTime = gw::test::kChristmasMorningText;

// "[" + time text + "]\r\n" + message.
std::string message_of(const std::string& line, bool leading_break = false) {
    const std::string front = (leading_break ? "\r\n[" : "[") + kTime + "]\r\n";
    FUZZ_REQUIRE(line.compare(0, front.size(), front) == 0);
    return line.substr(front.size());
}

// The response: the fixed head, the date, a blank line, then the body.
std::string body_of(const std::string& response) {
    const std::string front = kHead + kTime + "\r\n\r\n";
    FUZZ_REQUIRE(response.compare(0, front.size(), front) == 0);
    return response.substr(front.size());
}

// One send to `client`, then its disconnect; the body comes back.
std::string single_answer(const OrderedLink& link, ClientId client) {
    FUZZ_REQUIRE(link.events.size() == 2);
    FUZZ_REQUIRE(link.events[0].kind == Sent::send && link.events[0].client == client);
    FUZZ_REQUIRE(link.events[1].kind == Sent::disconnect && link.events[1].client == client);
    return body_of(link.events[0].bytes);
}

void check_follow_reply(const std::string& body, const std::string& from_user, const std::string& to_user) {
    FUZZ_REQUIRE(gw::fuzz::is_utf8(body));
    // The "]]>" of the reply splits its CDATA section, so the text survives.
    FUZZ_REQUIRE(body == gw::local_to_utf8("<xml>\r\n<ToUserName><![CDATA[" + from_user +
                                           "]]></ToUserName>\r\n<FromUserName><![CDATA[" + to_user +
                                           "]]></FromUserName>\r\n<CreateTime>" +
                                           gw::test::kChristmasMorningCreateTime +
                                           "</CreateTime>\r\n<MsgType><![CDATA[text]]></MsgType>\r\n"
                                           "<Content><![CDATA[" + L("欢迎 ]]") + "]]><![CDATA[" + L("> 关注") +
                                           "]]></Content>\r\n </xml>"));
}

// The pure step: every field stands in the request between its markers;
// the nonce is at most 13 digits.
void check_fields(const std::string& local) {
    const gw::CallbackFields f = gw::cut_callback_fields(local);
    FUZZ_REQUIRE(f.nonce.size() <= 13);
    for (char c : f.nonce) FUZZ_REQUIRE(c >= '0' && c <= '9');
    const struct {
        const std::string& field;
        const char* start;
        const char* end;
    } cuts[] = {
        {f.signature, "signature=", "&"},
        {f.timestamp, "timestamp=", "&"},
        {f.echostr, "echostr=", "&"},
        {f.to_user, "<ToUserName><![CDATA[", "]]></ToUserName>"},
        {f.from_user, "<FromUserName><![CDATA[", "]]></FromUserName>"},
        {f.msg_type, "<MsgType><![CDATA[", "]]></MsgType>"},
        {f.event, "<Event><![CDATA[", "]]></Event>"},
        {f.msg_id, "<MsgId>", "</MsgId>"},
        {f.create_time, "<CreateTime>", "</CreateTime>"},
    };
    for (const auto& cut : cuts)
        if (!cut.field.empty()) FUZZ_REQUIRE(local.find(cut.start + cut.field + cut.end) != std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (set_up(), true);
    (void)ready;
    FuzzedDataProvider input(data, size);
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    const bool sign = mode & 1;
    const ClientId client = 1 + (mode >> 1);
    const std::string rest = input.ConsumeRemainingBytesAsString();

    std::string request = rest;
    if (sign) {
        // The signature's own place holds no marker the other fields look
        // for, so the fields are those of the request with any signature.
        const std::string front = "GET /?signature=";
        const std::string placeholder = front + std::string(40, '0') + "&" + rest;
        request = front + expected_signature(gw::utf8_to_local(placeholder)) + "&" + rest;
    }

    log_lines().clear();
    // Each input is a first arrival: no earlier input counts as its retry.
    core()->record = std::make_shared<gw::MemoryMessageRetries>();
    auto link = std::make_shared<OrderedLink>();
    gw::handle_callback(*core(), link, client, request);

    const std::string local = gw::utf8_to_local(request);
    check_fields(local);
    const std::vector<std::string> log = log_lines();
    FUZZ_REQUIRE(!log.empty());
    FUZZ_REQUIRE(message_of(log[0]) == local + "\r\n\r\n\r\n");

    // A safe-mode request (as far as its first NUL) is opened first, and
    // this target signs none the way it needs (its own target covers
    // that): it gets no answer.
    if (gw::is_encrypted_request(std::string_view(request).substr(0, request.find('\0')))) {
        FUZZ_REQUIRE(link->events.empty());
        return 0;
    }

    const std::string computed = expected_signature(local);
    const bool accepted = text_between(local, "signature=", "&") == computed;
    if (sign) FUZZ_REQUIRE(accepted);
    if (!accepted) {
        // Nothing sent, nothing closed, nothing more logged.
        FUZZ_REQUIRE(link->events.empty());
        FUZZ_REQUIRE(log.size() == 1);
        return 0;
    }

    const std::string body = single_answer(*link, client);
    const std::string to_user = text_between(local, "<ToUserName><![CDATA[", "]]></ToUserName>");
    const std::string from_user = text_between(local, "<FromUserName><![CDATA[", "]]></FromUserName>");
    const std::string msg_type = text_between(local, "<MsgType><![CDATA[", "]]></MsgType>");
    if (msg_type.empty()) {
        FUZZ_REQUIRE(body == text_between(local, "echostr=", "&"));
        FUZZ_REQUIRE(log.size() == 3);
        FUZZ_REQUIRE(message_of(log[1]) == L("收到Token验证") + "\r\n\r\n\r\n");
        FUZZ_REQUIRE(message_of(log[2]) == L("验证成功：") + computed + "\r\n\r\n\r\n");
    } else if (msg_type == "event") {
        FUZZ_REQUIRE(message_of(log[1], true) == L("收到事件-----") + "\r\n\r\n");
        const std::string event = text_between(local, "<Event><![CDATA[", "]]></Event>");
        if (event == "subscribe") {
            check_follow_reply(body, from_user, to_user);
            FUZZ_REQUIRE(log.size() == 4);
            FUZZ_REQUIRE(message_of(log[2]) == L("收到关注事件：") + from_user + "\r\n\r\n");
            FUZZ_REQUIRE(message_of(log[3]) == L("回复关注事件：") + follow_reply() + "\r\n\r\n");
        } else {
            FUZZ_REQUIRE(body.empty());
            FUZZ_REQUIRE(log.size() == (event == "unsubscribe" ? 3u : 2u));
            if (event == "unsubscribe")
                FUZZ_REQUIRE(message_of(log[2]) == L("取消关注事件：") + from_user + "\r\n\r\n");
        }
    } else if (msg_type == "text") {
        // No worker has room here: an empty answer at once, and a line that
        // says whose message was turned away.
        FUZZ_REQUIRE(body.empty());
        FUZZ_REQUIRE(log.size() == 2);
        FUZZ_REQUIRE(message_of(log[1]) == L("拒收文本消息：") + from_user + L("，正在处理的文本消息已达上限0条") +
                                               "\r\n\r\n");
    } else {
        // Every other message gets an empty answer at once.
        FUZZ_REQUIRE(body.empty());
        FUZZ_REQUIRE(log.size() == 1);
    }

    if (msg_type == "text") {
        // The worker itself, with no plug-ins: it logs the Content and
        // closes with an empty answer.
        log_lines().clear();
        OrderedLink worker_link;
        gw::run_text_worker(*core(), worker_link, client, local, to_user, from_user);
        FUZZ_REQUIRE(single_answer(worker_link, client).empty());
        FUZZ_REQUIRE(log_lines().size() == 1);
        FUZZ_REQUIRE(message_of(log_lines()[0]) ==
                     L("收到文本消息：") + text_between(local, "<Content><![CDATA[", "]]></Content>") + "\r\n\r\n");
    }
    return 0;
}
