/*
 * Checks four byte-string helpers against tables of cases: until_nul cuts a view at the first NUL
 * without copying, replace_quote_marker turns each code page 936 "#引号" into a double quote,
 * trim_blanks strips only spaces and tabs from both ends, and utf8_lead_length maps a lead byte to
 * its sequence length, or to zero. Each failure names its case by its size or its label.
 */
#include "system/local_text.h"

#include "system/code_page.h"

#include "support/local_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

using gw::test::cp936;

TEST(LocalText, UntilNulEndsAtTheFirstNul) {
    struct Case {
        std::string_view text;
        std::string_view kept;
    };
    // The texts that hold NULs need the sv suffix: a plain literal converted to string_view would
    // stop at its first NUL before until_nul ever saw it.
    const Case cases[] = {
        {""sv, ""sv},
        {"abc"sv, "abc"sv},
        {"ab\0cd"sv, "ab"sv},
        {"\0abc"sv, ""sv},
        {"a\0\0b"sv, "a"sv},
        {"\xD6\xD0\0\xCE\xC4"sv, "\xD6\xD0"sv},  // 中\0文
    };
    for (const Case& c : cases) {
        const std::string_view kept = gw::until_nul(c.text);
        EXPECT_EQ(kept, c.kept) << "size " << c.text.size();
        EXPECT_EQ(kept.data(), c.text.data());  // a view of the same bytes
    }
}

TEST(LocalText, QuoteMarkerBecomesADoubleQuote) {
    struct Case {
        const char* what;
        std::string text;
        std::string replaced;
    };
    // The marker is matched by its exact bytes, left to right: in "##引号号" the first "#" is not
    // followed by 引号 and stays, the second begins a full marker, and the last 号 is left over.
    const Case cases[] = {
        {"empty", "", ""},
        {"no marker", cp936("a\"b 引号"), cp936("a\"b 引号")},
        {"marker alone", cp936("#引号"), "\""},
        {"every marker, side by side too", cp936("a#引号b#引号#引号"), "a\"b\"\""},
        {"a marker cut short stays", cp936("x#引"), cp936("x#引")},
        {"the first # before a marker stays", cp936("##引号号"), cp936("#\"号")},
        {"in a pattern", cp936("value=#引号(\\w+)#引号"), "value=\"(\\w+)\""},
        {"NUL is not the end", std::string("a\0#", 3) + cp936("引号"), std::string("a\0\"", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(gw::replace_quote_marker(c.text), c.replaced) << c.what;
}

TEST(LocalText, TrimBlanksTakesSpacesAndTabsOffBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    // Only ASCII space and tab count as blanks, so NUL, CR, LF and the double-byte A1A1 survive at
    // the ends.
    const Case cases[] = {
        {""sv, ""sv},
        {" \t \t"sv, ""sv},
        {"x"sv, "x"sv},
        {" \ta b\t "sv, "a b"sv},
        {"\r a \r"sv, "\r a \r"sv},  // CR and LF are no blanks
        {"\na\n"sv, "\na\n"sv},
        {"\xA1\xA1k\xA1\xA1"sv, "\xA1\xA1k\xA1\xA1"sv},  // the full-width space is no blank
        {"\0 a \0"sv, "\0 a \0"sv},
    };
    for (const Case& c : cases) EXPECT_EQ(gw::trim_blanks(c.text), c.trimmed) << "size " << c.text.size();
}

TEST(LocalText, Utf8LeadByteAnnouncesTheSequenceLength) {
    struct Case {
        unsigned char byte;
        size_t length;
    };
    // Only the high bits decide: 0xxxxxxx gives 1, 10xxxxxx gives 0, 110 gives 2, 1110 gives 3,
    // 11110 gives 4 and 11111 gives 0; each pair tests both ends of its range.
    const Case cases[] = {
        {0x00, 1}, {0x41, 1}, {0x7F, 1},  // ASCII
        {0x80, 0}, {0xBF, 0},             // continuation bytes
        {0xC0, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3},
        {0xF0, 4}, {0xF7, 4},
        {0xF8, 0}, {0xFE, 0}, {0xFF, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gw::utf8_lead_length(c.byte), c.length) << std::hex << int{c.byte};

    // Cross-checks the table against real characters of one to four bytes, e.g. 😀 is four bytes
    // and its first byte must announce 4.
    for (std::string_view character : {"a"sv, "é"sv, "中"sv, "😀"sv})
        EXPECT_EQ(gw::utf8_lead_length(static_cast<unsigned char>(character[0])), character.size()) << character;
}

} // namespace
