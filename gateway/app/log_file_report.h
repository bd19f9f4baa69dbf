#pragma once
// What the --log file's writer has to tell, said where the operator looks:
// on standard error, and in the window's log where there is one; never in
// the file, whose writes are what failed.
#include "system/log_file_writer.h"
#include "common/log_sink.h"

#include <cstdio>
#include <string>

namespace gw {

// For standard error: one line, UTF-8. `path` is the file's UTF-8 name.
std::string log_file_error_text(const std::string& path, const LogFileNews& news);
// For the window's log: one entry with its time, local text.
std::string log_file_log_entry(const std::string& path, const LogFileNews& news);

// Writes the first text to `err` and hands the second to `window_log`, when
// there is one. Never waits for the window.
LogFileReport log_file_report(std::string path, std::FILE* err, LogSink window_log);

} // namespace gw
