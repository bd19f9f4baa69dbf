#include "system/code_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using gw::cp936_to_utf16le;
using gw::cp936_to_utf8;
using gw::gb18030_to_cp936;
using gw::gb18030_to_utf16le;
using gw::gb18030_to_utf8;
using gw::utf16le_to_cp936;
using gw::utf16le_to_gb18030;
using gw::utf8_to_cp936;
using gw::utf8_to_gb18030;

// "a" + one or more "?" + "b": a bad stretch may become one "?" or several,
// but the good characters around it survive.
::testing::AssertionResult question_marks_between(const std::string& out, const std::string& before,
                                                  const std::string& after) {
    if (out.size() > before.size() + after.size() && out.compare(0, before.size(), before) == 0 &&
        out.compare(out.size() - after.size(), after.size(), after) == 0 &&
        out.substr(before.size(), out.size() - before.size() - after.size()).find_first_not_of('?') ==
            std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got \"" << out << "\"";
}

TEST(CodePage, MalformedUtf8BecomesQuestionMarks) {
    const std::string bad[] = {
        "\x80",              // a stray continuation byte
        "\xC3",              // a sequence cut short
        "\xE4\xB8",          // cut short, three-byte
        "\xC0\xAF",          // overlong "/"
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF8\x88\x80\x80",  // five-byte form
        "\xFF\xFE",
    };
    for (const auto& b : bad) {
        EXPECT_TRUE(question_marks_between(utf8_to_cp936("a" + b + "b"), "a", "b"));
        EXPECT_TRUE(question_marks_between(utf8_to_cp936("中" + b + "文"), "\xD6\xD0", "\xCE\xC4"));
    }
    EXPECT_TRUE(question_marks_between(utf8_to_cp936("\xE4\xB8"), "", ""));
}

TEST(CodePage, MalformedCodePage936BecomesQuestionMarks) {
    struct Case {
        std::string local, utf8;
    };
    const Case cases[] = {
        {"a\xB0", "a?"},           // lead byte at the end
        {"\xFF" "a", "?a"},        // no character begins with 0xFF
        {"\x81\x30" "1", "?01"},   // a digit is never a second byte: it stays
        {"\xB0\xA1\x81\x0A", "啊?\n"},
        {"\x80", "€"},             // the euro sign stands alone
        // ASCII around and between characters, and bad bytes among them.
        {"GET /?a=1 \xC4\xE3\xBA\xC3 HTTP\r\n<b>\xC4\xE3</b>", "GET /?a=1 你好 HTTP\r\n<b>你</b>"},
        {"x\xC4\xE3\xFF\xBA\xC3y\x81", "x你?好y?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp936_to_utf8(c.local), c.utf8);
        EXPECT_EQ(cp936_to_utf16le(c.local), cp936_to_utf16le(utf8_to_cp936(c.utf8)));
    }
}

TEST(CodePage, Utf16RoundTrip) {
    const std::string local = utf8_to_cp936("中a€１");
    const std::string utf16("\x2D\x4E" "a\0" "\xAC\x20" "\x11\xFF", 8);
    EXPECT_EQ(cp936_to_utf16le(local), utf16);
    EXPECT_EQ(utf16le_to_cp936(utf16), local);
    EXPECT_EQ(cp936_to_utf16le(""), "");
    EXPECT_EQ(utf16le_to_cp936(""), "");
}

TEST(CodePage, Utf16OutsideTheCodePageBecomesQuestionMarks) {
    struct Case {
        std::string utf16, local;
    };
    const Case cases[] = {
        {std::string("a\0\x3D\xD8\x00\xDE" "b\0", 8), "a?b"},     // U+1F600, one "?" for the pair
        {std::string("a\0\x3D\xD8" "b\0", 6), "a?b"},             // a high surrogate alone
        {std::string("a\0\x00\xDE" "b\0", 6), "a?b"},             // a low surrogate alone
        {std::string("\x01\x0E" "b\0", 4), "?b"},                 // Thai, not in the code page
        {std::string("\x00\x01" "b\0", 4), "?b"},                 // U+0100, not its look-alike U+0101
    };
    for (const auto& c : cases) EXPECT_EQ(utf16le_to_cp936(c.utf16), c.local);
}

// Local text is GB18030 written as code page 936 writes it: every byte
// string code page 936 reads, single bytes and every double-byte code,
// reads the same, and what it reads writes back to the same bytes.
TEST(LocalText, EveryCodePage936CodeReadsAndWritesAsBefore) {
    std::vector<std::string> codes;
    for (int b = 0; b <= 0xFF; ++b) codes.emplace_back(1, static_cast<char>(b));
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    size_t characters = 0;
    std::string all_codes, all_utf8;
    for (const std::string& code : codes) {
        const std::string before = cp936_to_utf8(code);
        const std::string now = gb18030_to_utf8(code);
        if (before.find('?') != std::string::npos) {
            // No character of code page 936: GB18030 may read one, which
            // then writes back to these bytes, or to code page 936's own
            // for it (GB18030's A2E3 is the euro sign, 0x80).
            const std::string cp936_bytes = utf8_to_cp936(now);
            if (now.find('?') == std::string::npos) {
                EXPECT_EQ(utf8_to_gb18030(now), cp936_bytes.find('?') == std::string::npos ? cp936_bytes : code)
                    << code;
            }
            continue;
        }
        ++characters;
        EXPECT_EQ(now, before) << "code " << code;
        EXPECT_EQ(utf8_to_gb18030(before), utf8_to_cp936(before)) << "code " << code;
        EXPECT_EQ(gb18030_to_cp936(code), utf8_to_cp936(before)) << "code " << code;
        EXPECT_EQ(gb18030_to_utf16le(code), cp936_to_utf16le(code)) << "code " << code;
        all_codes += code + "a";
        all_utf8 += before + "a";
    }
    // The code page's 128 ASCII bytes, the euro sign and its 21,791 double-byte characters.
    EXPECT_GT(characters, 21000u);
    // One long text converts as its characters do one by one.
    EXPECT_EQ(gb18030_to_utf8(all_codes), all_utf8);
    EXPECT_EQ(utf8_to_gb18030(all_utf8), utf8_to_cp936(all_utf8));
    EXPECT_EQ(utf8_to_cp936(all_utf8).size(), all_codes.size());
}

// Every character survives the local text, through UTF-8 and UTF-16, but
// for a few whose GB18030 code the system's code page 936 reads as another
// character or not at all (GB18030's revisions moved some between the
// private use area and real characters, the vertical forms at A6D9 and the
// like; Wine has no GB18030 of its own): code page 936 lost those too, and
// they are written as it writes them.
TEST(LocalText, EveryUnicodeCharacterRoundTrips) {
    auto append = [](std::string& utf8, char32_t c) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    auto round_trips = [](const std::string& utf8) {
        const std::string local = utf8_to_gb18030(utf8);
        return gb18030_to_utf8(local) == utf8 && utf16le_to_gb18030(gb18030_to_utf16le(local)) == local;
    };
    // Converted in long texts; a text that fails is halved until the
    // characters that do not survive are found (one by one would take Wine
    // minutes).
    size_t lost = 0;
    std::function<void(const std::vector<char32_t>&, size_t, size_t)> look_at =
        [&](const std::vector<char32_t>& chars, size_t from, size_t to) {
            std::string utf8;
            for (size_t i = from; i < to; ++i) append(utf8, chars[i]);
            if (round_trips(utf8)) return;
            if (to - from > 1) {
                const size_t middle = from + (to - from) / 2;
                look_at(chars, from, middle);
                look_at(chars, middle, to);
                return;
            }
            ++lost;
            const std::string cp936 = utf8_to_cp936(utf8);
            EXPECT_TRUE(utf8_to_gb18030(utf8) == cp936 && cp936_to_utf8(cp936) != utf8)
                << "U+" << std::hex << static_cast<unsigned>(chars[from]) << " does not survive";
        };
    std::vector<char32_t> chunk;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        chunk.push_back(c);
        if (chunk.size() < 16384 && c != 0x10FFFF) continue;
        look_at(chunk, 0, chunk.size());
        chunk.clear();
    }
    EXPECT_LE(lost, 128u);
}

TEST(LocalText, CharactersBeyondCodePage936) {
    struct Case {
        std::string utf8, local, cp936;
    };
    const Case cases[] = {
        {"好的👍", "\xBA\xC3\xB5\xC4\x94\x39\xD1\x31", "\xBA\xC3\xB5\xC4?"},
        {"👍a👍", "\x94\x39\xD1\x31" "a\x94\x39\xD1\x31", "?a?"},
        {"𠀀", "\x95\x32\x82\x36", "?"},             // CJK extension B
        {"€", "\x80", "\x80"},                       // code page 936's byte, not GB18030's A2E3
        {"\xEF\xBF\xBF", "\x84\x31\xA4\x39", "?"},   // U+FFFF, the last four-byte code of the BMP
        {"\xF4\x8F\xBF\xBF", "\xE3\x32\x9A\x35", "?"},  // U+10FFFF
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_to_gb18030(c.utf8), c.local) << c.utf8;
        EXPECT_EQ(gb18030_to_utf8(c.local), c.utf8) << c.utf8;
        EXPECT_EQ(gb18030_to_cp936(c.local), c.cp936) << c.utf8;
        EXPECT_EQ(utf8_to_cp936(c.utf8), c.cp936) << c.utf8;
    }
}

TEST(LocalText, MalformedBecomesQuestionMarks) {
    struct Case {
        std::string local, utf8;
    };
    const Case cases[] = {
        {"\x81\x30" "1", "?01"},           // a digit after a lead byte stays, as in code page 936
        {"\x81\x30\x81", "?0?"},           // a four-byte code cut short
        {"\xFE\x39\xFE\x39" "a", "?9?9a"}, // beyond U+10FFFF
        {"\xFF\xBA\xC3", "?好"},
    };
    for (const auto& c : cases) EXPECT_EQ(gb18030_to_utf8(c.local), c.utf8) << c.utf8;
    EXPECT_TRUE(question_marks_between(utf8_to_gb18030("a\xED\xA0\x80" "b"), "a", "b"));  // a surrogate
    EXPECT_TRUE(question_marks_between(utf8_to_gb18030("\xE4\xB8\xAD\xC3"), "\xD6\xD0", ""));
}

TEST(LocalText, Utf16) {
    const std::string local = utf8_to_gb18030("a👍中");
    const std::string utf16("a\0\x3D\xD8\x4D\xDC\x2D\x4E", 8);
    EXPECT_EQ(gb18030_to_utf16le(local), utf16);
    EXPECT_EQ(utf16le_to_gb18030(utf16), local);
    EXPECT_EQ(utf16le_to_gb18030(std::string("a\0\x3D\xD8" "b\0", 6)), "a?b");  // a high surrogate alone
    EXPECT_EQ(utf16le_to_cp936(utf16), "a?\xD6\xD0");
}

} // namespace
