#include "callback/message_replies.h"

#include "common/log_entry.h"

#include "callback/memory_message_retries.h"
#include "callback/reply_xml.h"
#include "callback/responses.h"
#include "common/text_routines.h"
#include "common/time_texts.h"
#include "system/hook.h"
#include "common/log_sink.h"

#include <atomic>

namespace gw {
namespace {

struct Texts {
    std::string retry = utf8_to_local("收到重发消息：");
    std::string waits = utf8_to_local("，首次处理尚未完成，等待其回复");
    std::string kept = utf8_to_local("，以保存的回复作答");
    std::string delivered = utf8_to_local("，回复已由客服消息发出，回复空串");
    std::string late = utf8_to_local("平台已不再等待回复，改由客服消息发出：");
    std::string undeliverable = utf8_to_local("回复无法由客服消息发出：");
    std::string of_type = utf8_to_local("，回复类型");
    std::string no_courier = utf8_to_local("，没有客服消息通道");
};

const Texts& texts() {
    // Never destroyed: a worker may still log while the program ends.
    static const Texts* t = new Texts;
    return *t;
}

// Read for every message: an atomic pointer rather than a lock that all
// messages would pass through.
std::atomic<std::shared_ptr<MessageRetries>>& record() {
    static auto* r = new std::atomic<std::shared_ptr<MessageRetries>>(std::make_shared<MemoryMessageRetries>());
    return *r;
}

Hook<ReplyCourier>& courier() {
    static Hook<ReplyCourier>* hook = new Hook<ReplyCourier>;
    return *hook;
}

// A reply kept or made in plain XML goes on a connection in the form the
// request came in.
void answer_on(ClientLink& link, ClientId client, const std::string& body, const MessageAddress& address) {
    send_response_and_close(link, client, address.seal ? seal_reply(*address.seal, body) : body);
}

} // namespace

void set_message_retries(std::shared_ptr<MessageRetries> retries) {
    if (!retries) retries = std::make_shared<MemoryMessageRetries>();
    record().store(std::move(retries));
}

std::shared_ptr<MessageRetries> message_retries() {
    return record().load();
}

void set_reply_courier(ReplyCourier function) {
    courier().set(std::move(function));
}

bool courier_can_carry(std::string_view reply_utf8) {
    const std::string type = reply_type(reply_utf8);
    return type == "text" || type == "news";
}

bool platform_still_waits(const Waiter& waiter, SteadyTime now) {
    const auto trusted = waiter.attempt > 1 ? kPlatformWait - kRetryMargin : kPlatformWait;
    return now - waiter.arrived < trusted;
}

void answer_waiter(const Waiter& waiter, const std::string& body) {
    if (!waiter.link) return;
    send_response_and_close(*waiter.link, waiter.client, waiter.seal ? seal_reply(*waiter.seal, body) : body);
}

bool admit_message(const MessageAddress& address) {
    if (address.key.empty()) return true;
    const Texts& t = texts();
    Arrival arrival = message_retries()->arrive(
        address.key, Waiter{address.link, address.client, std::chrono::steady_clock::now(), 1, address.seal});
    switch (arrival.state) {
    case MessageState::fresh:
        return true;
    case MessageState::in_progress:
        // The platform has given up on the older connection.
        if (arrival.superseded && arrival.superseded->link)
            arrival.superseded->link->disconnect(arrival.superseded->client);
        log_event(t.retry + address.label + t.waits);
        return false;
    case MessageState::finished:
        log_event(t.retry + address.label + t.kept);
        answer_on(*address.link, address.client, arrival.reply, address);
        return false;
    case MessageState::delivered:
        log_event(t.retry + address.label + t.delivered);
        send_response_and_close(*address.link, address.client, std::string());
        return false;
    }
    return false;
}

void deliver_reply(const MessageAddress& address, const std::string& body) {
    if (address.key.empty()) {
        answer_on(*address.link, address.client, body, address);
        return;
    }
    const Texts& t = texts();
    const auto send_by_courier = courier().get();
    const bool carried = !body.empty() && send_by_courier && courier_can_carry(body);
    const SteadyTime now = std::chrono::steady_clock::now();
    Completion done = message_retries()->finish(
        address.key, body, now, [now](const Waiter& w) { return platform_still_waits(w, now); }, carried);
    if (done.already_answered) {
        // Only a shared record has a connection left here then.
        if (done.waiter && done.waiter->link) send_response_and_close(*done.waiter->link, done.waiter->client, {});
        return;
    }
    if (done.answered_elsewhere) {
        // The platform has given up on this one.
        if (done.waiter && done.waiter->link) done.waiter->link->disconnect(done.waiter->client);
        return;
    }
    if (done.reply_on_waiter) {
        answer_on(*done.waiter->link, done.waiter->client, body, address);
        return;
    }
    // The platform no longer waits on that connection; it gets the empty
    // answer so that it does not stay open.
    if (done.waiter && done.waiter->link) send_response_and_close(*done.waiter->link, done.waiter->client, {});
    if (body.empty()) return;
    if (carried) {
        log_event(t.late + address.label);
        (*send_by_courier)(address.user, body);
    } else if (!send_by_courier) {
        log_event(t.undeliverable + address.label + t.no_courier);
    } else {
        log_event(t.undeliverable + address.label + t.of_type + utf8_to_local(reply_type(body)));
    }
}

} // namespace gw
