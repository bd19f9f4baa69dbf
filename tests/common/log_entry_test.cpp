/*
 * Checks that a log entry is the time in square brackets, a CRLF, the text's bytes as given and
 * then the chosen ending. The request ending carries one CRLF more than the plain one. For
 * example, empty text with the plain ending gives "[t]" plus three CRLFs.
 */
#include "common/log_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EntryCase {
    const char* time;
    std::string text;
    std::string_view end;
    std::string expected;
};

TEST(LogEntry, HeadTextAndEnding) {
    const EntryCase cases[] = {
        {"Mon, 25-Dec-2017 9:5:3 GMT", "line", gw::kEntryEnd, "[Mon, 25-Dec-2017 9:5:3 GMT]\r\nline\r\n\r\n"},
        {"t", "GET / HTTP/1.1\r\n", gw::kRequestEntryEnd, "[t]\r\nGET / HTTP/1.1\r\n\r\n\r\n\r\n"},
        {"t", "", gw::kEntryEnd, "[t]\r\n\r\n\r\n"},
        // Local text passes byte for byte, NULs included.
        {"t", std::string("\xC4\xE3\0x", 4), gw::kEntryEnd, std::string("[t]\r\n\xC4\xE3\0x\r\n\r\n", 13)},
    };
    // Text is streamed on failure so a case can be told apart, though text with NULs or local
    // bytes may print unreadably.
    for (const EntryCase& c : cases) EXPECT_EQ(gw::log_entry_at(c.time, c.text, c.end), c.expected) << c.text;
}

} // namespace
