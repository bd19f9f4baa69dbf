#pragma once
// The message record kept in this process. Split into shards by key, each
// with its own lock, so that messages with different keys never wait for
// one another. Finished entries expire after `keep`; beyond the caps the
// oldest finished entries go first. Entries in progress are not dropped:
// the worker limit bounds them.
#include "callback/message_retries.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace gw {

class MemoryMessageRetries : public MessageRetries {
public:
    struct Limits {
        std::chrono::milliseconds keep{30000};
        std::size_t max_entries = 65536;              // finished entries, all shards together
        std::size_t max_reply_bytes = 64 * 1024 * 1024;  // kept replies, all shards together
    };

    MemoryMessageRetries();
    explicit MemoryMessageRetries(Limits limits, SteadyClock clock = {});

    Arrival arrive(const std::string& key, Waiter waiter) override;
    Completion finish(const std::string& key, const std::string& reply, SteadyTime now,
                      bool deliverable_elsewhere) override;

    // Keeps an answer decided elsewhere (by a shared record): the reply as
    // finished, or the message as delivered. A message answered before
    // stays as it was.
    void keep_answer(const std::string& key, const std::string& reply, SteadyTime now, bool delivered);

    // Entries kept (in progress and finished) and bytes of kept replies, as
    // of the last pruning of each shard.
    std::size_t entries() const;
    std::size_t reply_bytes() const;

    static constexpr std::size_t kShards = 16;

private:
    struct Entry {
        MessageState state = MessageState::in_progress;
        std::string reply;
        std::optional<Waiter> waiter;
        int attempts = 1;
        SteadyTime finished_at;
        std::uint64_t serial = 0;  // matches the entry's place in `order`
    };
    struct Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string, Entry> entries;
        std::deque<std::pair<std::string, std::uint64_t>> order;  // finished entries, oldest first
        std::size_t finished = 0;
        std::size_t bytes = 0;
        std::uint64_t next_serial = 1;
    };

    Shard& shard_of(const std::string& key);
    void prune(Shard& shard, SteadyTime now);
    // Takes the connection and keeps the answer as `decide` (given that
    // connection) says.
    template <typename Decide>
    Completion settle(const std::string& key, const std::string& reply, SteadyTime now, const Decide& decide,
                      bool deliverable_elsewhere);

    Limits limits_;
    std::array<Shard, kShards> shards_;
};

} // namespace gw
