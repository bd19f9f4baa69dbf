/*
 * Pools Redis connections behind an up flag and a generation counter. `reconnect` pings a fresh
 * connection, starts a new generation and marks the store up. A failed command marks its
 * generation down and empties the pool, and the background thread pings or reconnects every
 * `check_every`. Each lease carries its generation, so failures or returns from an earlier period
 * change nothing. `eval` sends scripts by SHA-1 and falls back to the full source.
 */
#include "shared_store/shared_store.h"

#include "common/core.h"
#include "crypto/digest.h"
#include "common/text_routines.h"

#include <random>
#include <utility>

namespace gw {
namespace {

// Eight random bytes written as sixteen lowercase hex digits.
std::string random_id() {
    std::random_device device;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 8; ++i) {
        const unsigned b = byte(device);
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

} // namespace

RedisScript::RedisScript(std::string text) : source(std::move(text)), sha1(Digest::sha1_hex(source)) {}

SharedStore::SharedStore(const Core& core, RedisAddress address) : SharedStore(core, std::move(address), Options{}) {}

SharedStore::SharedStore(const Core& core, RedisAddress address, Options options)
    : core_(core), address_(std::move(address)), options_(options), gateway_id_(random_id()) {}

SharedStore::~SharedStore() {
    {
        std::lock_guard lock(watch_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

bool SharedStore::start() {
    const bool reached = reconnect();
    if (reached) {
        core_.log_event(utf8_to_local("共享存储已连接：" + address_.shown()));
    } else {
        core_.log_event(utf8_to_local("共享存储无法连接：" + address_.shown() + "，本网关暂且独自工作"));
    }
    watcher_ = std::thread([this] { watch(); });
    return reached;
}

bool SharedStore::reconnect() {
    auto connection = RedisConnection::open(address_, options_.timeout);
    if (!connection) return false;
    auto pong = connection->run({"PING"});
    if (!pong || pong->is_error()) return false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(pool_mutex_);
        // The generation and `up_` change together under `pool_mutex_`, so `mark_down` and
        // `release` see a consistent pair.
        generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
        up_.store(true, std::memory_order_release);
    }
    // The pinged connection seeds the idle pool.
    release(Lease{std::move(connection), generation});
    return true;
}

void SharedStore::mark_down(std::uint64_t generation) {
    {
        std::lock_guard lock(pool_mutex_);
        // A failure from an older generation is ignored, and the exchange logs only once per
        // outage. For example, with generation 3 up, a failing lease from generation 2 returns
        // here.
        if (generation != generation_.load(std::memory_order_acquire)) return;
        if (!up_.exchange(false, std::memory_order_acq_rel)) return;
        idle_.clear();
    }
    core_.log_event(utf8_to_local("共享存储无法连接：" + address_.shown() + "，本网关暂且独自工作"));
    wake_.notify_all();
}

void SharedStore::watch() {
    std::unique_lock lock(watch_mutex_);
    while (!stopping_) {
        // A notify from `mark_down` ends the wait early, so reconnection is tried at once.
        wake_.wait_for(lock, options_.check_every);
        if (stopping_) break;
        lock.unlock();
        if (available()) {
            // An idle gateway learns of a lost Redis too.
            run({"PING"});
        } else if (reconnect()) {
            core_.log_event(utf8_to_local("共享存储已恢复连接：" + address_.shown() + "，各网关重新共享"));
        }
        lock.lock();
    }
}

SharedStore::Lease SharedStore::acquire() {
    if (!available()) return {};
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(pool_mutex_);
        if (!idle_.empty()) {
            Lease lease = std::move(idle_.back());
            idle_.pop_back();
            return lease;
        }
        generation = generation_.load(std::memory_order_acquire);
    }
    // Opened outside the lock. A failed open marks this generation down.
    Lease lease{RedisConnection::open(address_, options_.timeout), generation};
    if (!lease.connection) mark_down(generation);
    return lease;
}

void SharedStore::release(Lease lease) {
    // Broken connections, connections from an older generation, and any beyond `idle_connections`
    // are dropped, which closes them.
    if (!lease.connection || lease.connection->broken()) return;
    std::lock_guard lock(pool_mutex_);
    if (lease.generation == generation_.load(std::memory_order_acquire) && up_.load(std::memory_order_acquire) &&
        idle_.size() < options_.idle_connections)
        idle_.push_back(std::move(lease));
}

// Runs `send` on a connection of the pool; a failure on the way marks
// Redis down, and only a connection that worked goes back to the pool.
template <typename Send>
auto SharedStore::on_connection(Send send) -> decltype(send(std::declval<RedisConnection&>())) {
    Lease lease = acquire();
    if (!lease.connection) return std::nullopt;
    auto replies = send(*lease.connection);
    if (!replies) {
        mark_down(lease.generation);
        return std::nullopt;
    }
    release(std::move(lease));
    return replies;
}

std::optional<RedisValue> SharedStore::run(const RedisCommand& command) {
    return on_connection([&](RedisConnection& connection) { return connection.run(command); });
}

std::optional<std::vector<RedisValue>> SharedStore::run_all(const std::vector<RedisCommand>& commands) {
    return on_connection([&](RedisConnection& connection) { return connection.run_all(commands); });
}

std::optional<RedisValue> SharedStore::eval(const RedisScript& script, const std::vector<std::string>& keys,
                                            const std::vector<std::string>& args) {
    RedisCommand command;
    command.reserve(3 + keys.size() + args.size());
    command.insert(command.end(), {"EVALSHA", script.sha1, std::to_string(keys.size())});
    command.insert(command.end(), keys.begin(), keys.end());
    command.insert(command.end(), args.begin(), args.end());
    auto reply = run(command);
    // On NOSCRIPT the same command is resent as EVAL with the script's source in place of the
    // SHA-1.
    if (reply && reply->is_error() && reply->text.starts_with("NOSCRIPT")) {
        // A Redis that restarted, or one that never saw it: EVAL loads it.
        command[0] = "EVAL";
        command[1] = script.source;
        reply = run(command);
    }
    // Unlike `run`, an error reply becomes nothing here.
    if (!reply || reply->is_error()) return std::nullopt;
    return reply;
}

} // namespace gw
