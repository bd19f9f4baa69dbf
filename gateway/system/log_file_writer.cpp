#include "system/log_file_writer.h"

#include "system/append_file.h"

#include <system_error>
#include <utility>

namespace gw {

LogFileWriter::~LogFileWriter() { close(); }

bool LogFileWriter::open(const std::string& path, std::string* error, LogFileReport report) {
    close();
    std::unique_ptr<std::FILE, FileCloser> file(open_for_append(path));
    if (!file) {
        if (error) *error = "cannot open " + path + " for appending";
        return false;
    }
    {
        std::lock_guard lock(news_mutex_);
        report_ = std::move(report);
        failing_ = false;
        lost_ = 0;
    }
    std::lock_guard lock(mutex_);
    writer_ = make_writer(file.get());
    file_ = std::move(file);
    path_ = path;
    return true;
}

std::unique_ptr<LogWriter> LogFileWriter::make_writer(std::FILE* file) {
    // Unbuffered: the writer hands over whole batches anyway, and a failed
    // write then leaves nothing in a buffer to come out later, so what is
    // counted lost stays lost.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return std::make_unique<LogWriter>(file, [this](const LogWriteResult& result) { note(result); });
}

void LogFileWriter::note(const LogWriteResult& result) {
    // Told under the lock, so that the news keep their order.
    std::lock_guard lock(news_mutex_);
    if (result.error) {
        lost_ += result.lost;
        if (failing_) return;
        failing_ = true;
        if (report_) report_({false, std::generic_category().message(result.error), 0});
    } else if (failing_) {
        failing_ = false;
        const auto lost = lost_;
        lost_ = 0;
        if (report_) report_({true, {}, lost});
    }
}

bool LogFileWriter::reopen(std::string* error) {
    // Writers wait on the lock meanwhile, so every line lands in exactly one
    // of the two files.
    std::lock_guard lock(mutex_);
    if (!writer_) {
        if (error) *error = "the log file is not open";
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> fresh(open_for_append(path_));
    if (!fresh) {
        if (error) *error = "cannot open " + path_ + " for appending";
        return false;
    }
    writer_->close();  // writes out what the old file is owed
    writer_ = make_writer(fresh.get());
    file_ = std::move(fresh);
    return true;
}

bool LogFileWriter::is_open() const {
    std::lock_guard lock(mutex_);
    return writer_ != nullptr;
}

void LogFileWriter::write(std::string_view bytes) {
    // LogWriter::write only queues, so the lock is held briefly; it keeps
    // a late write away from a file being closed.
    std::lock_guard lock(mutex_);
    if (writer_) writer_->write(bytes);
}

void LogFileWriter::flush() {
    std::lock_guard lock(mutex_);
    if (writer_) writer_->flush();
}

void LogFileWriter::close() {
    std::lock_guard lock(mutex_);
    if (writer_) writer_->close();
    writer_.reset();
    file_.reset();
}

} // namespace gw
