#pragma once
// One call per message and one reply per message. The first arrival of a
// message goes on to the plug-ins; a retry of a message in progress waits
// for the first call's reply, and a retry of an answered one gets the kept
// reply at once. A reply goes on the newest connection while the platform
// still waits on it; after that it goes to the user as a customer-service
// message, and a later retry gets the empty answer.
#include "callback/message_retries.h"
#include "callback/safe_mode.h"
#include "server/client_link.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

// Where the answer to one message goes. Texts are local text.
struct MessageAddress {
    std::shared_ptr<ClientLink> link;
    ClientId client = 0;
    std::string key;    // empty: not tracked, the answer goes on this connection alone
    std::string user;   // FromUserName: the addressee of a customer-service message
    std::string label;  // names the message in log lines
    std::optional<ReplySeal> seal = std::nullopt;  // safe mode: a reply goes on a connection sealed
};

// The record in use. Null installs a new in-memory record. Any thread.
void set_message_retries(std::shared_ptr<MessageRetries> retries);
std::shared_ptr<MessageRetries> message_retries();

// Hands a reply (UTF-8 XML, a text or news reply) to the user through the
// platform's customer-service message API; returns at once. Empty: there
// is no such way, and a late reply stays kept for a retry.
using ReplyCourier = std::function<void(const std::string& user, const std::string& reply_utf8)>;
void set_reply_courier(ReplyCourier courier);

// The reply types a customer-service message carries.
bool courier_can_carry(std::string_view reply_utf8);

// The platform drops a connection it has waited on for 5 s. A retry's
// connection is trusted a little less long: no retry follows the last one,
// so a reply sent to it as it is dropped would be lost.
inline constexpr std::chrono::milliseconds kPlatformWait{5000};
inline constexpr std::chrono::milliseconds kRetryMargin{500};
bool platform_still_waits(const Waiter& waiter, SteadyTime now);

// Sends `body` (plain XML, or empty for the empty answer) on the waiter's
// connection, sealed when the waiter came in safe mode, and closes it.
void answer_waiter(const Waiter& waiter, const std::string& body);

// The message arrived on its connection. True for its first arrival: go on
// and answer with `deliver_reply`. False for a retry: it is logged here and
// answered, or left waiting for the first call's reply.
bool admit_message(const MessageAddress& address);

// The answer to the message: `body` as it goes on the wire, empty for the
// empty answer. The first answer counts; a later one for the same message
// (a second plug-in's reply) changes nothing.
void deliver_reply(const MessageAddress& address, const std::string& body);

} // namespace gw
