/*
 * Exercises RegExp, which runs a pattern over local text and then answers by 1-based match number
 * and group number. execute fills the object's results and the accessors read them: the counts,
 * match_text and group_text with an optional byte position, replace and get_pattern. Subjects and
 * patterns are written in UTF-8 and passed through cp936, so expected positions are byte offsets
 * in the local text, where each Chinese character used here takes two bytes. A bad pattern, a
 * search over the match limit or an unused object leaves every accessor empty, and copies keep
 * their own results.
 */
#include "script/regexp.h"

#include "system/code_page.h"

#include "support/local_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gw::RegExp;

// Tests are written in UTF-8; the object takes local text.
using gw::test::cp936;

// Match numbers run from 1 to match_count, so an empty vector means there was no match.
std::vector<std::string> all_matches(const RegExp& re) {
    std::vector<std::string> out;
    for (int m = 1; m <= re.match_count(); ++m) out.push_back(re.match_text(m));
    return out;
}

// Each position starts at -2, which is neither an offset nor the -1 given for an absent match, so
// a call that failed to write the position stands out.
std::vector<int> all_positions(const RegExp& re) {
    std::vector<int> out;
    for (int m = 1; m <= re.match_count(); ++m) {
        int position = -2;
        re.match_text(m, &position);
        out.push_back(position);
    }
    return out;
}

TEST(RegExpDigits, MatchesEachDigitInOrder) {
    struct Case {
        std::string subject;
        std::vector<std::string> digits;
    };
    const Case cases[] = {
        {"a1b22c3", {"1", "2", "2", "3"}},
        {"9x", {"9"}},
        {"letters only", {}},
        {"", {}},
        {cp936("１２３全角4"), {"4"}},  // full-width digits are not [0-9]
    };
    for (const auto& c : cases) {
        RegExp re;
        // With only a pattern and a subject, execute finds every match. a1b22c3 yields four single
        // digits, never 22 as one match.
        ASSERT_TRUE(re.execute("[0-9]", c.subject)) << c.subject;
        EXPECT_EQ(all_matches(re), c.digits) << c.subject;
    }
}

TEST(RegExpMetaCharset, GroupOneIsTheCharsetWhateverTheCase) {
    // The non-greedy .+? stops at the first charset=, and [^\w]? skips at most one quote. Group 1
    // then takes letters, digits, underscore and hyphen, so gb2312 and UTF-8 come out whole and
    // the closing quote ends the group.
    const std::string pattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
    struct Case {
        std::string head;
        std::string charset;  // empty: no match
    };
    const Case cases[] = {
        {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />", "gb2312"},
        {"<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">", "UTF-8"},
        {"<meta charset=\"utf-8\"><title>x</title>", "utf-8"},
        {"<Meta Name=x Charset=big5>", "big5"},
        // "." does not cross a line break, so the tag must be on one line.
        {"<meta name=\"x\"\r\ncharset=\"gbk\">", ""},
        {"<head><title>no charset</title></head>", ""},
    };
    for (const auto& c : cases) {
        RegExp re;
        ASSERT_TRUE(re.execute(pattern, c.head)) << c.head;
        // This is group 1 of match 1. It gives empty text when nothing matched, which is what the
        // empty expected charset relies on.
        EXPECT_EQ(re.group_text(1, 1), c.charset) << c.head;
        EXPECT_EQ(re.match_count(), c.charset.empty() ? 0 : 1) << c.head;
    }
}

TEST(RegExpMetaCharset, GroupPositionCountsLocalBytes) {
    // The four title characters take 8 local bytes but 12 in UTF-8, so the expected positions only
    // hold as offsets in the converted string.
    const std::string head = cp936("<title>中文标题</title><meta content=\"text/html; charset=gbk\">");
    RegExp re;
    ASSERT_TRUE(re.execute("<meta.+?charset=[^\\w]?([-\\w]+)", head));
    int position = -2;
    EXPECT_EQ(re.group_text(1, 1, &position), "gbk");
    EXPECT_EQ(position, static_cast<int>(head.find("gbk")));
    // The same out-parameter is reused, and match_text overwrites it with the start of the whole
    // match, the <meta tag.
    EXPECT_EQ(re.match_text(1, &position).substr(0, 5), "<meta");
    EXPECT_EQ(position, static_cast<int>(head.find("<meta")));
    EXPECT_EQ(re.group_count(), 1);
}

TEST(RegExpNumbers, OutOfRangeGivesEmptyText) {
    RegExp re;
    ASSERT_TRUE(re.execute("(\\d)(x)?", "a1b2"));
    ASSERT_EQ(re.match_count(), 2);
    ASSERT_EQ(re.group_count(), 2);
    // Match numbers 0, -1 and 3 fall outside 1..2, so each gives empty text and position -1.
    for (int match : {0, -1, 3}) {
        int position = 99;
        EXPECT_EQ(re.match_text(match, &position), "") << match;
        EXPECT_EQ(position, -1) << match;
    }
    struct Case {
        int match, group;
    };
    // Group 0 is not the whole match here. Group numbers below 1 or above group_count, and match
    // numbers out of range, all give empty text and -1.
    for (const Case c : {Case{1, 0}, Case{1, -1}, Case{1, 3}, Case{0, 1}, Case{3, 1}}) {
        int position = 99;
        EXPECT_EQ(re.group_text(c.match, c.group, &position), "") << c.match << "," << c.group;
        EXPECT_EQ(position, -1) << c.match << "," << c.group;
    }
    // A group that took no part is empty too, but the match stands.
    int position = 99;
    // The second match is 2, at byte 3 of a1b2. Its optional (x) took no part, so group 2 is empty
    // with -1 even though the match exists.
    EXPECT_EQ(re.group_text(2, 1, &position), "2");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(re.group_text(2, 2, &position), "");
    EXPECT_EQ(position, -1);
}

TEST(RegExpNumbers, NoMatchMeansNoGroups) {
    RegExp re;
    // A valid pattern makes execute return true even without a match. The group count is then 0,
    // although the pattern has two groups.
    ASSERT_TRUE(re.execute("(a)(b)", "xyz"));
    EXPECT_EQ(re.match_count(), 0);
    EXPECT_EQ(re.group_count(), 0);
    EXPECT_EQ(re.match_text(1), "");
}

TEST(RegExpQuoteFlag, MarkerStandsForADoubleQuoteOnlyWithTheFlag) {
    const std::string pattern = cp936("value=#引号(\\w+)#引号");
    const std::string quoted = "<input value=\"abc\">";
    const std::string literal = cp936("<input value=#引号abc#引号>");

    RegExp re;
    // The sixth argument turns the marker into a double quote before matching. get_pattern then
    // reports the rewritten pattern, and text holding the literal marker no longer matches.
    ASSERT_TRUE(re.execute(pattern, quoted, false, true, true, true));
    EXPECT_EQ(re.group_text(1, 1), "abc");
    EXPECT_EQ(re.get_pattern(), "value=\"(\\w+)\"");
    ASSERT_TRUE(re.execute(pattern, literal, false, true, true, true));
    EXPECT_EQ(re.match_count(), 0);

    // Without the flag the marker is matched as plain text, and get_pattern returns the pattern as
    // given.
    ASSERT_TRUE(re.execute(pattern, quoted));
    EXPECT_EQ(re.match_count(), 0);
    ASSERT_TRUE(re.execute(pattern, literal));
    EXPECT_EQ(re.group_text(1, 1), "abc");
    EXPECT_EQ(re.get_pattern(), pattern);
}

TEST(RegExpOptions, DefaultsAndSwitches) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        bool case_sensitive, multi_line, global;
        std::vector<std::string> matches;
    };
    const Case cases[] = {
        {"case ignored by default", "abc", "xABCx", false, true, true, {"ABC"}},
        {"case-sensitive", "abc", "xABCx abc", true, true, true, {"abc"}},
        {"^ at each line", "^\\w", "ab\r\ncd\ne", false, true, true, {"a", "c", "e"}},
        {"^ at start only", "^\\w", "ab\r\ncd", false, false, true, {"a"}},
        {"$ before CR LF", "\\w$", "ab\r\ncd", false, true, true, {"b", "d"}},
        {"$ at end only", "\\w$", "ab\r\ncd", false, false, true, {"d"}},
        {"dot stops at CR and LF", ".+", "ab\r\ncd\ref", false, true, true, {"ab", "cd", "ef"}},
        {"first match only", "\\d+", "1 22 333", false, true, false, {"1"}},
        {"all matches", "\\d+", "1 22 333", false, true, true, {"1", "22", "333"}},
        {"\\w is ASCII", "\\w+", cp936("ab中文cd"), false, true, true, {"ab", "cd"}},
        {"\\u escape", "\\u4E2D", cp936("文中"), false, true, true, {cp936("中")}},
    };
    for (const auto& c : cases) {
        RegExp re;
        ASSERT_TRUE(re.execute(c.pattern, c.subject, c.case_sensitive, c.multi_line, c.global)) << c.name;
        EXPECT_EQ(all_matches(re), c.matches) << c.name;
    }
}

TEST(RegExpLocalText, PositionsAreByteOffsetsOnCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        std::vector<std::string> matches;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"digits after Chinese", "[0-9]+", cp936("中文abc中文123"), {"123"}, {11}},
        {"a Chinese pattern", cp936("文"), cp936("中文a文"), {cp936("文"), cp936("文")}, {2, 5}},
        {"dot takes whole characters", ".", cp936("中a文"), {cp936("中"), "a", cp936("文")}, {0, 2, 3}},
        // D6D0 CEC4: the middle bytes D0CE are "形" but never a character here.
        {"no match across two characters", cp936("形"), cp936("中文"), {}, {}},
        {"no match across, class", cp936("[形闹]"), cp936("文中文"), {}, {}},
        {"Chinese case-insensitively", cp936("ab中"), cp936("文AB中"), {cp936("AB中")}, {2}},
        // Bytes that make no character are kept and counted one by one.
        {"stray bytes", "[0-9]", std::string("\xFF" "1\x80" "2\xB0", 5), {"1", "2"}, {1, 3}},
        {"lone lead byte at the end", "a.", std::string("xa\xB0", 3), {std::string("a\xB0", 2)}, {1}},
    };
    // In 中文abc中文123 the positions run 4 bytes, then 3, then 4, so 123 starts at 11. In 中a文 the dot
    // gives offsets 0, 2 and 3.
    for (const auto& c : cases) {
        RegExp re;
        ASSERT_TRUE(re.execute(c.pattern, c.subject)) << c.name;
        EXPECT_EQ(all_matches(re), c.matches) << c.name;
        EXPECT_EQ(all_positions(re), c.positions) << c.name;
    }
}

TEST(RegExpLocalText, NoPatternMatchesPartOfACharacter) {
    // One byte of UTF-8 is no character of the subject: a search that could
    // take one would give several matches at one local offset. Whatever an
    // engine makes of \C (refused, or an empty match where "?" allows it),
    // matches start at characters, one after another.
    for (const std::string pattern : {"\\C", "\\C?", "(\\C)+?"}) {
        RegExp re;
        // The result of execute is not checked, because the engine may refuse \C; with no results
        // the loop below has nothing to test. Offsets 0, 2 and 4 are the two character starts and
        // the end, and they must rise strictly.
        re.execute(pattern, cp936("中文"), true, false, true);
        const std::vector<int> positions = all_positions(re);
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_TRUE(positions[i] == 0 || positions[i] == 2 || positions[i] == 4) << pattern;
            if (i > 0) EXPECT_LT(positions[i - 1], positions[i]) << pattern;
        }
    }
}

TEST(RegExpLocalText, EmptyMatchesMoveOnByOneCharacter) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        std::vector<std::string> matches;
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"empty everywhere", "x*", cp936("中a"), {"", "", ""}, {0, 2, 3}},
        {"empty and not", "a*", "baac", {"", "aa", "", ""}, {0, 1, 3, 4}},
        {"one $ per CR LF", "$", "a\r\nb", {"", ""}, {1, 4}},
        {"empty subject", "x*", "", {""}, {0}},
    };
    // After an empty match the search moves on by one whole character. x* on 中a matches at 0, 2
    // and 3. a* on baac matches empty at 0, aa at 1, then empty at 3 and at the end, 4. $ over
    // a\r\nb matches once at 1, before the CR LF pair and not between CR and LF, then again at 4.
    for (const auto& c : cases) {
        RegExp re;
        ASSERT_TRUE(re.execute(c.pattern, c.subject)) << c.name;
        EXPECT_EQ(all_matches(re), c.matches) << c.name;
        EXPECT_EQ(all_positions(re), c.positions) << c.name;
    }
}

TEST(RegExpRejected, BadPatternGivesEmptyValues) {
    for (const std::string pattern : {"(", "[a-", "a{2,1}", "*x", "(?<n>a)(?<n>b)"}) {
        RegExp re;
        ASSERT_TRUE(re.execute("\\d", "1 2"));
        ASSERT_EQ(re.match_count(), 2);
        // The good search before this has filled the object. The checks therefore show that a
        // rejected pattern clears the old results, while get_pattern still reports the rejected
        // text.
        EXPECT_FALSE(re.execute(pattern, "a1b2")) << pattern;
        EXPECT_EQ(re.match_count(), 0) << pattern;
        EXPECT_EQ(re.group_count(), 0) << pattern;
        EXPECT_EQ(re.match_text(1), "") << pattern;
        EXPECT_EQ(re.group_text(1, 1), "") << pattern;
        EXPECT_EQ(re.replace("x"), "") << pattern;
        EXPECT_EQ(re.get_pattern(), pattern);
    }
}

TEST(RegExpEmptyObject, EverythingIsEmpty) {
    RegExp re;
    EXPECT_EQ(re.match_count(), 0);
    EXPECT_EQ(re.group_count(), 0);
    EXPECT_EQ(re.match_text(1), "");
    EXPECT_EQ(re.get_pattern(), "");
    // An object that never ran answers like a failed one: zero counts, empty texts, and an empty
    // replace.
    EXPECT_EQ(re.replace("x"), "");
}

TEST(RegExpCopy, SharesResultsAndKeepsItsOwnSubject) {
    RegExp original;
    ASSERT_TRUE(original.execute("(\\d)", "a1b2", false, true, true));
    RegExp copy(original);
    RegExp assigned;
    ASSERT_TRUE(assigned.execute("z", "zzz"));
    // assigned held its own results for z, and assignment must replace all of them.
    assigned = original;

    // A new search by the original leaves what the copies hold alone.
    ASSERT_TRUE(original.execute("q", "q9"));
    for (const RegExp* re : {&copy, &assigned}) {
        EXPECT_EQ(re->get_pattern(), "(\\d)");
        EXPECT_EQ(all_matches(*re), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(re->group_text(2, 1), "2");
        // replace works on the copy's own subject, a1b2, not on the original's new q9.
        EXPECT_EQ(re->replace("<$1>"), "a<1>b<2>");
    }
    EXPECT_EQ(all_matches(original), (std::vector<std::string>{"q"}));
    EXPECT_EQ(original.replace("-"), "-9");

    // And a search by the copy leaves the original alone.
    ASSERT_TRUE(copy.execute("b", "abc"));
    EXPECT_EQ(all_matches(original), (std::vector<std::string>{"q"}));
}

TEST(RegExpReplace, WorksLikeTheScriptEngines) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        bool global;
        std::string replacement, expected;
    };
    const Case cases[] = {
        {"all matches", "[0-9]", "a1b2", true, "X", "aXbX"},
        {"first match", "[0-9]", "a1b2", false, "X", "aXb2"},
        {"no match keeps the subject", "z", "abc", true, "X", "abc"},
        {"groups", "(\\w+)@(\\w+)", "me@host, you@there", true, "$2 at $1", "host at me, there at you"},
        {"whole match", "b", "abcb", true, "[$&]", "a[b]c[b]"},
        {"dollar", "b", "abc", true, "$$1", "a$1c"},
        {"before and after", "b", "abc", true, "<$'|$`>", "a<c|a>c"},
        {"group beyond the pattern stays", "(b)", "abc", true, "$2$0", "a$2$0c"},
        {"lone dollar at the end", "b", "abc", true, "$", "a$c"},
        {"group that took no part", "(a)|(b)", "ab", true, "[$2]", "[][b]"},
        {"empty matches", "x*", "ab", true, "-", "-a-b-"},
        {"ignores case", "ABC", "xabcx", true, "-", "x-x"},
        {"Chinese", cp936("文"), cp936("中文文"), true, cp936("字"), cp936("中字字")},
        {"not across characters", cp936("形"), cp936("中文"), true, "X", cp936("中文")},
        {"Chinese groups", cp936("(中)(文)"), cp936("a中文b"), true, cp936("$2$1"), cp936("a文中b")},
    };
    for (const auto& c : cases) {
        RegExp re;
        // Case is ignored and multi-line is on; each row's global flag decides whether every match
        // or only the first is replaced. A $n whose group number the pattern lacks, $0 included,
        // stays as literal text, and a group that took no part becomes empty. x* on ab matches
        // empty at 0, 1 and 2, so a dash goes before, between and after.
        ASSERT_TRUE(re.execute(c.pattern, c.subject, false, true, c.global)) << c.name;
        EXPECT_EQ(re.replace(c.replacement), c.expected) << c.name;
        // The object itself does not change.
        EXPECT_EQ(re.replace(c.replacement), c.expected) << c.name;
    }
}

} // namespace

TEST(RegExpMatchLimit, ASearchBeyondTheLimitFailsAndOthersStillMatch) {
    // Nested repeats over a text that ends in a mismatch backtrack
    // exponentially: without a bound this search runs for ages.
    const std::string runaway = std::string(40, 'a') + "b";
    RegExp re;
    re.set_match_limit(10000);
    // With the limit set to 10000, the runaway search fails and leaves empty results, like a bad
    // pattern does.
    EXPECT_FALSE(re.execute("^(a+)+$", runaway));
    EXPECT_EQ(re.match_count(), 0);
    EXPECT_EQ(re.replace("x"), "");

    // The limit stays set, and a search that fits within it still works on the same object.
    EXPECT_TRUE(re.execute("[0-9]", "a1b2"));
    EXPECT_EQ(all_matches(re), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(re.replace("#"), "a#b#");
}
