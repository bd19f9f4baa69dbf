#pragma once
// What the --log file's writer has to tell, said where the operator looks:
// on standard error, and in the window's log where there is one; never in
// the file, whose writes are what failed.
#include "system/log_file_writer.h"
#include "common/log_sink.h"
#include "system/clock.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace gw {

// For standard error: one line, UTF-8. `path` is the file's UTF-8 name.
std::string log_file_error_text(const std::string& path, const LogFileNews& news);
// For the window's log: one entry at `time` (a time text), local text.
std::string log_file_log_entry(std::string_view time, const std::string& path, const LogFileNews& news);

// Writes the first text to `err` and hands the second, at the time of
// `clock`, to `window_log`, when there is one. Never waits for the window.
LogFileReport log_file_report(std::string path, std::FILE* err, LogSink window_log,
                              std::shared_ptr<const Clock> clock = system_time_source());

} // namespace gw
