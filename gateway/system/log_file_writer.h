#pragma once
// The --log file: the log's buffered writer over a file opened for
// appending. Lines are queued in order from any thread and written out at
// least every 100 ms and at close.
#include "system/log_writer.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace gw {

class LogFileWriter {
public:
    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Opens `path` (UTF-8) for appending, creating it when missing; never
    // truncates. False, with the reason in `error`, when it cannot.
    bool open(const std::string& path, std::string* error = nullptr);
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

    mutable std::mutex mutex_;
    std::string path_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<LogWriter> writer_;  // over file_
};

} // namespace gw
