#pragma once
// The log lines on their way to a window: any thread queues a line, and
// the GUI thread takes them all, in order, when the drain it was asked for
// runs. The I/O thread never waits for the window; only the mutex around
// the queue is shared.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace gw {

template <class Line>
class LogQueue {
public:
    // True when the caller must ask the GUI thread for a drain: none is on
    // its way yet. One drain takes every line queued before it runs.
    bool push(Line line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        if (drain_asked_) return false;
        drain_asked_ = true;
        return true;
    }
    // Every queued line, oldest first; the next push asks for a drain again.
    std::vector<Line> take() {
        std::vector<Line> lines;
        std::lock_guard lock(mutex_);
        lines.swap(lines_);
        drain_asked_ = false;
        return lines;
    }

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
    bool drain_asked_ = false;
};

// What a log box keeps of the texts appended to it, so that its memory stays
// bounded over weeks of running: once more than `limit` characters are kept,
// the oldest texts go whole until at most three quarters of the limit remain
// (trimming in steps keeps removals at the front rare). The newest text
// stays even when it alone exceeds the limit.
class LogKeep {
public:
    explicit LogKeep(size_t limit) : limit_(limit) {}

    // Counts a text of `length` characters appended at the end; gives the
    // number of characters to remove from the front.
    size_t append(size_t length) {
        entries_.push_back(length);
        kept_ += length;
        if (kept_ <= limit_) return 0;
        const size_t target = limit_ - limit_ / 4;
        size_t drop = 0;
        while (entries_.size() > 1 && kept_ > target) {
            drop += entries_.front();
            kept_ -= entries_.front();
            entries_.pop_front();
        }
        return drop;
    }
    size_t kept() const { return kept_; }

private:
    size_t limit_;
    std::deque<size_t> entries_;  // length of each kept text, oldest first
    size_t kept_ = 0;
};

} // namespace gw
