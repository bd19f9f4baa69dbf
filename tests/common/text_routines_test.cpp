/*
 * Checks the text helpers that work on local text, which is GB18030 bytes: conversion to and from
 * UTF-8, narrowing to code page 936, marker search, digit filtering, sorting and quote-marker
 * replacement. Cases are written in UTF-8 and passed through local() wherever a routine expects
 * local bytes. Many cases pin down that searches step one whole character at a time, so a marker
 * never matches a character's second byte or a pair of bytes straddling two characters.
 */
#include "common/text_routines.h"

#include "support/local_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gw::gb18030_to_cp936;
using gw::local_to_utf8;
using gw::utf8_to_local;

// Tests are written in UTF-8; the routines take local text.
using gw::test::local;

// Each text must come back unchanged after going to local bytes and back, so nothing here may be
// lost on the way.
TEST(LocalTextConversion, RoundTripsCharactersOfTheCodePage) {
    const std::string texts[] = {
        "",
        "plain ASCII ~!@#$%^&*()_+\r\n\t",
        "中文",
        "配置.ini 公众号配置",
        "丄乤丂",              // GBK beyond GB2312
        "€·—￥「」１２３ａＢ",  // symbols and full-width forms
        "混合 mixed 文本\r\n第二行",
    };
    // The text itself is streamed on failure to name the case that broke.
    for (const auto& text : texts) EXPECT_EQ(local_to_utf8(utf8_to_local(text)), text) << text;
}

// Fixed bytes pin the encoding itself, which a round trip alone could not catch, since two wrong
// conversions could undo each other.
TEST(LocalTextConversion, WritesCodePage936Bytes) {
    EXPECT_EQ(utf8_to_local("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(utf8_to_local("a€"), "a\x80");
    EXPECT_EQ(local_to_utf8("\xD6\xD0\xCE\xC4"), "中文");
}

// Local text is GB18030: what code page 936 lacks keeps its GB18030 code,
// and only the text export of plug-ins still sees "?" for it.
TEST(LocalTextConversion, CharactersOutsideCodePage936KeepTheirGb18030Codes) {
    // Each case goes three ways: UTF-8 to local, local back to UTF-8, and local narrowed to code
    // page 936, where each four-byte code becomes one "?" and two-byte codes stay as they are.
    struct Case {
        std::string utf8, local, cp936;
    };
    const Case cases[] = {
        {"😀", "\x94\x39\xFC\x36", "?"},
        {"a😀b", "a\x94\x39\xFC\x36" "b", "a?b"},
        {"ก中", "\x81\x32\xCE\x39\xD6\xD0", "?\xD6\xD0"},  // Thai
        {"😀😀", "\x94\x39\xFC\x36\x94\x39\xFC\x36", "??"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_local(c.utf8), c.local) << c.utf8;
        EXPECT_EQ(local_to_utf8(c.local), c.utf8) << c.utf8;
        EXPECT_EQ(gb18030_to_cp936(c.local), c.cp936) << c.utf8;
    }
}

// The conversions read their input as a NUL-terminated string, so bytes after the first NUL are
// dropped and a leading NUL gives empty text.
TEST(LocalTextConversion, StopsAtTheFirstNul) {
    EXPECT_EQ(utf8_to_local(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(local_to_utf8(std::string("\xD6\xD0\0\xCE\xC4", 5)), "中");
    EXPECT_EQ(utf8_to_local(std::string("\0x", 2)), "");
}

// start_position counts from 1, and values below 1 act as 1. For "a1;a2;" with start_position 2,
// the search begins at "1", finds "a" at position 4 and returns "2" up to the next ";".
TEST(TextBetween, Cases) {
    struct Case {
        const char* name;
        std::string source, start, end;
        long start_position;
        bool case_insensitive;
        std::string expected;
    };
    const Case cases[] = {
        {"between markers", "<a>x</a>", "<a>", "</a>", 1, false, "x"},
        {"first start, next end", "[1][2]", "[", "]", 1, false, "1"},
        {"markers side by side", "<a></a>", "<a>", "</a>", 1, false, ""},
        {"no start marker", "x</a>", "<a>", "</a>", 1, false, ""},
        {"no end marker", "<a>x", "<a>", "</a>", 1, false, ""},
        {"end marker only before the start", "</a>x<a>y", "<a>", "</a>", 1, false, ""},
        {"start and end alike", "|a|b|", "|", "|", 1, false, "a"},
        {"start position", "a1;a2;", "a", ";", 2, false, "2"},
        {"start position on the marker", "a1;a2;", "a", ";", 4, false, "2"},
        {"start position below 1", "a1;a2;", "a", ";", -5, false, "1"},
        {"start position past the end", "a1;", "a", ";", 10, false, ""},
        {"case matters by default", "<A>x</A>", "<a>", "</a>", 1, false, ""},
        {"case ignored on request", "<A>x</A>", "<a>", "</a>", 1, true, "x"},
        {"quote marker in the start", "value=\"abc\"", local("value=#引号"), local("#引号"), 1, false, "abc"},
        {"quote marker only in markers", local("k=#引号v#引号"), "k=\"", "\"", 1, false, ""},
        {"Chinese markers", local("<名称>测试</名称>"), local("<名称>"), local("</名称>"), 1, false, local("测试")},
        // D6D0 CEC4: the bytes D0CE in the middle are "形" but not a character there.
        {"start never on a second byte", local("中文形abc;"), local("形"), ";", 1, false, "abc"},
        {"start only across two characters", local("中文abc;"), local("形"), ";", 1, false, ""},
        // 丄 is 81 41: its second byte looks like "A", and the characters
        // after it start right behind that byte.
        {"start never on an ASCII-looking second byte", local("丄Ax;"), "A", ";", 1, false, "x"},
        {"characters after an ASCII-looking second byte", local("丄中文形abc;"), local("形"), ";", 1, false, "abc"},
        {"many characters before the marker", local("中文中文中文中文中文中文中文中文形abc;"), local("形"), ";", 1, false, "abc"},
        // CEC4 D6D0: C4D6 in the middle is "闹".
        {"end never on a second byte", local("x文中闹"), "x", local("闹"), 1, false, local("文中")},
        // 丄 is 81 41 and 乤 is 81 61: the second bytes look like "A" and "a".
        {"a character has no case", local("丄x;"), local("乤"), ";", 1, true, ""},
        {"same character ignoring case", local("丄x;"), local("丄"), ";", 1, true, "x"},
    };
    // The case name is streamed, since many expected values are empty and would not say which case
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(gw::text_between(c.source, c.start, c.end, c.start_position, c.case_insensitive), c.expected)
            << c.name;
}

// Only the ten ASCII digits are kept. The first case's substr keeps "12345&openid=", whose only
// digits are "12345".
TEST(DigitsOnly, KeepsTheAsciiDigitsInOrder) {
    struct Case {
        std::string text, digits;
    };
    const Case cases[] = {
        {std::string("12345&openid=o6_bmjrPTlm6_2sgVt7hMZOPfL2M").substr(0, 13), "12345"},
        {"no digits here", ""},
        {"", ""},
        {"a1b2c3", "123"},
        {local("第１２名3"), "3"},  // full-width digits are dropped
        {local("中9文0"), "90"},
    };
    for (const auto& c : cases) EXPECT_EQ(gw::digits_only(c.text), c.digits) << c.text;
}

// Texts compare character by character, so "10" sorts before "2". Digits come before letters, and
// letters compare without regard to case even with case_sensitive set, with lower case first when
// two letters are otherwise equal.
TEST(SortTexts, Orders) {
    using List = std::vector<std::string>;
    struct Case {
        const char* name;
        List input;
        bool descending, case_sensitive;
        List expected;
    };
    // Descending reverses the whole order: {"1","a","10","2"} ascending is {"1","10","2","a"}, so
    // descending gives {"a","2","10","1"}.
    const Case cases[] = {
        {"digits before letters", {"b", "1", "a", "9"}, false, true, {"1", "9", "a", "b"}},
        {"prefix first", {"abc", "a", "ab"}, false, true, {"a", "ab", "abc"}},
        {"first difference decides, not length", {"2", "10", "1", "05"}, false, true, {"05", "1", "10", "2"}},
        {"longer digits", {"3", "23", "123", "1234"}, false, true, {"123", "1234", "23", "3"}},
        {"letters without regard to case", {"B", "a", "C"}, false, true, {"a", "B", "C"}},
        {"lower case first among equals", {"A", "a"}, false, true, {"a", "A"}},
        {"descending", {"1", "a", "10", "2"}, true, true, {"a", "2", "10", "1"}},
        {"empty list", {}, false, true, {}},
        {"empty text first", {"a", ""}, false, true, {"", "a"}},
    };
    for (const auto& c : cases) {
        List list = c.input;
        gw::sort_texts(list, c.descending, c.case_sensitive);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

// With case_sensitive off, two texts that differ only in case tie, and neither order between them
// is promised, so only their place in the list is checked.
TEST(SortTexts, CaseInsensitiveKeepsEachTextsOwnCase) {
    std::vector<std::string> list{"b2", "A1", "a1", "B2", "c"};
    gw::sort_texts(list, false, false);
    ASSERT_EQ(list.size(), 5u);
    // "a1" and "A1" are equal now, so either may come first.
    EXPECT_TRUE((list[0] == "a1" && list[1] == "A1") || (list[0] == "A1" && list[1] == "a1"));
    EXPECT_TRUE((list[2] == "b2" && list[3] == "B2") || (list[2] == "B2" && list[3] == "b2"));
    EXPECT_EQ(list[4], "c");

    // Descending still ignores case here: "C" above "b" above "a".
    std::vector<std::string> descending{"b", "C", "a"};
    gw::sort_texts(descending, true, false);
    EXPECT_EQ(descending, (std::vector<std::string>{"C", "b", "a"}));
}

// Every marker becomes one double quote, including markers that follow one another. Text with
// anything inside the marker, such as a space, is left unchanged.
TEST(QuoteMarker, BecomesADoubleQuote) {
    EXPECT_EQ(gw::replace_quote_marker(local("a#引号b#引号#引号")), "a\"b\"\"");
    EXPECT_EQ(gw::replace_quote_marker(local("#引 号")), local("#引 号"));
    EXPECT_EQ(gw::replace_quote_marker(""), "");
}

} // namespace
