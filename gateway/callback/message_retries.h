#pragma once
// What the gateway remembers of the messages it answers. The platform waits
// 5 s for an answer, then drops the connection and sends the same message
// again; with this record a message reaches the plug-ins once and its
// reply reaches the user once. Everything is keyed by the message key: the
// MsgId of a message, FromUserName and CreateTime of an event.
//
// A message is in progress from its first arrival until its reply is
// ready, then finished (its reply kept for a retry) or delivered (the reply
// went by another way; a retry gets the empty answer). The store keeps the
// newest connection of a message in progress, since the platform keeps
// only that one open.
#include "callback/safe_mode.h"
#include "server/client_link.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace gw {

using SteadyTime = std::chrono::steady_clock::time_point;

// A connection on which the platform waits for the answer to a message.
struct Waiter {
    std::shared_ptr<ClientLink> link;
    ClientId client = 0;
    SteadyTime arrived;
    int attempt = 1;  // 1: the first try, 2: the first retry, ...
    std::optional<ReplySeal> seal = std::nullopt;  // safe mode: a reply goes on it sealed
};

enum class MessageState { fresh, in_progress, finished, delivered };

struct Arrival {
    MessageState state = MessageState::fresh;  // as it was before this arrival
    std::string reply;                         // finished: the reply kept for it
    int attempt = 1;                           // which try this arrival is
    std::optional<Waiter> superseded;          // in_progress: the connection this one replaces
};

struct Completion {
    std::optional<Waiter> waiter;  // the newest connection of the message, if any
    bool reply_on_waiter = false;  // the reply goes on that connection
    // The message had its reply before: nothing changed. A shared record
    // may still hand back a connection here, for the empty answer.
    bool already_answered = false;
    // The newest connection is on another gateway sharing the record,
    // which sends the reply there; `waiter`, if any, is an older one here.
    bool answered_elsewhere = false;
};

class MessageRetries {
public:
    virtual ~MessageRetries() = default;

    // The message arrived on `waiter` (its `arrived` is now). Fresh: it is
    // now in progress, with `waiter` as its connection. In progress:
    // `waiter` becomes its connection, with the attempt counted. Finished
    // or delivered: nothing changes.
    virtual Arrival arrive(const std::string& key, Waiter waiter) = 0;

    // The reply is ready. Takes the message's connection. When `still_open`
    // says the platform still waits on it, the reply is kept as finished
    // and goes on it; otherwise the reply is kept as delivered when
    // `deliverable_elsewhere`, and as finished when not.
    virtual Completion finish(const std::string& key, const std::string& reply, SteadyTime now,
                              const std::function<bool(const Waiter&)>& still_open,
                              bool deliverable_elsewhere) = 0;
};

} // namespace gw
