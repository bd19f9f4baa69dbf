#pragma once
// The --log file: the log's buffered writer over a file opened for
// appending. Lines are queued in order from any thread and written out at
// least every 100 ms and at close.
#include "system/log_writer.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace gw {

// What the writer has to tell of the file: the first write that fails
// (once, however many fail after it), and the first that works again.
// Lines that come meanwhile are tried as they come, and dropped.
struct LogFileNews {
    bool works_again = false;
    std::string reason;           // failed: the system's words (UTF-8)
    unsigned long long lost = 0;  // works again: lines that could not be written meanwhile
};
using LogFileReport = std::function<void(const LogFileNews&)>;

class LogFileWriter {
public:
    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Opens `path` (UTF-8) for appending, creating it when missing; never
    // truncates. False, with the reason in `error`, when it cannot.
    // `report` hears of failed writes and of their end, on the thread that
    // wrote; it must not write to this file.
    bool open(const std::string& path, std::string* error = nullptr, LogFileReport report = {});
    bool is_open() const;

    // Queues the bytes; any thread. Dropped when the writer is not open.
    void write(std::string_view bytes);
    // Returns once everything queued before the call is in the file.
    void flush();
    // Writes what is queued and closes the file; later writes are dropped.
    // Idempotent.
    void close();
    // Goes on in a new file at the same path (logrotate has moved the old
    // one away): what was queued before goes to the old file, what comes
    // after to the new one. When no file can be opened there, writing goes
    // on in the old one and `error` says why.
    bool reopen(std::string* error = nullptr);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::unique_ptr<LogWriter> make_writer(std::FILE* file);
    void note(const LogWriteResult& result);

    mutable std::mutex mutex_;
    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<LogWriter> writer_;  // over file_
    // Whether writes fail, kept across a reopen; apart from mutex_, which
    // is held while a writer is closed.
    std::mutex news_mutex_;
    LogFileReport report_;
    bool failing_ = false;
    unsigned long long lost_ = 0;
};

} // namespace gw
