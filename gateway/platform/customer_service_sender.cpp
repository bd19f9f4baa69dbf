/*
 * One worker thread sends queued customer-service messages in order. post adds a message to a
 * bounded queue under the mutex, or logs it as not sent when the sender is stopping or the queue
 * is full. stop lets the thread drain the queue within a grace period. Past that period, every
 * item still queued is logged as not sent, and the transfer under way is told to end through
 * abandoned_.
 */
#include "platform/customer_service_sender.h"

#include "common/core.h"
#include "common/text_routines.h"
#include "platform/customer_service.h"

namespace gw {
namespace {

void log_not_sent(const Core& core, const std::string& user, const char* why_utf8) {
    core.log_event(utf8_to_local("客服消息发送失败：") + user + utf8_to_local(why_utf8));
}

} // namespace

CustomerServiceSender::CustomerServiceSender(const Core& core, std::size_t max_queued)
    : core_(core), max_queued_(max_queued), thread_([this] { run(); }) {}

CustomerServiceSender::~CustomerServiceSender() {
    stop();
}

void CustomerServiceSender::post(std::string user, std::string reply_utf8) {
    bool stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
        // With max_queued 100, a message that arrives while 100 are waiting is refused and logged.
        if (!stopping && queue_.size() < max_queued_) {
            queue_.push_back({std::move(user), std::move(reply_utf8)});
            changed_.notify_all();
            return;
        }
    }
    // Logged after the lock is released.
    log_not_sent(core_, user, stopping ? "，程序正在退出" : "，待发的客服消息过多");
}

void CustomerServiceSender::stop(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    // After the first stop has joined the thread, joinable is false, so later calls, the
    // destructor's included, return at once.
    if (!thread_.joinable()) return;
    stopping_ = true;
    changed_.notify_all();
    // Waits for an empty queue and no send running; on time-out, the rest is given up.
    if (!changed_.wait_for(lock, grace, [this] { return queue_.empty() && !busy_; })) {
        giving_up_ = true;
        // Ends a transfer that waits on a silent platform: this sender's
        // own, not the other work of the process.
        abandoned_ = true;
        changed_.notify_all();
    }
    lock.unlock();
    thread_.join();
}

void CustomerServiceSender::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Returns only when stopping and empty, so every queued item is handled first.
        if (queue_.empty()) return;  // stopping, nothing left
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // Read under the lock, so an item popped after a give-up is only logged.
        const bool give_up = giving_up_;
        busy_ = true;
        // Unlocked during the send, so post and stop can run meanwhile.
        lock.unlock();
        try {
            if (give_up)
                log_not_sent(core_, item.user, "，程序正在退出");
            else
                send_custom_message(core_, item.user, item.reply, [this] { return abandoned_.load(); });
        } catch (...) {
            // One failed send must not end the sender.
        }
        lock.lock();
        busy_ = false;
        // Wakes stop, whose wait checks busy_ and the queue.
        changed_.notify_all();
    }
}

} // namespace gw
