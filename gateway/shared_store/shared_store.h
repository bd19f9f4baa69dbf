#pragma once
// The Redis that the gateways of one account share. Any thread may run
// commands; none waits longer than the time-out. When Redis cannot be
// reached the store says so once in the log and answers every command at
// once with nothing, so that its callers go on alone; a thread of its own
// tries again every second, and once Redis answers the log says that too
// and the callers share again.
#include "shared_store/redis_address.h"
#include "shared_store/redis_connection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gw {

struct Core;

// A Lua script run by Redis, sent by its SHA-1 once Redis knows it.
struct RedisScript {
    explicit RedisScript(std::string source);
    std::string source;
    std::string sha1;
};

class SharedStore {
public:
    struct Options {
        std::chrono::milliseconds timeout{200};       // each connect and each command
        std::chrono::milliseconds check_every{1000};  // the background check, up or down
        std::size_t idle_connections = 16;            // kept open between commands
    };

    // Logs to `core`, which outlives the store (the core holds it through
    // its record and token refresh).
    SharedStore(const Core& core, RedisAddress address);
    SharedStore(const Core& core, RedisAddress address, Options options);
    // Stops the background thread.
    ~SharedStore();
    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    // Connects once, logs whether that worked, and starts the background
    // thread. Returns whether Redis answered.
    bool start();

    bool available() const { return up_.load(std::memory_order_acquire); }

    // Nothing while Redis is unavailable, or when the command fails on the
    // way (Redis is then unavailable until the background thread finds it
    // again). An error reply of Redis's is a reply.
    std::optional<RedisValue> run(const RedisCommand& command);
    std::optional<std::vector<RedisValue>> run_all(const std::vector<RedisCommand>& commands);
    // Runs a Lua script (EVALSHA, and EVAL when Redis does not know it
    // yet); an error reply counts as nothing here.
    std::optional<RedisValue> eval(const RedisScript& script, const std::vector<std::string>& keys,
                                   const std::vector<std::string>& args);

    // Names this gateway among those that share the store; random per run.
    const std::string& gateway_id() const { return gateway_id_; }
    const RedisAddress& address() const { return address_; }

private:
    // A connection and the period of availability it was opened in: a
    // failure on a connection of an earlier period says nothing of now.
    struct Lease {
        std::unique_ptr<RedisConnection> connection;
        std::uint64_t generation = 0;
    };
    template <typename Send>
    auto on_connection(Send send) -> decltype(send(std::declval<RedisConnection&>()));
    Lease acquire();
    void release(Lease lease);
    void mark_down(std::uint64_t generation);
    bool reconnect();
    void watch();

    const Core& core_;
    const RedisAddress address_;
    const Options options_;
    const std::string gateway_id_;
    std::atomic<bool> up_{false};
    std::atomic<std::uint64_t> generation_{0};

    std::mutex pool_mutex_;
    std::vector<Lease> idle_;

    std::mutex watch_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace gw
