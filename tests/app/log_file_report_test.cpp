// What is said when the --log file stops taking lines and when it takes
// them again: on standard error, and in the window's log.
#include "app/log_file_report.h"

#include "common/text_routines.h"
#include "support/fixed_clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace gw {
namespace {

// The news as plain fields: GCC 12 takes a std::string member of an
// aggregate in a static array for uninitialised.
struct TextCase {
    const char* name;
    bool works_again;
    const char* reason;
    unsigned long long lost;
    const char* error_text;  // standard error, UTF-8
    const char* log_entry;   // the window's log, UTF-8 here, after the time
    LogFileNews news() const { return {works_again, reason, lost}; }
};

const TextCase kTexts[] = {
    {"failed",
     false, "No space left on device", 0,
     "gateway: cannot write to the log file /var/log/网关.log: No space left on device; lines are dropped until "
     "writing works again\n",
     "]\r\n日志文件写入失败：/var/log/网关.log（No space left on device），恢复写入之前的记录不会进入该文件\r\n\r\n"},
    {"one line lost",
     true, "", 1,
     "gateway: writing to the log file /var/log/网关.log works again; 1 line could not be written to it\n",
     "]\r\n日志文件恢复写入：/var/log/网关.log，其间有1条记录未能写入\r\n\r\n"},
    {"many lines lost",
     true, "", 1234,
     "gateway: writing to the log file /var/log/网关.log works again; 1234 lines could not be written to it\n",
     "]\r\n日志文件恢复写入：/var/log/网关.log，其间有1234条记录未能写入\r\n\r\n"},
};

class LogFileReportTest : public testing::Test {
protected:
    const std::shared_ptr<const Clock> clock_ = test::christmas_morning_clock();
    const std::string path_ = "/var/log/网关.log";
    const std::string stamp_ = "[" + std::string(test::kChristmasMorningText);
};

TEST_F(LogFileReportTest, TextsForStandardErrorAndTheWindow) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_file_error_text(path_, c.news()), c.error_text);
        EXPECT_EQ(log_file_log_entry(test::kChristmasMorningText, path_, c.news()), stamp_ + utf8_to_local(c.log_entry));
    }
}

// Standard error always; the window's log only where there is one.
TEST_F(LogFileReportTest, SaysEachNewsOnStandardErrorAndInTheWindowsLog) {
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "window" : "headless");
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
        ASSERT_NE(err, nullptr);
        std::vector<std::string> entries;
        LogSink window_log;
        if (window) window_log = [&entries](const std::string& entry) { entries.push_back(entry); };
        const LogFileReport report = log_file_report(path_, err.get(), window_log, clock_);
        for (const TextCase& c : kTexts) report(c.news());

        std::string said(4096, '\0');
        std::rewind(err.get());
        said.resize(std::fread(said.data(), 1, said.size(), err.get()));
        std::string expected_said;
        std::vector<std::string> expected_entries;
        for (const TextCase& c : kTexts) {
            expected_said += c.error_text;
            if (window) expected_entries.push_back(stamp_ + utf8_to_local(c.log_entry));
        }
        EXPECT_EQ(said, expected_said);
        EXPECT_EQ(entries, expected_entries);
    }
}

} // namespace
} // namespace gw
