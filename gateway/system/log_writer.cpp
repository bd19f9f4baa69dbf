#include "system/log_writer.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace gw {
namespace {

// A batch this large goes out without waiting for the period.
constexpr size_t kEagerSize = 256 * 1024;

} // namespace

LogWriter::LogWriter(std::FILE* out, LogWriteObserver observer) : out_(out), observer_(std::move(observer)) {
    thread_ = std::thread([this] { run(); });
}

LogWriter::~LogWriter() { close(); }

void LogWriter::write(std::string_view text) {
    if (text.empty()) return;
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        write_out(std::string(text), {text.size()});
        return;
    }
    const bool was_empty = pending_.empty();
    pending_.append(text.data(), text.size());
    pending_ends_.push_back(pending_.size());
    if (was_empty) ++handed_;
    // The thread sleeps while nothing is held; a full batch need not wait.
    if (was_empty || pending_.size() >= kEagerSize) wake_.notify_one();
}

void LogWriter::flush() {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    const auto target = handed_;
    urgent_ = true;
    wake_.notify_one();
    written_.wait(lock, [&] { return done_ >= target || stopped_; });
}

void LogWriter::close() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        closing_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    std::string rest;
    std::vector<size_t> rest_ends;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Handed over while the thread was ending.
        rest.swap(pending_);
        rest_ends.swap(pending_ends_);
        done_ = handed_;
        written_.notify_all();
    }
    if (!rest.empty()) write_out(std::move(rest), rest_ends);
}

void LogWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || !pending_.empty(); });
        if (pending_.empty()) break;  // closing, nothing left
        // Gather what comes within half the period into one write.
        wake_.wait_for(lock, kFlushPeriod / 2, [&] { return closing_ || urgent_ || pending_.size() >= kEagerSize; });
        std::string batch;
        std::vector<size_t> ends;
        batch.swap(pending_);
        ends.swap(pending_ends_);
        urgent_ = false;
        const auto through = handed_;
        lock.unlock();
        write_out(std::move(batch), ends);
        lock.lock();
        done_ = through;
        written_.notify_all();
    }
}

void LogWriter::write_out(std::string text, const std::vector<size_t>& ends) {
    std::lock_guard lock(out_mutex_);
    // The line a failed write broke off is ended before anything follows it.
    const size_t lead = mid_text_ ? 2 : 0;
    if (lead) text.insert(0, "\r\n");
    errno = 0;
    const size_t written = std::fwrite(text.data(), 1, text.size(), out_);
    int error = 0;
    if (written < text.size()) error = errno ? errno : EIO;
    if (std::fflush(out_) != 0 && !error) error = errno ? errno : EIO;
    LogWriteResult result;
    if (error) {
        std::clearerr(out_);  // the next write is tried afresh
        result.error = error;
        // A buffered stream whose flush failed may have written any part
        // of it: none of it is known to be there.
        const size_t whole = written < text.size() ? written : 0;
        for (size_t end : ends)
            if (lead + end > whole) ++result.lost;
        if (whole > 0)
            mid_text_ = whole < lead || (whole > lead && std::find(ends.begin(), ends.end(), whole - lead) == ends.end());
    } else {
        mid_text_ = false;
    }
    if (observer_) observer_(result);
}

} // namespace gw
