/*
 * Turns what the log file's writer reports (writes have started to fail, or writing works again
 * after some lines were lost) into two texts: one UTF-8 line for standard error and one timed
 * entry in local text for the window's log. log_file_report packs both into the callback the
 * writer is given, so each report reaches standard error and then the window.
 */
#include "app/log_file_report.h"

#include "common/log_entry.h"
#include "common/text_routines.h"
#include "common/time_texts.h"

#include <utility>

namespace gw {

std::string log_file_error_text(const std::string& path, const LogFileNews& news) {
    if (!news.works_again)
        return "gateway: cannot write to the log file " + path + ": " + news.reason +
               "; lines are dropped until writing works again\n";
    // Counts are spelled out so that, for example, 1 lost line reads "1 line" and 3 read "3
    // lines".
    const std::string count = news.lost == 1 ? "1 line" : std::to_string(news.lost) + " lines";
    return "gateway: writing to the log file " + path + " works again; " + count + " could not be written to it\n";
}

std::string log_file_log_entry(std::string_view time, const std::string& path, const LogFileNews& news) {
    if (!news.works_again)
        return log_entry_at(time, utf8_to_local("日志文件写入失败：" + path + "（" + news.reason + "），恢复写入之前的记录不会进入该文件"));
    return log_entry_at(time, utf8_to_local("日志文件恢复写入：" + path + "，其间有" + std::to_string(news.lost) + "条记录未能写入"));
}

LogFileReport log_file_report(std::string path, std::FILE* err, LogSink window_log,
                              std::shared_ptr<const Clock> clock) {
    // Everything is moved into the closure because the writer keeps and calls it long after this
    // returns.
    return [path = std::move(path), err, window_log = std::move(window_log),
            clock = std::move(clock)](const LogFileNews& news) {
        std::fputs(log_file_error_text(path, news).c_str(), err);
        // Flushed at once, since standard error may be buffered when sent to a file or a journal.
        std::fflush(err);
        if (window_log) window_log(log_file_log_entry(time_text_now(clock), path, news));
    };
}

} // namespace gw
