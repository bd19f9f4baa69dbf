#include "menu/menu_text.h"

#include "common/text_routines.h"
#include "support/local_text.h"
#include "support/menu_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace gw {
namespace {

using test::local;
std::string utf8(const std::string& local_text) { return local_to_utf8(local_text); }

MainRow row(const std::string& title, const std::string& type, const std::string& value) {
    return {local(title), local(type), local(value)};
}

void add_sub(MenuData& data, size_t index, const std::string& name, const std::string& type,
             const std::string& value, const std::string& member) {
    data.sub_names[index].push_back(local(name));
    data.sub_types[index].push_back(local(type));
    data.sub_values[index].push_back(local(value));
    data.sub_members[index].push_back(local(member));
}

const std::string& kHead = test::kMenuHead;
const std::string& kTail = test::kMenuTail;
const auto plain = test::plain_button_text;
const auto sub = test::sub_button_text;
const auto parent_head = test::parent_head_text;

TEST(MenuText, OnePlainClickButtonIsTheHeadOneItemAndTheTail) {
    MenuData data;
    const std::string text = build_menu_text({row("今日歌曲", "click", "V1001_TODAY_MUSIC"), MainRow{}, MainRow{}}, data);
    EXPECT_EQ(utf8(text), kHead + plain("click", "今日歌曲", "key", "V1001_TODAY_MUSIC") + kTail);
}

TEST(MenuText, ItemsAreJoinedByOneSeparatorWithoutLeadingOrTrailingOnes) {
    struct Case {
        const char* name;
        bool titled[3];
        std::string expected_items;
    };
    const std::string a = plain("click", "A", "key", "ka");
    const std::string b = plain("view", "B", "url", "http://b");
    const std::string c = plain("click", "C", "key", "kc");
    const Case cases[] = {
        {"rows 2 and 3", {false, true, true}, b + "," + c},
        {"rows 1 and 3", {true, false, true}, a + "," + c},
        {"all three", {true, true, true}, a + "," + b + "," + c},
        {"row 3 only", {false, false, true}, c},
        {"no titles", {false, false, false}, ""},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        std::array<MainRow, 3> rows = {row("A", "click", "ka"), row("B", "view", "http://b"), row("C", "click", "kc")};
        // An untitled row is left out whatever its type and value hold.
        for (size_t i = 0; i < 3; ++i)
            if (!test_case.titled[i]) rows[i].title.clear();
        MenuData data;
        EXPECT_EQ(utf8(build_menu_text(rows, data)), kHead + test_case.expected_items + kTail);
    }
}

TEST(MenuText, MemberNameOfAPlainItemIsUrlOnlyForExactlyView) {
    const struct {
        const char* type;
        const char* member;
    } cases[] = {{"view", "url"}, {"click", "key"}, {"View", "key"}, {"", "key"}, {"media_id", "key"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(utf8(plain_item(row("T", c.type, "v"))), plain(c.type, "T", c.member, "v"));
    }
}

TEST(MenuText, ParentItemUsesTheListsAndNotTheRowsTypeOrValue) {
    MenuData data;
    add_sub(data, 1, "搜索", "view", "http://www.soso.com/", "url");
    add_sub(data, 1, "赞一下", "click", "V1001_GOOD", "key");
    const std::string text =
        build_menu_text({MainRow{}, row("菜单", "click", "UNUSED_KEY"), MainRow{}}, data);
    EXPECT_EQ(utf8(text), kHead + parent_head("菜单") + sub("view", "搜索", "url", "http://www.soso.com/") + "," +
                              sub("click", "赞一下", "key", "V1001_GOOD") + kTail + kTail);
}

TEST(MenuText, SubButtonListsOfAnUntitledRowAreNotSubmitted) {
    MenuData data;
    add_sub(data, 0, "子", "click", "k", "key");
    EXPECT_EQ(utf8(build_menu_text({MainRow{}, row("B", "click", "kb"), MainRow{}}, data)),
              kHead + plain("click", "B", "key", "kb") + kTail);
}

TEST(MenuText, FillAppliesPairsInOrderIgnoringLetterCase) {
    // "{值}" in a title is filled by the later value pair, and so is a
    // lower-case "{key/url}".
    EXPECT_EQ(utf8(plain_item(row("买{值}", "click", "K"))), plain("click", "买K", "key", "K"));
    EXPECT_EQ(utf8(plain_item(row("a{key/url}b", "view", "http://x"))), plain("view", "aurlb", "url", "http://x"));
    // An earlier placeholder inside a later text stays: "{类型}" is filled first.
    EXPECT_EQ(utf8(plain_item(row("{类型}", "click", "k"))), plain("click", "{类型}", "key", "k"));

    const std::string filled = fill("<{A}|{a}|{B}>", {{"{a}", "1{b}"}, {"{B}", "2"}});
    EXPECT_EQ(filled, "<12|12|2>");
}

TEST(MenuText, FillMatchesOnlyOnCharacterBoundaries) {
    // "中" is D6 D0 in code page 936; a placeholder made of a trail byte
    // and the next character must not match across the boundary.
    const std::string text = local("中P");
    EXPECT_EQ(fill(text, {{std::string("\xD0P"), "x"}}), text);
}

TEST(MenuText, EscapingKeepsNonAsciiAndEscapesQuotesBackslashesAndControls) {
    const struct {
        const char* input_utf8;
        const char* expected_utf8;
    } cases[] = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f"},
        {"\x01\x1f", "\\u0001\\u001f"},
        {"中文 ok", "中文 ok"},
        // 乗 is 81 5C in code page 936: its second byte is part of the
        // character, no backslash to escape; the real one after it is.
        {"乗\\", "乗\\\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input_utf8);
        EXPECT_EQ(utf8(escape_json_text(local(c.input_utf8))), c.expected_utf8);
    }
}

TEST(MenuText, StrayBytesOfCodePage936StillGiveValidJson) {
    // Bytes that begin no character: a lead byte before a quote, a line
    // break, a control character or the end, and the single bytes 80 and
    // FF. Each must leave what follows it escaped, and the menu text JSON.
    const struct {
        std::string local_text;
        std::string name_utf8;  // the title as the platform reads it
    } cases[] = {
        {"\x81\"", "?\""},
        {"a\xB0\nb", "a?\nb"},
        {"\xFE\x01", "?\x01"},
        {"end\xC4", "end?"},
        {"\xFF\x0F", "?\x0F"},
        {"\xFF\"", "?\""},
        {"\x80\\", "\xE2\x82\xAC\\"},  // 80 is the euro sign
        // The fuzzer's first find: FF and a control character in a title.
        {std::string("\0\xFF\xFF\x0F`\x0C\0p`", 9), std::string("\0??\x0F`\x0C\0p`", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.local_text));
        MenuData data;
        add_sub(data, 1, "子", "click", "k", "key");
        data.sub_names[1][0] = c.local_text;
        data.sub_values[1][0] = c.local_text;
        const MainRow plain_row{c.local_text, "click", c.local_text};
        const std::string text = utf8(build_menu_text({plain_row, row("主", "", ""), MainRow{}}, data));
        nlohmann::json menu;
        ASSERT_NO_THROW(menu = nlohmann::json::parse(text)) << text;
        const auto& buttons = menu.at("button");
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0].at("name"), c.name_utf8);
        EXPECT_EQ(buttons[0].at("key"), buttons[0].at("name"));
        EXPECT_EQ(buttons[1].at("sub_button")[0].at("name"), buttons[0].at("name"));
        EXPECT_EQ(buttons[1].at("sub_button")[0].at("key"), buttons[0].at("name"));
    }
}

TEST(MenuText, TitlesWithQuotesBackslashesAndChineseGiveValidJsonWithUtf8Text) {
    MenuData data;
    add_sub(data, 0, "说\"你好\"", "click", "k\\1", "key");
    add_sub(data, 0, "行\n二", "view", "http://e.com/?q=\"x\"", "url");
    const std::string text = utf8(build_menu_text(
        {row("主\\菜单\"", "click", "unused"), row("第二\t个", "view", "http://a/\"b\""), MainRow{}}, data));
    // Chinese stands as UTF-8 bytes, never as \u escapes.
    EXPECT_EQ(text.find("\\u"), std::string::npos);
    EXPECT_NE(text.find("主\\\\菜单\\\""), std::string::npos);

    const auto menu = nlohmann::json::parse(text);
    const auto& buttons = menu.at("button");
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].at("name"), "主\\菜单\"");
    EXPECT_EQ(buttons[0].at("sub_button")[0].at("name"), "说\"你好\"");
    EXPECT_EQ(buttons[0].at("sub_button")[0].at("key"), "k\\1");
    EXPECT_EQ(buttons[0].at("sub_button")[1].at("name"), "行\n二");
    EXPECT_EQ(buttons[0].at("sub_button")[1].at("url"), "http://e.com/?q=\"x\"");
    EXPECT_EQ(buttons[1].at("name"), "第二\t个");
    EXPECT_EQ(buttons[1].at("url"), "http://a/\"b\"");
}

TEST(MenuText, ThreeButtonMenuIsValidJsonInTheTemplatesLayout) {
    MenuData data;
    add_sub(data, 1, "搜索", "view", "http://www.soso.com/", "url");
    add_sub(data, 1, "赞一下我们", "click", "V1001_GOOD", "key");
    const std::string text = utf8(build_menu_text(
        {row("今日歌曲", "click", "V1001_TODAY_MUSIC"), row("菜单", "", ""), row("官网", "view", "http://v.qq.com/")},
        data));
    EXPECT_EQ(text, kHead + plain("click", "今日歌曲", "key", "V1001_TODAY_MUSIC") + "," + parent_head("菜单") +
                        sub("view", "搜索", "url", "http://www.soso.com/") + "," +
                        sub("click", "赞一下我们", "key", "V1001_GOOD") + kTail + "," +
                        plain("view", "官网", "url", "http://v.qq.com/") + kTail);
    EXPECT_TRUE(nlohmann::json::accept(text));
}

} // namespace
} // namespace gw
