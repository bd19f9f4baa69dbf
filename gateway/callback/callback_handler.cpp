#include "callback/callback_handler.h"

#include "crypto/digest.h"
#include "callback/message_replies.h"
#include "callback/responses.h"
#include "common/settings.h"
#include "common/text_routines.h"
#include "callback/text_worker.h"

#include <utility>

namespace gw {
namespace {

// The log texts, converted once to local text.
struct Texts {
    std::string verification = utf8_to_local("收到Token验证");
    std::string verified = utf8_to_local("验证成功：");
    std::string event = utf8_to_local("收到事件-----");
    std::string followed = utf8_to_local("收到关注事件：");
    std::string follow_reply = utf8_to_local("回复关注事件：");
    std::string unfollowed = utf8_to_local("取消关注事件：");
    std::string received = utf8_to_local("收到");
    std::string event_of = utf8_to_local("事件：");
    std::string message_of = utf8_to_local("消息：");
    std::string event_key = utf8_to_local("，EventKey：");
    std::string missing_key = utf8_to_local("未设置EncodingAESKey，无法解密安全模式消息");
    std::string unusable_key = utf8_to_local("EncodingAESKey不是43个字符的有效密钥，无法解密安全模式消息");
    std::string undecryptable = utf8_to_local("安全模式消息无法解密");
    std::string foreign_app_id = utf8_to_local("安全模式消息的appID与配置不符：");
    std::string comma = utf8_to_local("，");
};

const Texts& texts() {
    // Never destroyed: a worker may still log while the program ends.
    static const Texts* t = new Texts;
    return *t;
}

// The first 13 characters of local text, then only their digits.
std::string nonce_digits(const std::string& nonce) {
    size_t cut = 0;
    for (int chars = 0; chars < 13 && cut < nonce.size(); ++chars)
        cut += static_cast<unsigned char>(nonce[cut]) >= 0x80 ? 2 : 1;
    return digits_only(std::string_view(nonce).substr(0, std::min(cut, nonce.size())));
}

CallbackDecision respond(CallbackDecision decision, std::string body, std::vector<std::string> log_after = {}) {
    decision.action = CallbackDecision::Action::respond;
    decision.body = std::move(body);
    decision.log_after = std::move(log_after);
    return decision;
}

// The line after the request's own for a safe-mode request that is not
// opened; a wrong msg_signature gets none, as a wrong signature does.
std::string refusal_line(const UnwrappedRequest& unwrapped) {
    const Texts& t = texts();
    switch (unwrapped.refusal) {
    case SafeModeRefusal::missing_key: return t.missing_key;
    case SafeModeRefusal::unusable_key: return t.unusable_key;
    case SafeModeRefusal::undecryptable: return t.undecryptable;
    case SafeModeRefusal::foreign_app_id: return t.foreign_app_id + utf8_to_local(unwrapped.app_id);
    case SafeModeRefusal::none:
    case SafeModeRefusal::bad_signature: break;
    }
    return {};
}

// The message XML: the request's body, UTF-8 as the platform sent it.
std::string message_xml(const std::string& bytes) {
    const size_t head_end = bytes.find("\r\n\r\n");
    return head_end == std::string::npos ? std::string() : bytes.substr(head_end + 4);
}

// Any message but text, and any event but a follow or an unfollow, goes to
// the plug-ins that take whole messages.
CallbackDecision hand_whole_message(CallbackDecision decision, std::string request, CallbackFields fields,
                                    const std::string& bytes) {
    decision.action = CallbackDecision::Action::hand_to_worker;
    decision.message.request_text = std::move(request);
    decision.message.to_user = std::move(fields.to_user);
    decision.message.from_user = std::move(fields.from_user);
    decision.message.whole = {message_xml(bytes), false, decision.kind};
    return decision;
}

// A decision answered at once: admitted, logged, answered.
void answer_at_once(const Core& core, const CallbackDecision& decision, const MessageAddress& address) {
    if (!admit_message(core, address)) return;  // a retry: logged and answered there
    for (const std::string& line : decision.log_before) core.append_log(line);
    if (core.metrics)
        core.metrics->callback(decision.kind, decision.body.empty() ? CallbackOutcome::empty_answer
                                                                    : CallbackOutcome::answered);
    deliver_reply(core, address, decision.body);
    for (const std::string& line : decision.log_after) core.append_log(line);
}

// The fields in groups, so that a request is searched only for what its
// decision reads: a field that is missing costs a search of the whole
// request. Each is cut as cut_callback_fields cuts it.
enum class FieldGroup { signed_type, verification, message, event };

void cut_fields(std::string_view request, FieldGroup group, CallbackFields& fields) {
    switch (group) {
    case FieldGroup::signed_type:
        fields.signature = text_between(request, "signature=", "&");
        fields.timestamp = text_between(request, "timestamp=", "&");
        fields.nonce = nonce_digits(text_between(request, "nonce=", " HTTP"));
        fields.msg_type = text_between(request, "<MsgType><![CDATA[", "]]></MsgType>");
        return;
    case FieldGroup::verification:
        fields.echostr = text_between(request, "echostr=", "&");
        return;
    case FieldGroup::message:
        fields.to_user = text_between(request, "<ToUserName><![CDATA[", "]]></ToUserName>");
        fields.from_user = text_between(request, "<FromUserName><![CDATA[", "]]></FromUserName>");
        fields.msg_id = text_between(request, "<MsgId>", "</MsgId>");
        return;
    case FieldGroup::event:
        fields.event = text_between(request, "<Event><![CDATA[", "]]></Event>");
        fields.create_time = text_between(request, "<CreateTime>", "</CreateTime>");
        fields.event_key = text_between(request, "<EventKey><![CDATA[", "]]></EventKey>");
        return;
    }
}

} // namespace

CallbackFields cut_callback_fields(std::string_view request) {
    CallbackFields fields;
    cut_fields(request, FieldGroup::signed_type, fields);
    cut_fields(request, FieldGroup::verification, fields);
    cut_fields(request, FieldGroup::message, fields);
    cut_fields(request, FieldGroup::event, fields);
    return fields;
}

std::string message_key(const CallbackFields& fields) {
    if (fields.msg_type == "event") {
        if (fields.from_user.empty() || fields.create_time.empty()) return {};
        // The event's name too: a user's follow and menu click may share
        // their second, and a retry repeats the name anyway.
        return "event:" + fields.from_user + ":" + fields.create_time + ":" + fields.event;
    }
    if (fields.msg_id.empty()) return {};
    // MsgId is not unique across users: two users' messages may share one.
    return "msg:" + fields.from_user + ":" + fields.msg_id;
}

CallbackDecision decide_callback(const Core& core, const std::string& bytes) {
    const Texts& t = texts();
    std::string request = utf8_to_local(bytes);
    CallbackDecision decision;
    decision.log_request = core.log_entry(request, kRequestEntryEnd);
    CallbackFields fields;
    cut_fields(request, FieldGroup::signed_type, fields);
    decision.kind = callback_kind(fields.msg_type);

    const std::string token = read_setting(core, SettingKey::token);
    // Without a Token anyone can compute the signature: nothing is verified.
    if (token.empty()) return decision;
    std::vector<std::string> parts{fields.nonce, fields.timestamp, token};
    sort_texts(parts);
    const std::string computed = Digest::sha1_hex(parts[0] + parts[1] + parts[2]);
    if (!equal_in_constant_time(computed, fields.signature)) return decision;

    std::vector<std::string>& log = decision.log_before;
    if (fields.msg_type.empty()) {
        cut_fields(request, FieldGroup::verification, fields);
        log.push_back(core.log_entry(t.verification, kRequestEntryEnd));
        return respond(std::move(decision), fields.echostr,
                       {core.log_entry(t.verified + computed, kRequestEntryEnd)});
    }
    cut_fields(request, FieldGroup::message, fields);
    if (fields.msg_type == "event") cut_fields(request, FieldGroup::event, fields);
    decision.key = message_key(fields);
    decision.user = fields.from_user;
    if (fields.msg_type == "text") {
        decision.action = CallbackDecision::Action::hand_to_worker;
        decision.label = fields.from_user + t.comma + "MsgId " + fields.msg_id;
        decision.message.request_text = std::move(request);
        decision.message.to_user = std::move(fields.to_user);
        decision.message.from_user = std::move(fields.from_user);
        decision.message.whole.xml = message_xml(bytes);
        return decision;
    }
    if (fields.msg_type == "event") {
        decision.label = fields.from_user + t.comma + "CreateTime " + fields.create_time;
        // The event's own lines repeat the time of its first line.
        const std::string now = core.time_text();
        log.push_back("\r\n" + log_entry_at(now, t.event));
        if (fields.event == "subscribe") {
            log.push_back(log_entry_at(now, t.followed + fields.from_user));
            const std::string reply = read_setting(core, SettingKey::follow_reply);
            std::string body = build_text_reply(core, reply, fields.from_user, fields.to_user);
            return respond(std::move(decision), std::move(body),
                           {core.log_entry(t.follow_reply + reply)});
        }
        std::vector<std::string> after;
        if (fields.event == "unsubscribe")
            after.push_back(log_entry_at(now, t.unfollowed + fields.from_user));
        else if (!core.plugins().empty()) {
            std::string line = t.received + fields.event + t.event_of + fields.from_user;
            if (!fields.event_key.empty()) line += t.event_key + fields.event_key;
            log.push_back(log_entry_at(now, line));
            return hand_whole_message(std::move(decision), std::move(request), std::move(fields), bytes);
        }
        return respond(std::move(decision), std::string(), std::move(after));
    }
    if (!core.plugins().empty()) {
        decision.label = fields.from_user + t.comma + "MsgId " + fields.msg_id;
        log.push_back(core.log_entry(t.received + fields.msg_type + t.message_of + fields.from_user));
        return hand_whole_message(std::move(decision), std::move(request), std::move(fields), bytes);
    }
    // Image, voice, location, link and the like, with no plug-in to take
    // them: without an answer the platform retries and then tells the user
    // the account cannot serve. Each is answered at once, so its retries
    // need no folding.
    decision.key.clear();
    return respond(std::move(decision), std::string());
}

void carry_out(const Core& core, CallbackDecision decision, const std::shared_ptr<ClientLink>& link, ClientId client) {
    core.append_log(decision.log_request);
    if (decision.action == CallbackDecision::Action::no_answer) {
        if (core.metrics) core.metrics->callback(decision.kind, CallbackOutcome::refused_signature);
        for (const std::string& line : decision.log_before) core.append_log(line);
        return;
    }
    MessageAddress address{Waiter{link, client}, std::move(decision.key), std::move(decision.user),
                           std::move(decision.label)};
    // A response body is sealed already; the worker's replies are sealed as they go.
    if (decision.action == CallbackDecision::Action::hand_to_worker) address.waiter.seal = decision.message.reply_seal;
    // A record shared through Redis is asked on a worker thread: this
    // thread answers every other connection meanwhile.
    const bool admit_elsewhere = !address.key.empty() && core.record && core.record->waits_on_network();
    if (decision.action == CallbackDecision::Action::hand_to_worker) {
        if (admit_elsewhere) {
            start_admitting_text_worker(core, std::move(address), std::move(decision.log_before),
                                        std::move(decision.message.request_text), std::move(decision.message.to_user),
                                        std::move(decision.message.from_user), std::move(decision.message.whole));
            return;
        }
        if (!admit_message(core, address)) return;  // a retry: logged and answered there
        for (const std::string& line : decision.log_before) core.append_log(line);
        start_text_worker(core, std::move(address), std::move(decision.message.request_text),
                          std::move(decision.message.to_user), std::move(decision.message.from_user),
                          std::move(decision.message.whole));
        return;
    }
    if (admit_elsewhere) {
        auto job = std::make_shared<std::pair<CallbackDecision, MessageAddress>>(std::move(decision), std::move(address));
        if (run_brief_task(core, [kept = core.shared_from_this(), job] { answer_at_once(*kept, job->first, job->second); }))
            return;
        // No thread or no place to be had: answered here, outside the record.
        job->second.key.clear();
        answer_at_once(core, job->first, job->second);
        return;
    }
    answer_at_once(core, decision, address);
}

CallbackDecision decide_request(const Core& core, const std::string& bytes) {
    UnwrappedRequest unwrapped = unwrap_request(core, bytes);
    if (unwrapped.refusal != SafeModeRefusal::none) {
        CallbackDecision decision;
        decision.log_request = core.log_entry(utf8_to_local(unwrapped.bytes), kRequestEntryEnd);
        const std::string line = refusal_line(unwrapped);
        if (!line.empty()) decision.log_before.push_back(core.log_entry(line));
        return decision;
    }
    CallbackDecision decision = decide_callback(core, unwrapped.bytes);
    if (unwrapped.seal) {
        seal_decision(core, decision, *unwrapped.seal);
        // The platform retries a message in the form it sent it; a kept
        // answer of one form never goes to a request of the other.
        if (!decision.key.empty()) decision.key += ":aes";
    }
    return decision;
}

void seal_decision(const Core& core, CallbackDecision& decision, const ReplySeal& seal) {
    switch (decision.action) {
    case CallbackDecision::Action::no_answer:
        return;
    case CallbackDecision::Action::respond:
        decision.body = seal_reply(core, seal, decision.body);
        return;
    case CallbackDecision::Action::hand_to_worker:
        decision.message.reply_seal = seal;
        return;
    }
}

void handle_callback(const Core& core, const std::shared_ptr<ClientLink>& link, ClientId client,
                     const std::string& bytes) {
    carry_out(core, decide_request(core, bytes), link, client);
}

} // namespace gw
