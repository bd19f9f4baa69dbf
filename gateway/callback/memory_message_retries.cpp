/*
 * Keeps this process's message record in sixteen shards picked by a hash of the key, each under
 * its own mutex. `arrive` adds a key or reports its state and swaps in the newest waiter. `finish`
 * and `keep_answer` both go through `settle`, which takes the waiter, stores the answer and queues
 * the key as finished. `prune` runs on every arrival and settle and drops the finished entries
 * that have expired or that exceed the shard's share of the caps.
 */
#include "callback/memory_message_retries.h"

#include <algorithm>
#include <utility>

namespace gw {
namespace {

// The caps are split evenly across the shards.
std::size_t share(std::size_t total) {
    // Rounds up and never returns less than 1. For example, 65536 gives 4096 per shard, 10 gives
    // 1, and 0 also gives 1.
    return std::max<std::size_t>(1, (total + MemoryMessageRetries::kShards - 1) / MemoryMessageRetries::kShards);
}

} // namespace

MemoryMessageRetries::MemoryMessageRetries() : MemoryMessageRetries(Limits{}) {}

MemoryMessageRetries::MemoryMessageRetries(Limits limits, SteadyClock clock)
    : MessageRetries(std::move(clock)), limits_(limits) {}

MemoryMessageRetries::Shard& MemoryMessageRetries::shard_of(const std::string& key) {
    // A key always maps to the same shard, so all state for one message sits under one lock.
    return shards_[std::hash<std::string>{}(key) % kShards];
}

void MemoryMessageRetries::prune(Shard& shard, SteadyTime now) {
    const std::size_t max_entries = share(limits_.max_entries);
    const std::size_t max_bytes = share(limits_.max_reply_bytes);
    // Only finished entries are queued, so entries still in progress are never dropped here. The
    // loop stops at the first live entry that is neither expired nor over the caps.
    while (!shard.order.empty()) {
        const auto& [key, serial] = shard.order.front();
        auto it = shard.entries.find(key);
        // The pair is stale when its key was erased, or when the key came back later as a new
        // entry with a newer serial.
        if (it == shard.entries.end() || it->second.serial != serial) {
            shard.order.pop_front();  // already gone
            continue;
        }
        const bool expired = now - it->second.finished_at >= limits_.keep;
        // The test is `>`, so a shard may hold exactly its share.
        const bool over = shard.finished > max_entries || shard.bytes > max_bytes;
        if (!expired && !over) break;
        shard.bytes -= it->second.reply.size();
        --shard.finished;
        shard.entries.erase(it);
        shard.order.pop_front();
    }
}

Arrival MemoryMessageRetries::arrive(const std::string& key, Waiter waiter) {
    Shard& shard = shard_of(key);
    std::lock_guard lock(shard.mutex);
    // The waiter's arrival time serves as "now" for the expiry check.
    prune(shard, waiter.arrived);
    Arrival arrival;
    // A new key gets an in-progress entry with `attempts` at 1, and the Arrival keeps its default
    // state of fresh.
    auto [it, inserted] = shard.entries.try_emplace(key);
    Entry& entry = it->second;
    if (inserted) {
        waiter.attempt = 1;
        entry.waiter = std::move(waiter);
        return arrival;
    }
    arrival.state = entry.state;
    // Every later arrival is counted, whatever the state. The third arrival of a key gets attempt
    // 3.
    arrival.attempt = ++entry.attempts;
    if (entry.state == MessageState::in_progress) {
        // The older waiter goes back to the caller to close. The new waiter carries its attempt
        // number, so `platform_still_waits` applies the retry margin to it.
        arrival.superseded = std::move(entry.waiter);
        waiter.attempt = entry.attempts;
        entry.waiter = std::move(waiter);
    } else if (entry.state == MessageState::finished) {
        // For a delivered entry no reply is copied, and the caller answers with the empty string.
        arrival.reply = entry.reply;
    }
    return arrival;
}

template <typename Decide>
Completion MemoryMessageRetries::settle(const std::string& key, const std::string& reply, SteadyTime now,
                                        const Decide& decide, bool deliverable_elsewhere) {
    Shard& shard = shard_of(key);
    std::lock_guard lock(shard.mutex);
    Completion completion;
    // A key that never arrived, or was already pruned, gets a fresh entry here and is settled as
    // in progress with no waiter.
    auto [it, inserted] = shard.entries.try_emplace(key);
    Entry& entry = it->second;
    if (!inserted && entry.state != MessageState::in_progress) {
        completion.outcome = FinishOutcome::already_answered;
        return completion;
    }

    completion.waiter = std::move(entry.waiter);
    // Moving out of an optional leaves it engaged, so it is reset to show that no connection is
    // held any more.
    entry.waiter.reset();
    completion.outcome = decide(completion.waiter);
    // A delivered entry keeps an empty reply, so it adds no bytes and a retry gets the empty
    // answer.
    if (completion.outcome == FinishOutcome::reply_on_newest || !deliverable_elsewhere) {
        entry.state = MessageState::finished;
        entry.reply = reply;
    } else {
        entry.state = MessageState::delivered;
    }
    entry.finished_at = now;
    // The serial ties this queue position to this life of the entry. `prune` checks it to skip
    // pairs left over from an earlier life of the key.
    entry.serial = shard.next_serial++;
    shard.order.emplace_back(key, entry.serial);
    ++shard.finished;
    shard.bytes += entry.reply.size();
    // This may erase the entry just settled when the shard is over its share.
    prune(shard, now);
    return completion;
}

Completion MemoryMessageRetries::finish(const std::string& key, const std::string& reply, SteadyTime now,
                                        bool deliverable_elsewhere) {
    // The reply goes on the newest connection only when a waiter is present and the platform still
    // waits on it.
    return settle(key, reply, now, [&](const std::optional<Waiter>& waiter) {
        return waiter && platform_still_waits(*waiter, now) ? FinishOutcome::reply_on_newest
                                                            : FinishOutcome::platform_gave_up;
    }, deliverable_elsewhere);
}

void MemoryMessageRetries::keep_answer(const std::string& key, const std::string& reply, SteadyTime now,
                                       bool delivered) {
    // Passing `true` makes `delivered` choose the delivered state; otherwise the reply is kept as
    // finished. The waiter that `settle` takes is not handed back.
    settle(key, reply, now, [delivered](const std::optional<Waiter>&) {
        return delivered ? FinishOutcome::platform_gave_up : FinishOutcome::reply_on_newest;
    }, true);
}

// Shards are locked one at a time, so the sum is not one snapshot.
std::size_t MemoryMessageRetries::entries() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        n += shard.entries.size();
    }
    return n;
}

std::size_t MemoryMessageRetries::reply_bytes() const {
    std::size_t n = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        n += shard.bytes;
    }
    return n;
}

} // namespace gw
