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

// Where a record reads the steady time; empty: std::chrono::steady_clock.
// Tests set it instead of letting time pass.
using SteadyClock = std::function<SteadyTime()>;

// A connection on which the platform waits for the answer to a message.
struct Waiter {
    std::shared_ptr<ClientLink> link;
    ClientId client = 0;
    SteadyTime arrived{};
    int attempt = 1;  // 1: the first try, 2: the first retry, ...
    std::optional<ReplySeal> seal = std::nullopt;  // safe mode: a reply goes on it sealed
};

// The platform drops a connection it has waited on for 5 s. A retry's
// connection is trusted a little less long: no retry follows the last one,
// so a reply sent to it as it is dropped would be lost. Every record
// decides by these two, the shared one inside Redis.
inline constexpr std::chrono::milliseconds kPlatformWait{5000};
inline constexpr std::chrono::milliseconds kRetryMargin{500};

inline bool platform_still_waits(const Waiter& waiter, SteadyTime now) {
    const auto trusted = waiter.attempt > 1 ? kPlatformWait - kRetryMargin : kPlatformWait;
    return now - waiter.arrived < trusted;
}

enum class MessageState { fresh, in_progress, finished, delivered };

struct Arrival {
    MessageState state = MessageState::fresh;  // as it was before this arrival
    std::string reply;                         // finished: the reply kept for it
    int attempt = 1;                           // which try this arrival is
    std::optional<Waiter> superseded;          // in_progress: the connection this one replaces
};

// What `finish` found.
enum class FinishOutcome {
    // The platform waits on the newest connection, which is here: the
    // reply goes on it (and is kept for a retry).
    reply_on_newest,
    // The message had its answer before: nothing changed. A shared record
    // may still hand back a connection here, for the empty answer.
    already_answered,
    // The newest connection is on another gateway sharing the record, which
    // sends the reply there; the waiter, if any, is an older one here that
    // the platform has dropped.
    answered_elsewhere,
    // No connection waits any more; the waiter, if any, is one the platform
    // gave up on. The reply was kept as delivered when it could go another
    // way, as finished when not.
    platform_gave_up,
    // No record was asked: the message has no key, and its one connection
    // takes the reply. Records never return it.
    not_tracked,
};

struct Completion {
    FinishOutcome outcome = FinishOutcome::already_answered;
    std::optional<Waiter> waiter;  // the connection of the message here, if any
};

class MessageRetries {
public:
    explicit MessageRetries(SteadyClock clock = {}) : clock_(std::move(clock)) {}
    virtual ~MessageRetries() = default;

    // The steady time by the record's clock: what `arrived` and `now` are
    // read from.
    SteadyTime now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

    // The message arrived on `waiter` (its `arrived` is now). Fresh: it is
    // now in progress, with `waiter` as its connection. In progress:
    // `waiter` becomes its connection, with the attempt counted. Finished
    // or delivered: nothing changes.
    virtual Arrival arrive(const std::string& key, Waiter waiter) = 0;

    // The reply is ready. Takes the message's connection. While the
    // platform still waits on it (`platform_still_waits`), the reply is kept
    // as finished and goes on it; otherwise the reply is kept as delivered
    // when `deliverable_elsewhere`, and as finished when not.
    virtual Completion finish(const std::string& key, const std::string& reply, SteadyTime now,
                              bool deliverable_elsewhere) = 0;

    // True when `arrive` and `finish` may wait on the network (a shared
    // record): the callback server's thread then leaves them to a worker.
    virtual bool waits_on_network() const { return false; }

private:
    SteadyClock clock_;
};

} // namespace gw
