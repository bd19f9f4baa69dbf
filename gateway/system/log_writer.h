#pragma once
// A buffered writer for the log: callers on any thread hand over their text
// and go on at once; one thread writes it out in the order it was handed
// over, at least every 100 ms, and everything left when it is closed.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace gw {

class LogWriter {
public:
    static constexpr std::chrono::milliseconds kFlushPeriod{100};

    // `out` stays open and owned by the caller.
    explicit LogWriter(std::FILE* out);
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
    void write_out(const std::string& text);

    std::FILE* out_;
    std::mutex mutex_;
    std::condition_variable wake_;     // text to write, or the end
    std::condition_variable written_;  // a batch is out
    std::string pending_;
    unsigned long long handed_ = 0;  // batches handed over
    unsigned long long done_ = 0;    // batches written
    bool urgent_ = false;            // someone waits in flush()
    bool closing_ = false;
    bool stopped_ = false;           // the writing thread has ended
    std::mutex out_mutex_;  // one writer of `out_` at a time
    std::thread thread_;
};

} // namespace gw
