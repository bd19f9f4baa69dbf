#include "system/log_file_writer.h"

#include "system/append_file.h"

namespace gw {

LogFileWriter::~LogFileWriter() { close(); }

bool LogFileWriter::open(const std::string& path, std::string* error) {
    close();
    std::unique_ptr<std::FILE, FileCloser> file(open_for_append(path));
    if (!file) {
        if (error) *error = "cannot open " + path + " for appending";
        return false;
    }
    std::lock_guard lock(mutex_);
    writer_ = std::make_unique<LogWriter>(file.get());
    file_ = std::move(file);
    path_ = path;
    return true;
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
    writer_ = std::make_unique<LogWriter>(fresh.get());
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
