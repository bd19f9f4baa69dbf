#pragma once
// The record of messages shared by the gateways of one account, so that a
// retry landing on another gateway than the first try is known there. One
// hash per message:
//
//   <appID>:retry:<message key>
//     s  p: in progress, f: finished (r is the reply kept), d: the reply went
//        as a customer-service message (a retry gets the empty answer)
//     r  the reply
//     n  tries so far
//     g  the gateway holding the newest connection, w its arrival (ms, by
//        Redis's clock, the one clock all gateways share)
//
// The first arrival anywhere creates the hash (one script, so only one
// gateway calls the plug-ins); it expires after `in_progress` should its
// gateway go away, and `keep` after the reply. A retry of a message in
// progress on another gateway makes this gateway the holder of the newest
// connection, which waits here: a thread polls the hash and sends the reply
// once the first gateway has stored it (or the empty answer when the reply
// went another way). The finishing gateway decides in one script whether
// the platform still waits on the newest connection, wherever it is, or
// whether the reply goes as a customer-service message, which it then
// sends itself: once.
//
// While Redis is unreachable a record of this process stands in, and a
// connection waiting for another gateway gets the empty answer.
#include "callback/memory_message_retries.h"
#include "callback/message_retries.h"
#include "shared_store/shared_store.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace gw {

struct Core;

class RedisMessageRetries : public MessageRetries {
public:
    struct Times {
        std::chrono::milliseconds keep{30000};
        std::chrono::milliseconds in_progress{60000};
        std::chrono::milliseconds poll{20};
    };

    // The keys carry the appID of `core`'s settings; the core outlives the
    // record it holds.
    RedisMessageRetries(const Core& core, std::shared_ptr<SharedStore> store);
    RedisMessageRetries(const Core& core, std::shared_ptr<SharedStore> store, Times times, SteadyClock clock = {});
    // Stops the polling thread; connections still waiting are left to the
    // server's end.
    ~RedisMessageRetries() override;
    RedisMessageRetries(const RedisMessageRetries&) = delete;
    RedisMessageRetries& operator=(const RedisMessageRetries&) = delete;

    Arrival arrive(const std::string& key, Waiter waiter) override;
    // While Redis answers, the script applies the platform's waiting rule
    // by Redis's clock, since the newest connection may be on another
    // gateway; `now` counts only while this gateway is alone.
    Completion finish(const std::string& key, const std::string& reply, SteadyTime now,
                      bool deliverable_elsewhere) override;
    bool waits_on_network() const override { return true; }

    // Connections here waiting for a reply from another gateway.
    std::size_t waiting() const;

    // The hash of a message key, for the configured appID.
    static std::string record_key(const Core& core, const std::string& key);

private:
    struct Local {
        std::string record;  // the hash's key
        Waiter waiter;       // the newest connection of the message here
        long long ticket = 0;  // n of that connection's arrival
        bool remote = false;   // the first try runs on another gateway
    };

    void watch();

    const Core& core_;
    std::shared_ptr<SharedStore> store_;
    const Times times_;
    MemoryMessageRetries alone_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::string, Local> local_;
    bool stopping_ = false;
    std::thread watcher_;
};

} // namespace gw
