#pragma once
// A buffered writer for the log: callers on any thread hand over their text
// and go on at once; one thread writes it out in the order it was handed
// over, at least every 100 ms, and everything left when it is closed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gw {

// What became of one write to the stream.
struct LogWriteResult {
    int error = 0;                // errno of a failed write; 0: everything was written
    unsigned long long lost = 0;  // texts not written whole
};
using LogWriteObserver = std::function<void(const LogWriteResult&)>;

class LogWriter {
public:
    static constexpr std::chrono::milliseconds kFlushPeriod{100};

    // `out` stays open and owned by the caller. `observer`, when given,
    // hears of every write, in order, from the thread that made it. A write
    // that fails loses its texts; the next one is tried all the same. For an
    // unbuffered stream a text written in part counts as lost, and the next
    // write ends that line first.
    explicit LogWriter(std::FILE* out, LogWriteObserver observer = {});
    // Closes: what is still held is written.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void write(std::string_view text);
    // Waits until everything handed over so far is written.
    void flush();
    // Writes what is held and ends the writing thread; later texts are
    // written at once by their callers.
    void close();

private:
    void run();
    // `ends`: where each text of `text` ends.
    void write_out(std::string text, const std::vector<size_t>& ends);

    std::FILE* out_;
    LogWriteObserver observer_;
    std::mutex mutex_;
    std::condition_variable wake_;     // text to write, or the end
    std::condition_variable written_;  // a batch is out
    std::string pending_;
    std::vector<size_t> pending_ends_;  // where each text in pending_ ends
    unsigned long long handed_ = 0;  // batches handed over
    unsigned long long done_ = 0;    // batches written
    bool urgent_ = false;            // someone waits in flush()
    bool closing_ = false;
    bool stopped_ = false;           // the writing thread has ended
    std::mutex out_mutex_;  // one writer of `out_` at a time
    bool mid_text_ = false;  // a failed write stopped inside a text; under out_mutex_
    std::thread thread_;
};

} // namespace gw
