/*
 * Carries out the retry handling of a message. `admit_message` registers an arrival with the
 * core's record and acts on `plan_admission`. `deliver_reply` finishes the message in the record
 * and acts on `plan_reply`. The planning functions only map what the record found to a connection
 * action, a log line and whether the courier sends. The carrying functions answer or close
 * connections, log, and call the courier.
 */
#include "callback/message_replies.h"

#include "callback/reply_xml.h"
#include "callback/responses.h"
#include "common/text_routines.h"

namespace gw {
namespace {

// The log texts are converted to local text once, on first use, and then shared.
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

} // namespace

bool courier_can_carry(std::string_view reply_utf8) {
    // Only the text and news reply types count as carriable.
    const std::string type = reply_type(reply_utf8);
    return type == "text" || type == "news";
}

bool courier_takes(std::string_view reply_utf8, bool have_courier) {
    // An empty reply never goes by courier.
    return !reply_utf8.empty() && have_courier && courier_can_carry(reply_utf8);
}

void answer(const Core& core, const Waiter& waiter, const std::string& body) {
    // Without a link nothing is sent.
    if (!waiter.link) return;
    send_response_and_close(core, *waiter.link, waiter.client,
                            waiter.seal ? seal_reply(core, *waiter.seal, body) : body);
}

AdmissionPlan plan_admission(const Arrival& arrival) {
    AdmissionPlan plan;
    switch (arrival.state) {
    case MessageState::fresh:
        plan.go_on = true;
        break;
    case MessageState::in_progress:
        // The platform has given up on the older connection.
        plan.drop_superseded = arrival.superseded.has_value();
        plan.line = AdmissionPlan::Line::waits;
        break;
    case MessageState::finished:
        plan.body = arrival.reply;
        plan.line = AdmissionPlan::Line::kept;
        break;
    case MessageState::delivered:
        // An empty body, rather than none, makes the retry's connection get the empty answer now.
        plan.body = std::string();
        plan.line = AdmissionPlan::Line::delivered;
        break;
    }
    return plan;
}

ReplyPlan plan_reply(FinishOutcome outcome, std::string_view body_utf8, bool have_courier) {
    using Connection = ReplyPlan::Connection;
    using Line = ReplyPlan::Line;
    switch (outcome) {
    case FinishOutcome::reply_on_newest:
    case FinishOutcome::not_tracked:
        // An untracked message has one connection, and it takes the reply.
        return {Connection::send_reply, false, Line::none};
    case FinishOutcome::already_answered:
        // Only a shared record has a connection left here then.
        return {Connection::send_empty, false, Line::none};
    case FinishOutcome::answered_elsewhere:
        // The platform has given up on this one.
        return {Connection::disconnect, false, Line::none};
    case FinishOutcome::platform_gave_up:
        break;
    }
    // The platform no longer waits on that connection; it gets the empty
    // answer so that it does not stay open.
    ReplyPlan plan{Connection::send_empty, false, Line::none};
    // With an empty reply there is nothing to send late and nothing to log.
    if (body_utf8.empty()) return plan;
    if (courier_takes(body_utf8, have_courier)) {
        plan.by_courier = true;
        plan.line = Line::late;
    } else {
        // A reply of another type, such as image, logs cannot_carry when a courier exists and
        // no_courier when none does.
        plan.line = have_courier ? Line::cannot_carry : Line::no_courier;
    }
    return plan;
}

bool admit_message(const Core& core, const MessageAddress& address) {
    // With no key or no record, every arrival counts as the first.
    if (address.key.empty() || !core.record) return true;
    MessageRetries* record = core.record.get();
    Waiter waiter = address.waiter;
    // The arrival time is read from the record's clock, so `platform_still_waits` compares two
    // times taken from the same clock.
    waiter.arrived = record->now();
    waiter.attempt = 1;
    Arrival arrival = record->arrive(address.key, std::move(waiter));
    const AdmissionPlan plan = plan_admission(arrival);
    if (plan.go_on) return true;

    const Texts& t = texts();
    if (plan.drop_superseded && arrival.superseded->link)
        arrival.superseded->link->disconnect(arrival.superseded->client);
    switch (plan.line) {
    case AdmissionPlan::Line::none:
        break;
    case AdmissionPlan::Line::waits:
        core.log_event(t.retry + address.label + t.waits);
        break;
    case AdmissionPlan::Line::kept:
        core.log_event(t.retry + address.label + t.kept);
        break;
    case AdmissionPlan::Line::delivered:
        core.log_event(t.retry + address.label + t.delivered);
        break;
    }
    // Only finished and delivered retries carry a body. A retry of a message in progress gets no
    // answer here; its connection waits in the record.
    if (plan.body) answer(core, address.waiter, *plan.body);
    return false;
}

void deliver_reply(const Core& core, const MessageAddress& address, const std::string& body) {
    // Once the host has gone nothing more goes out by courier.
    const bool have_courier = core.courier && !core.ended();
    // An untracked message keeps its own waiter and the not_tracked outcome.
    Completion done{FinishOutcome::not_tracked, address.waiter};
    if (!address.key.empty() && core.record) {
        MessageRetries& record = *core.record;
        // The record stores the message as delivered only when `courier_takes` holds, which is the
        // same test `plan_reply` uses to send by courier.
        done = record.finish(address.key, body, record.now(), courier_takes(body, have_courier));
    }
    const ReplyPlan plan = plan_reply(done.outcome, body, have_courier);

    // With no waiter handed back, no connection is touched, but the reply may still go by courier.
    if (done.waiter) {
        switch (plan.connection) {
        case ReplyPlan::Connection::send_reply:
            answer(core, *done.waiter, body);
            break;
        case ReplyPlan::Connection::send_empty:
            answer(core, *done.waiter, std::string());
            break;
        case ReplyPlan::Connection::disconnect:
            if (done.waiter->link) done.waiter->link->disconnect(done.waiter->client);
            break;
        }
    }
    const Texts& t = texts();
    switch (plan.line) {
    case ReplyPlan::Line::none:
        break;
    case ReplyPlan::Line::late:
        core.log_event(t.late + address.label);
        break;
    case ReplyPlan::Line::no_courier:
        core.log_event(t.undeliverable + address.label + t.no_courier);
        break;
    case ReplyPlan::Line::cannot_carry:
        core.log_event(t.undeliverable + address.label + t.of_type + utf8_to_local(reply_type(body)));
        break;
    }
    // The courier sends only after the connection has been handled and the line logged.
    if (plan.by_courier) core.courier(address.user, body);
}

} // namespace gw
