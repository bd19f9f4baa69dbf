#pragma once
// The callback port's connections without their sockets: who may enter and
// who makes room, what each has received and handed over, what is still to
// be written, and when each must be gone. The port moves the bytes and does
// what the table answers; times come in as arguments, so the table needs no
// clock.
#include "server/client_link.h"
#include "server/http_framing.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw {

// How many connections may be open: the wanted number, without the handles
// kept free for what a request needs besides its socket; a handle limit
// below twice the reserve still gives half of it to connections. Never 0.
std::size_t connection_cap(std::size_t max_connections, std::size_t handle_limit, std::size_t reserved_handles);

// What the acceptor does once one accept has finished. A failure that takes
// in no peer never leads to another accept at once, or a lasting failure
// would spin.
enum class AcceptOutcome {
    accepted,              // a peer came in
    room_made,             // at the handle limit, the spare handle let a peer in (or its accept failed)
    nobody_waiting,        // at the handle limit, the spare handle showed that nobody is waiting
    failed,                // anything else, or the handle limit without a spare
};
enum class NextAccept { at_once, when_readable, after_pause };
NextAccept next_accept(AcceptOutcome outcome);

class ConnectionTable {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Limits {
        std::size_t cap = 1;                     // connections open at once
        std::chrono::milliseconds lifetime{30000};  // from arrival to the end of the exchange
        FramingLimits framing;
        std::size_t max_buffered = 64 * 1024 * 1024;  // requests not yet whole, all together
    };

    ConnectionTable() = default;
    explicit ConnectionTable(const Limits& limits);

    // --- admission ----------------------------------------------------------

    struct Admission {
        bool enter = true;              // the newcomer may come in
        std::optional<ClientId> evict;  // once this one is closed
    };
    Admission admission() const;

    // The connection that makes room: the oldest that has not handed over a
    // whole request (nor been told to close), else the oldest of all.
    std::optional<ClientId> eviction_victim() const;

    // A new connection arriving at `now`; ids rise with arrival.
    ClientId add(TimePoint now);

    // Forgets the connection; false when it was not there.
    bool remove(ClientId id);

    // --- reading ------------------------------------------------------------

    struct Arrival {
        enum class Step {
            read_on,  // wait for more (bytes after the one request are dropped)
            close,    // too large, over the shared bound, or unknown
            deliver,  // `request` is whole: hand it over, this once
        } step = Step::read_on;
        std::string request;
    };
    Arrival received(ClientId id, std::string_view bytes);

    // The peer has shut its sending side: true when the connection is to be
    // closed now (a request not yet whole never will be).
    bool close_at_peer_end(ClientId id) const;

    // Still reading: known and not told to close.
    bool reading(ClientId id) const;

    // --- writing and closing ------------------------------------------------

    enum class Queued { ignored, start_writing, behind_earlier };
    // Bytes to send; `start_writing` when nothing was waiting to be written.
    Queued queue_output(ClientId id, std::string_view bytes);

    // What is still to be written (empty for an unknown id).
    std::string_view output(ClientId id) const;

    enum class Written { more, all, all_then_close };
    // `n` bytes of `output(id)` went out.
    Written wrote(ClientId id, std::size_t n);

    enum class Disconnect { ignored, close_now, after_output };
    Disconnect disconnect(ClientId id);

    // --- deadlines ----------------------------------------------------------

    // The connections whose time is up at `now`, earliest deadline first.
    std::vector<ClientId> expired(TimePoint now) const;
    std::optional<TimePoint> deadline(ClientId id) const;

    // --- counts -------------------------------------------------------------

    std::size_t size() const { return entries_.size(); }
    bool contains(ClientId id) const { return entries_.count(id) != 0; }
    bool delivered(ClientId id) const;
    std::size_t held(ClientId id) const;  // bytes of its request so far
    std::size_t buffered() const { return buffered_; }

private:
    struct Entry {
        TimePoint deadline;
        std::string request;        // the request so far
        std::size_t resume_at = 0;  // where framing goes on searching
        bool delivered = false;     // its one request has been handed over
        std::string output;         // response bytes not written yet
        bool closing = false;       // close once `output` is written
    };

    const Entry* find(ClientId id) const;
    Entry* find(ClientId id);

    Limits limits_;
    std::map<ClientId, Entry> entries_;                    // in order of arrival
    std::set<ClientId> waiting_;                           // no whole request yet, in order of arrival
    std::set<std::pair<TimePoint, ClientId>> deadlines_;   // in order of deadline
    ClientId next_id_ = 1;
    std::size_t buffered_ = 0;  // sum of the requests held
};

} // namespace gw
