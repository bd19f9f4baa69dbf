// The HTTP client's text routines that need no network: wide text, the
// cookie merge and the reading of header lines.
#include "common/text_routines.h"
#include "http/cookie_merge.h"
#include "http/request_headers.h"
#include "http/wide_text.h"

#include "support/case_names.h"
#include "support/local_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using namespace std::string_literals;

using gw::test::local;

using gw::test::PrintTo;  // failure messages name the case

// text_to_utf16 returns UTF-16LE bytes in a std::string. By default it appends a two-byte
// terminator, so "Ab" gives six bytes; passing true drops the terminator.
TEST(WideText, ConvertsLocalTextWithItsTerminatorUnlessDropped) {
    EXPECT_EQ(gw::text_to_utf16(""), "");
    EXPECT_EQ(gw::text_to_utf16("", true), "");
    EXPECT_EQ(gw::text_to_utf16("Ab"), "A\0b\0\0\0"s);
    EXPECT_EQ(gw::text_to_utf16("Ab", true), "A\0b\0"s);
    // 中 is U+4E2D, two bytes in code page 936.
    EXPECT_EQ(gw::text_to_utf16(local("中")), "\x2D\x4E\0\0"s);
    // Local text ends at its NUL.
    EXPECT_EQ(gw::text_to_utf16("a\0b"s, true), "a\0"s);
}

// utf16_to_text reads two-byte code units and stops at the first all-zero unit, so "A\0\0\0b\0"
// yields only "A".
TEST(WideText, BackToLocalTextEndsAtTheFirstNulCharacter) {
    EXPECT_EQ(gw::utf16_to_text(""), "");
    EXPECT_EQ(gw::utf16_to_text("A\0b\0"s), "Ab");
    EXPECT_EQ(gw::utf16_to_text("A\0\0\0b\0"s), "A");
    // A zero byte inside a code unit is no terminator: U+0100 is 00 01.
    EXPECT_EQ(gw::utf16_to_text("x\0\0\x01"s), "x\x81\x30\x8B\x38");  // U+0100, beyond code page 936
    EXPECT_EQ(gw::utf16_to_text("\x2D\x4E"s), local("中"));
    // A round trip through both conversions must give back the local text unchanged, for wide and
    // ASCII characters mixed.
    EXPECT_EQ(gw::utf16_to_text(gw::text_to_utf16(local("甲乙 abc"))), local("甲乙 abc"));
}

// One table row holds the caller's cookie string, the cookies the server sent, and the merged text
// expected.
struct MergeCase {
    const char* name;
    std::string old_cookies;
    std::string received;
    std::string expected;
};

class CookieMergeTable : public testing::TestWithParam<MergeCase> {};

// Local copies are passed because merge_cookies rewrites its first argument. The test checks that
// the returned text and the rewritten old_cookies both equal the expected merge.
TEST_P(CookieMergeTable, ServerCookiesFirstThenTheCallersOthers) {
    const MergeCase& c = GetParam();
    std::string old_cookies = c.old_cookies;
    std::string received = c.received;
    std::string result = gw::merge_cookies(old_cookies, received);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(old_cookies, c.expected);
}

// The rows trace the rules. Received pieces come first, then old pieces whose names were not
// received. A piece whose value is exactly "deleted" is dropped together with its old namesake.
// Exact repeats go, and only the first of two old pieces with one name is kept. Blanks and
// full-width spaces are stripped, and pieces are joined with "; ". For example, "a=1; k=3" merged
// with "a=2; d=deleted" keeps "a=2", drops d, then adds the old k=3.
INSTANTIATE_TEST_SUITE_P(
    Cases, CookieMergeTable,
    testing::Values(
        MergeCase{"server_wins_and_deleted_goes", "a=1; k=3", "a=2; d=deleted", "a=2; k=3"},
        MergeCase{"nothing_received", "a=1; k=3", "", "a=1; k=3"},
        MergeCase{"nothing_old", "", "a=2; b=3", "a=2; b=3"},
        MergeCase{"both_empty", "", "", ""},
        MergeCase{"deleting_an_old_cookie", "a=1; k=3", "k=deleted", "a=1"},
        MergeCase{"deleted_must_end_the_piece", "a=1", "x=deletedX; y=undeleted", "x=deletedX; y=undeleted; a=1"},
        MergeCase{"first_of_two_old_pieces_with_one_name", "a=1; a=5; b=2", "", "a=1; b=2"},
        MergeCase{"repeats_removed", "", "a=1; a=1; b=2", "a=1; b=2"},
        MergeCase{"same_name_other_value_in_received_stays", "", "a=1; a=2", "a=1; a=2"},
        MergeCase{"spaces_everywhere_removed", " a = 1 ;k=3 ", "b=2", "b=2; a=1; k=3"},
        MergeCase{"full_width_space_removed", "a=1;\xA1\xA1k=3", "", "a=1; k=3"},
        MergeCase{"piece_without_value_is_its_own_name", "flag; a=1", "flag=on", "flag=on; a=1"},
        MergeCase{"final_separator_gives_no_piece", "a=1;", "b=2;", "b=2; a=1"},
        MergeCase{"empty_piece_between_separators_stays", "a=1;;k=3", "", "a=1; ; k=3"},
        MergeCase{"names_compared_exactly", "A=1", "a=2", "a=2; A=1"}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(CookieMerge, WalksWholeCharactersWhenRemovingFullWidthSpaces) {
    // 啊、 is B0 A1 A1 A2: the bytes A1 A1 straddle two characters and are
    // no full-width space.
    std::string old_cookies = local("n=啊、; m=1") + "\xA1\xA1";
    // Nothing is received, so the result is only the cleaned old cookies.
    std::string received;
    EXPECT_EQ(gw::merge_cookies(old_cookies, received), local("n=啊、; m=1"));
}

// cookie_name takes the text before the first '=' and trims blanks from it. With no '=' the whole
// piece is the name, and "=x" gives an empty name.
TEST(CookieName, IsTheTrimmedTextBeforeTheFirstEqualsSign) {
    EXPECT_EQ(gw::cookie_name("a=1=2"), "a");
    EXPECT_EQ(gw::cookie_name(" sid =x"), "sid");
    EXPECT_EQ(gw::cookie_name("flag"), "flag");
    EXPECT_EQ(gw::cookie_name("=x"), "");
}

// ---------------------------------------------------------------- header lines

struct HeaderLinesCase {
    const char* name;
    std::string header_text;
    std::vector<std::string> lines;  // handed over, in order
    // This is the value for_each_header_line must return: true when the walk finished, false when
    // it stopped early.
    bool result;
};

class HeaderLines : public testing::TestWithParam<HeaderLinesCase> {};

// The receiver always accepts here, so a false result can only come from a line with no colon. The
// lines vector records what was handed over before the stop.
TEST_P(HeaderLines, HandsOverEachLineUntilOneHasNoColon) {
    const HeaderLinesCase& c = GetParam();
    std::vector<std::string> lines;
    EXPECT_EQ(gw::for_each_header_line(c.header_text,
                                       [&lines](std::string_view line) {
                                           lines.emplace_back(line);
                                           return true;
                                       }),
              c.result);
    EXPECT_EQ(lines, c.lines);
}

// Only CRLF ends a line, so a lone LF stays inside its line. Empty lines are skipped rather than
// treated as lines without a colon. The colonless line itself is not handed over.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderLines,
    testing::Values(HeaderLinesCase{"empty", "", {}, true},
                    HeaderLinesCase{"last_line_without_end", "A: 1\r\nB: 2", {"A: 1", "B: 2"}, true},
                    HeaderLinesCase{"every_line_ended", "A: 1\r\nB: 2\r\n", {"A: 1", "B: 2"}, true},
                    HeaderLinesCase{"empty_lines_skipped", "\r\nA: 1\r\n\r\nB:\r\n", {"A: 1", "B:"}, true},
                    HeaderLinesCase{"lone_line_feed_stays_inside", "A: 1\nB: 2", {"A: 1\nB: 2"}, true},
                    HeaderLinesCase{"stops_at_a_line_without_colon", "A: 1\r\nbad\r\nB: 2", {"A: 1"}, false},
                    HeaderLinesCase{"colon_anywhere_counts", "a b:c", {"a b:c"}, true}),
    [](const testing::TestParamInfo<HeaderLinesCase>& info) { return std::string(info.param.name); });

// Returning false for "B: 2" stops the walk there, so "C: 3" is never seen: there are two calls
// and the result is false.
TEST(HeaderLines, StopsWhenTheReceiverRefuses) {
    int calls = 0;
    EXPECT_FALSE(gw::for_each_header_line("A: 1\r\nB: 2\r\nC: 3", [&calls](std::string_view line) {
        ++calls;
        return line != "B: 2";
    }));
    EXPECT_EQ(calls, 2);
}

// The match ignores letter case and line boundaries, even inside another header's value. The space
// after the colon must still be present.
TEST(HeaderLines, MentionIsASearchInAnyLetterCaseAnywhere) {
    EXPECT_TRUE(gw::header_text_mentions("X-Note: aCCEPT: all\r\n", "Accept: "));
    EXPECT_TRUE(gw::header_text_mentions("Accept: */*", "Accept: "));
    EXPECT_FALSE(gw::header_text_mentions("Accept:*/*\r\n", "Accept: "));
    EXPECT_FALSE(gw::header_text_mentions("", "Accept: "));
}

// header_value_blank needs a colon followed only by spaces or tabs. A line without a colon, empty
// text, or a carriage return after the colon does not count as blank.
TEST(HeaderLines, BlankValueIsNothingButBlanksAfterTheColon) {
    for (const char* line : {"Accept:", "Accept: ", "Accept:\t \t", ":"})
        EXPECT_TRUE(gw::header_value_blank(line)) << line;
    for (const char* line : {"Accept: x", "Accept:x ", "Accept", "", "A:\r"})
        EXPECT_FALSE(gw::header_value_blank(line)) << line;
}

} // namespace
