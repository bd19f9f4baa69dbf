#include "system/log_writer.h"

namespace gw {
namespace {

// A batch this large goes out without waiting for the period.
constexpr size_t kEagerSize = 256 * 1024;

} // namespace

LogWriter::LogWriter(std::FILE* out) : out_(out) { thread_ = std::thread([this] { run(); }); }

LogWriter::~LogWriter() { close(); }

void LogWriter::write(std::string_view text) {
    if (text.empty()) return;
    std::unique_lock lock(mutex_);
    if (stopped_) {
        lock.unlock();
        write_out(std::string(text));
        return;
    }
    const bool was_empty = pending_.empty();
    pending_.append(text.data(), text.size());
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
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Handed over while the thread was ending.
        rest.swap(pending_);
        done_ = handed_;
        written_.notify_all();
    }
    if (!rest.empty()) write_out(rest);
}

void LogWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || !pending_.empty(); });
        if (pending_.empty()) break;  // closing, nothing left
        // Gather what comes within half the period into one write.
        wake_.wait_for(lock, kFlushPeriod / 2, [&] { return closing_ || urgent_ || pending_.size() >= kEagerSize; });
        std::string batch;
        batch.swap(pending_);
        urgent_ = false;
        const auto through = handed_;
        lock.unlock();
        write_out(batch);
        lock.lock();
        done_ = through;
        written_.notify_all();
    }
}

void LogWriter::write_out(const std::string& text) {
    std::lock_guard lock(out_mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

} // namespace gw
