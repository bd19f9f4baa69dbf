#pragma once
// Sends customer-service messages one after another on a thread of its
// own, so that no callback request waits for the platform.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace gw {

struct Core;

class CustomerServiceSender {
public:
    // Sends and logs for `core`, which outlives the sender's thread (stop
    // ends it).
    explicit CustomerServiceSender(const Core& core, std::size_t max_queued = 1024);
    // Sends what is queued within the grace of `stop`, if not stopped yet.
    ~CustomerServiceSender();
    CustomerServiceSender(const CustomerServiceSender&) = delete;
    CustomerServiceSender& operator=(const CustomerServiceSender&) = delete;

    // Returns at once. Texts as for send_custom_message. With the queue
    // full, or after `stop`, the reply is logged as not sent.
    void post(std::string user, std::string reply_utf8);

    // Takes no more; sends what is queued for at most `grace`, then gives
    // up on the rest (each logged) and on the transfer under way; joins.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

private:
    struct Item {
        std::string user;
        std::string reply;
    };
    void run();

    const Core& core_;
    const std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    bool giving_up_ = false;
    std::atomic<bool> abandoned_{false};
    bool busy_ = false;
    std::thread thread_;
};

} // namespace gw
