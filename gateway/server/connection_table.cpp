/*
 * Holds every open connection's state under a rising id, with two ordered sets beside the map:
 * `waiting_`, for those without a whole request, and `deadlines_`, by deadline. `add` puts an id
 * into all three. `received` frames bytes and takes the id out of `waiting_` once its request is
 * whole. `disconnect` marks it closing and also takes it out of `waiting_`. `remove` erases it
 * everywhere and subtracts its held bytes from `buffered_`. The socket side queues output, reads
 * `output` and reports each write with `wrote`, acting on each answer.
 */
#include "server/connection_table.h"

#include <algorithm>

namespace gw {

std::size_t connection_cap(std::size_t max_connections, std::size_t handle_limit, std::size_t reserved_handles) {
    // Example: limit 1024 with 64 reserved gives 960; limit 100 with 64 reserved fails 100 > 128
    // and gives 50; limit 1 gives max(0, 1) = 1.
    const std::size_t for_connections = handle_limit > 2 * reserved_handles
                                            ? handle_limit - reserved_handles
                                            : std::max<std::size_t>(handle_limit / 2, 1);
    // The outer max keeps the cap at 1 even when `max_connections` is 0.
    return std::max<std::size_t>(std::min(max_connections, for_connections), 1);
}

NextAccept next_accept(AcceptOutcome outcome) {
    switch (outcome) {
    case AcceptOutcome::accepted:
    case AcceptOutcome::room_made: return NextAccept::at_once;
    // At the limit an accept fails even with nobody waiting: only a peer
    // knocking makes trying again worth it.
    case AcceptOutcome::nobody_waiting: return NextAccept::when_readable;
    // Falls through to the pause, as does any value outside the enum.
    case AcceptOutcome::failed: break;
    }
    return NextAccept::after_pause;
}

ConnectionTable::ConnectionTable(const Limits& limits) : limits_(limits) {}

// Map nodes do not move, so the pointer stays valid until that id is erased.
const ConnectionTable::Entry* ConnectionTable::find(ClientId id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

ConnectionTable::Entry* ConnectionTable::find(ClientId id) {
    auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// --- admission --------------------------------------------------------------

ConnectionTable::Admission ConnectionTable::admission() const {
    Admission admission;
    // Past this point the size is at least 1, so `entries_` is not empty, a victim is always
    // found, and `enter` is true.
    if (entries_.size() < std::max<std::size_t>(limits_.cap, 1)) return admission;
    admission.evict = eviction_victim();
    admission.enter = admission.evict.has_value();
    return admission;
}

std::optional<ClientId> ConnectionTable::eviction_victim() const {
    // Among those that have their request in, the oldest is the one whose
    // answer is furthest overdue.
    if (!waiting_.empty()) return *waiting_.begin();
    // Nobody is waiting, because every entry has delivered or is closing: the map's smallest id is
    // the oldest of all.
    if (!entries_.empty()) return entries_.begin()->first;
    return std::nullopt;
}

ClientId ConnectionTable::add(TimePoint now) {
    // Starts at 1 and only grows, so ids are never reused within one table.
    const ClientId id = next_id_++;
    Entry& entry = entries_[id];
    entry.deadline = now + limits_.lifetime;
    waiting_.insert(id);
    // The deadline is fixed at arrival and never changes, so `remove` can erase the exact pair.
    // The id in the pair lets equal deadlines coexist.
    deadlines_.emplace(entry.deadline, id);
    return id;
}

bool ConnectionTable::remove(ClientId id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    // After delivery `request` is empty, so this subtracts 0.
    buffered_ -= it->second.request.size();
    waiting_.erase(id);
    deadlines_.erase({it->second.deadline, id});
    entries_.erase(it);
    return true;
}

// --- reading ----------------------------------------------------------------

ConnectionTable::Arrival ConnectionTable::received(ClientId id, std::string_view bytes) {
    Arrival arrival;
    Entry* entry = find(id);
    if (!entry) {
        arrival.step = Arrival::Step::close;
        return arrival;
    }
    // One request a connection; the rest is read and dropped.
    if (entry->delivered) return arrival;
    entry->request.append(bytes);
    buffered_ += bytes.size();
    const Framing framing = frame_http_request(entry->request, limits_.framing, entry->resume_at);
    entry->resume_at = framing.resume_at;
    // The shared bound counts the bytes just appended. A request that has just become whole is
    // delivered even when the total is over the bound.
    if (framing.state == Framing::State::too_large ||
        (framing.state == Framing::State::incomplete && buffered_ > limits_.max_buffered)) {
        arrival.step = Arrival::Step::close;
        return arrival;
    }
    if (framing.state == Framing::State::complete) {
        arrival.step = Arrival::Step::deliver;
        arrival.request = std::move(entry->request);
        // The whole held size is subtracted before the resize, so the trailing bytes cut off below
        // leave the count too.
        buffered_ -= arrival.request.size();
        // A moved-from string has no known contents. Emptying it keeps `held` at 0 and lets
        // `remove` subtract 0.
        entry->request = std::string();
        entry->delivered = true;
        waiting_.erase(id);
        arrival.request.resize(framing.length);
    }
    return arrival;
}

bool ConnectionTable::close_at_peer_end(ClientId id) const {
    const Entry* entry = find(id);
    // A delivered request still awaits its answer, so the connection stays open to write it.
    return !entry || !entry->delivered;
}

bool ConnectionTable::reading(ClientId id) const {
    const Entry* entry = find(id);
    return entry && !entry->closing;
}

// --- writing and closing ----------------------------------------------------

ConnectionTable::Queued ConnectionTable::queue_output(ClientId id, std::string_view bytes) {
    Entry* entry = find(id);
    if (!entry || entry->closing) return Queued::ignored;
    // Bytes already pending mean a write is under way; the caller must not start a second one.
    if (!entry->output.empty()) {
        entry->output.append(bytes);
        return Queued::behind_earlier;
    }
    entry->output.assign(bytes);
    return Queued::start_writing;
}

std::string_view ConnectionTable::output(ClientId id) const {
    const Entry* entry = find(id);
    return entry ? std::string_view(entry->output) : std::string_view();
}

ConnectionTable::Written ConnectionTable::wrote(ClientId id, std::size_t n) {
    Entry* entry = find(id);
    if (!entry) return Written::all;
    // Example: 10 bytes pending with n = 4 leaves 6 and answers `more`.
    entry->output.erase(0, n);
    if (!entry->output.empty()) return Written::more;
    entry->output = std::string();
    // `closing` is only set by `disconnect` while output was pending.
    return entry->closing ? Written::all_then_close : Written::all;
}

ConnectionTable::Disconnect ConnectionTable::disconnect(ClientId id) {
    Entry* entry = find(id);
    // A repeated disconnect is ignored once closing.
    if (!entry || entry->closing) return Disconnect::ignored;
    // The entry stays in the table until `remove`.
    if (entry->output.empty()) return Disconnect::close_now;
    // It closes once the rest is written, or at its deadline; it no longer
    // waits for a request, so it is not the first to make room.
    entry->closing = true;
    waiting_.erase(id);
    return Disconnect::after_output;
}

// --- deadlines --------------------------------------------------------------

std::vector<ClientId> ConnectionTable::expired(TimePoint now) const {
    std::vector<ClientId> ids;
    // The set is ordered by time, so the loop stops at the first later deadline. Example:
    // deadlines 5, 10 and 20 with now at 10 give the first two. Nothing is removed, so the same
    // ids come back until `remove`.
    for (auto it = deadlines_.begin(); it != deadlines_.end() && it->first <= now; ++it) ids.push_back(it->second);
    return ids;
}

std::optional<ConnectionTable::TimePoint> ConnectionTable::deadline(ClientId id) const {
    const Entry* entry = find(id);
    if (!entry) return std::nullopt;
    return entry->deadline;
}

// --- counts -----------------------------------------------------------------

bool ConnectionTable::delivered(ClientId id) const {
    const Entry* entry = find(id);
    return entry && entry->delivered;
}

std::size_t ConnectionTable::held(ClientId id) const {
    const Entry* entry = find(id);
    return entry ? entry->request.size() : 0;
}

} // namespace gw
