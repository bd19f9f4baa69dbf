#pragma once
// One call per message and one reply per message. The first arrival of a
// message goes on to the plug-ins; a retry of a message in progress waits
// for the first call's reply, and a retry of an answered one gets the kept
// reply at once. A reply goes on the newest connection while the platform
// still waits on it; after that it goes to the user as a customer-service
// message, and a later retry gets the empty answer.
//
// What to do is decided by pure functions over what the record found
// (`plan_admission`, `plan_reply`); `admit_message` and `deliver_reply`
// only carry their plans out.
#include "callback/message_retries.h"
#include "common/core.h"
#include "callback/safe_mode.h"
#include "server/client_link.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// A message and the connection it came on. Texts are local text.
struct MessageAddress {
    Waiter waiter;      // its arrival time is taken from the record's clock on admission
    std::string key;    // empty: not tracked, the answer goes on this connection alone
    std::string user;   // FromUserName: the addressee of a customer-service message
    std::string label;  // names the message in log lines
};

// The record in use and the courier of late replies are the core's
// (common/core.h); a core without a record tracks nothing.

// The reply types a customer-service message carries.
bool courier_can_carry(std::string_view reply_utf8);
// Whether a reply the platform no longer waits for can go by courier.
bool courier_takes(std::string_view reply_utf8, bool have_courier);

// Sends `body` (plain XML, or empty for the empty answer) on the waiter's
// connection, sealed when the waiter came in safe mode, and closes it.
void answer(const Core& core, const Waiter& waiter, const std::string& body);

// What becomes of an arrival.
struct AdmissionPlan {
    enum class Line { none, waits, kept, delivered };
    bool go_on = false;               // the first arrival: on to the plug-ins
    bool drop_superseded = false;     // close the connection the platform gave up on
    std::optional<std::string> body;  // answer the arrival with this at once
    Line line = Line::none;           // "收到重发消息：" + label + ...
};
AdmissionPlan plan_admission(const Arrival& arrival);

// What becomes of a finished reply.
struct ReplyPlan {
    enum class Connection { send_reply, send_empty, disconnect };
    enum class Line { none, late, no_courier, cannot_carry };
    Connection connection = Connection::send_empty;  // for the waiter handed back, if any
    bool by_courier = false;                         // the reply goes as a customer-service message
    Line line = Line::none;
};
ReplyPlan plan_reply(FinishOutcome outcome, std::string_view body_utf8, bool have_courier);

// The message arrived on its connection. True for its first arrival: go on
// and answer with `deliver_reply`. False for a retry: it is logged here and
// answered, or left waiting for the first call's reply.
bool admit_message(const Core& core, const MessageAddress& address);

// The answer to the message: `body` as it goes on the wire, empty for the
// empty answer. The first answer counts; a later one for the same message
// (a second plug-in's reply) changes nothing.
void deliver_reply(const Core& core, const MessageAddress& address, const std::string& body);

} // namespace gw
