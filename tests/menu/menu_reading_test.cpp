/*
 * Tests how the platform's menu reply is read into up to three main-button rows, plus per-button
 * lists of sub-button names, types, values and value members, and how one main button's lists
 * become five editable sub-rows and back. read_menu_reply fills the rows and the lists together.
 * read_sub_rows takes one button's sub-rows straight from a reply, and sub_rows_of takes them from
 * the lists. save_sub_rows writes edited rows back into the lists of one index. Chinese titles go
 * through local() into the local encoding before reading, and the expected titles go through it
 * too.
 */
#include "menu/menu_reading.h"

#include "common/text_routines.h"

#include "support/local_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw {
namespace {

using Texts = std::vector<std::string>;

using test::local;

// Converts each UTF-8 text to the local encoding, so expected name lists compare equal to what the
// reader returns from a reply that was itself converted with local().
Texts local_texts(const Texts& utf8) {
    Texts out;
    for (const auto& t : utf8) out.push_back(local(t));
    return out;
}

// The menu the platform's documentation shows: a click button, a button
// with a view and a click sub-button, and a view button.
const std::string kThreeButtons = R"({"menu":{"button":[
  {"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC","sub_button":[]},
  {"name":"菜单","sub_button":[
     {"type":"view","name":"搜索","url":"http://www.soso.com/","sub_button":[]},
     {"type":"click","name":"赞一下我们","key":"V1001_GOOD","sub_button":[]}]},
  {"type":"view","name":"官网","url":"http://v.qq.com/","sub_button":[]}]}})";

TEST(MenuReading, ThreeButtonReplyFillsTheRowsAndTheListsOfTheParent) {
    // Only titles need local() in the checks below; types, keys and URLs are ASCII, so they
    // compare unchanged.
    const MenuReading reading = read_menu_reply(local(kThreeButtons));
    EXPECT_TRUE(reading.has_menu);
    // The second main button only holds sub-buttons: its row is present, but it has no type and no
    // value, so has_value is false and both texts are empty.
    const struct {
        bool present;
        const char* title;
        const char* type;
        bool has_value;
        const char* value;
    } rows[3] = {{true, "今日歌曲", "click", true, "V1001_TODAY_MUSIC"},
                 {true, "菜单", "", false, ""},
                 {true, "官网", "view", true, "http://v.qq.com/"}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reading.rows[i].present, rows[i].present);
        EXPECT_EQ(reading.rows[i].title, local(rows[i].title));
        EXPECT_EQ(reading.rows[i].type, rows[i].type);
        EXPECT_EQ(reading.rows[i].has_value, rows[i].has_value);
        EXPECT_EQ(reading.rows[i].value, rows[i].value);
    }
    // Lists are indexed by main-button position, so only index 1 has entries here. sub_members
    // records which JSON member held each value: "url" for the view sub-button and "key" for the
    // click one.
    EXPECT_TRUE(reading.lists.sub_names[0].empty());
    EXPECT_EQ(reading.lists.sub_names[1], local_texts({"搜索", "赞一下我们"}));
    EXPECT_EQ(reading.lists.sub_types[1], (Texts{"view", "click"}));
    EXPECT_EQ(reading.lists.sub_values[1], (Texts{"http://www.soso.com/", "V1001_GOOD"}));
    EXPECT_EQ(reading.lists.sub_members[1], (Texts{"url", "key"}));
    EXPECT_TRUE(reading.lists.sub_names[2].empty());
}

// has_menu is set only when "menu" is an object. Error replies, a string menu, empty text, plain
// words and truncated JSON all give false.
TEST(MenuReading, OnlyAReplyWithAMenuObjectCountsAsAMenu) {
    const struct {
        const char* reply;
        bool has_menu;
    } cases[] = {
        {R"({"menu":{"button":[]}})", true},
        {R"({"errcode":46003,"errmsg":"menu no exist"})", false},
        {R"({"errcode":40001,"errmsg":"invalid credential, access_token is invalid or not latest"})", false},
        {R"({"menu":"none"})", false},
        {"", false},
        {"menu", false},
        {R"({"menu":{"button":[)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const MenuReading reading = read_menu_reply(c.reply);
        EXPECT_EQ(reading.has_menu, c.has_menu);
        // An empty button array still counts as a menu, but in every case no row is present and no
        // list is filled.
        EXPECT_FALSE(reading.rows[0].present);
        EXPECT_TRUE(reading.lists.sub_names[0].empty());
    }
}

TEST(MenuReading, EdgeCasesOfRowsAndSubButtons) {
    // A gap in the sub-buttons, a sub-button without name, a main button
    // with both url and key, and a fourth main button.
    const std::string reply = R"({"menu":{"button":[
      {"type":"view","name":"A","url":"http://a/","key":"KA"},
      {"name":"B","sub_button":[
         {"type":"click","name":"","key":"skipped"},
         {"type":"click","key":"no name"},
         {"type":"click","name":"B3","key":"K3"},
         {"type":"view","name":"B4","url":"http://b4/"},
         {"type":"click","name":"B5","key":"K5"},
         {"type":"click","name":"B6","key":"sixth is not read"}]},
      {"type":"click","name":"C","key":"KC"},
      {"name":"D","sub_button":[{"type":"click","name":"D1","key":"KD1"}]}]}})";
    const MenuReading reading = read_menu_reply(reply);
    // Here the type is view, yet the row takes the key when both url and key are present.
    EXPECT_EQ(reading.rows[0].value, "KA") << "a button with both members shows its key";
    EXPECT_EQ(reading.rows[2].title, "C");
    // Sub-buttons with an empty or missing name are dropped without taking a slot. Only the first
    // five entries of sub_button are looked at, so B6, the sixth entry, is never read even though
    // just three names are kept.
    EXPECT_EQ(reading.lists.sub_names[1], (Texts{"B3", "B4", "B5"}));
    EXPECT_EQ(reading.lists.sub_values[1], (Texts{"K3", "http://b4/", "K5"}));
    EXPECT_EQ(reading.lists.sub_members[1], (Texts{"key", "url", "key"}));
    // Only the size limit is checked here, for every main button's list including the fourth
    // button's one.
    for (const auto& list : reading.lists.sub_names) EXPECT_LE(list.size(), 5u);
}

TEST(MenuReading, SubButtonsOfOtherTypesKeepTheirTypeAndTheMemberOfTheirValue) {
    const std::string reply = R"({"menu":{"button":[{"name":"M","sub_button":[
      {"type":"scancode_push","name":"扫码","key":"rselfmenu_0_1"},
      {"type":"media_id","name":"图片","media_id":"MEDIA_ID1"},
      {"type":"article_id","name":"文章","article_id":"ARTICLE_ID1"},
      {"type":"miniprogram","name":"小程序","url":"http://mp.weixin.qq.com","appid":"wx286b93c14bbf93aa","pagepath":"pages/lunar/index"},
      {"type":"view_limited","name":"图文","media_id":"MEDIA_ID2"}]}]}})";
    const MenuReading reading = read_menu_reply(local(reply));
    EXPECT_EQ(reading.lists.sub_names[0], local_texts({"扫码", "图片", "文章", "图文"}))
        << "the mini-program needs three members and is left out";
    EXPECT_EQ(reading.lists.sub_types[0], (Texts{"scancode_push", "media_id", "article_id", "view_limited"}));
    // The member name follows the member that held the value: key for scancode_push, media_id for
    // both media_id and view_limited, and article_id for article_id.
    EXPECT_EQ(reading.lists.sub_members[0], (Texts{"key", "media_id", "article_id", "media_id"}));
    EXPECT_EQ(reading.lists.sub_values[0], (Texts{"rselfmenu_0_1", "MEDIA_ID1", "ARTICLE_ID1", "MEDIA_ID2"}));
}

TEST(SubMenuRows, RowsOfOneMainButtonFromTheReply) {
    const std::string reply = R"({"menu":{"button":[{"name":"A"},{"name":"B","sub_button":[
      {"type":"view","name":"V","url":"http://v/","key":"unused"},
      {"type":"click","name":"C","key":"K","url":"http://unused/"},
      {"type":"media_id","name":"M","media_id":"MID"},
      {"type":"View","name":"W","url":"http://w/"}]}]}})";
    // Reads the rows of main button 1 from the raw reply, without the lists.
    const SubMenuReading reading = read_sub_rows(reply, 1);
    // The view row takes its value from url but records key as its member, because it also carries
    // a key. The click row takes its key. "View", which is not exactly view and has only url, gets
    // url for both the value and the member. The fifth row stays blank because B has four
    // sub-buttons.
    const struct {
        const char* title;
        const char* type;
        const char* value;
        const char* member;
    } rows[5] = {{"V", "view", "http://v/", "key"},
                 {"C", "click", "K", "key"},
                 {"M", "media_id", "MID", "media_id"},
                 {"W", "View", "http://w/", "url"},
                 {"", "", "", ""}};
    for (size_t s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(reading.rows[s].title, rows[s].title);
        EXPECT_EQ(reading.rows[s].type, rows[s].type);
        EXPECT_EQ(reading.rows[s].value, rows[s].value);
        EXPECT_EQ(reading.members[s], rows[s].member);
    }
    // An empty or non-JSON reply yields five all-blank rows rather than an error.
    for (const std::string& bad : {std::string(), std::string("not json")}) {
        const SubMenuReading empty = read_sub_rows(bad, 1);
        for (const SubRow& row : empty.rows) EXPECT_EQ(row.title + row.type + row.value, "");
    }
}

TEST(SubMenuRows, RowsOfOneMainButtonFromItsListsRoundTripThroughASave) {
    // What the fetch keeps of a main button with a mini-program and an
    // untyped sub-button: those two are not in the lists, so not in the rows.
    const std::string reply = R"({"menu":{"button":[{"name":"A"},{"name":"B","sub_button":[
      {"type":"miniprogram","name":"P","url":"http://p/","appid":"wx1","pagepath":"pages/x"},
      {"type":"view","name":"V","url":"http://v/"},
      {"name":"U"},
      {"type":"media_id","name":"M","media_id":"MID"}]}]}})";
    SubButtonLists lists = read_menu_reply(reply).lists;
    // The rows come from the lists, so only V and M appear, in list order, and rows 3 to 5 are
    // blank.
    const SubMenuReading reading = sub_rows_of(lists, 1);
    const struct {
        const char* title;
        const char* type;
        const char* value;
        const char* member;
    } rows[5] = {{"V", "view", "http://v/", "url"}, {"M", "media_id", "MID", "media_id"}, {}, {}, {}};
    for (size_t s = 0; s < 5; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(reading.rows[s].title, rows[s].title ? rows[s].title : "");
        EXPECT_EQ(reading.rows[s].type, rows[s].type ? rows[s].type : "");
        EXPECT_EQ(reading.rows[s].value, rows[s].value ? rows[s].value : "");
        EXPECT_EQ(reading.members[s], rows[s].member ? rows[s].member : "");
    }
    // Saving the rows unchanged gives the same lists back.
    const SubButtonLists before = lists;
    // The members read back with the rows are passed unchanged, so the save rebuilds lists
    // identical to those read.
    save_sub_rows(reading.rows, reading.members, lists, 1);
    EXPECT_EQ(lists.sub_names, before.sub_names);
    EXPECT_EQ(lists.sub_types, before.sub_types);
    EXPECT_EQ(lists.sub_values, before.sub_values);
    EXPECT_EQ(lists.sub_members, before.sub_members);

    // Index 0 has no sub-buttons, and index 3 lies past the three main buttons; both give blank
    // rows.
    for (size_t index : {size_t{0}, size_t{3}}) {
        const SubMenuReading empty = sub_rows_of(lists, index);
        for (const SubRow& row : empty.rows) EXPECT_EQ(row.title + row.type + row.value, "") << index;
    }
}

TEST(SubMenuRows, SaveKeepsTitledRowsInOrderWithTheMemberTakenFromTheType) {
    SubButtonLists lists;
    // append takes the main-button index, then the name, type, value and member, and adds one
    // entry to each of the four lists.
    lists.append(0, "kept", "click", "k", "key");
    lists.append(1, "old", "click", "old", "key");
    // Rows with an empty title are dropped whatever their type and value hold; titled rows keep
    // their order. A view row keeps a value without http, and a click row keeps one with http.
    const std::array<SubRow, 5> rows = {{{"", "click", "ignored"},
                                          {"two", "click", "http://not-a-link"},
                                          {"", "", ""},
                                          {"four", "view", "no-http-here"},
                                          {"five", "media_id", "MID"}}};
    const std::array<std::string, 5> members = {"", "key", "", "url", "media_id"};
    // A save replaces index 1's lists rather than adding to them, so the second round gives the
    // same three entries.
    for (int round = 0; round < 2; ++round) {  // saving twice keeps one copy
        save_sub_rows(rows, members, lists, 1);
        EXPECT_EQ(lists.sub_names[1], (Texts{"two", "four", "five"}));
        EXPECT_EQ(lists.sub_types[1], (Texts{"click", "view", "media_id"}));
        EXPECT_EQ(lists.sub_values[1], (Texts{"http://not-a-link", "no-http-here", "MID"}));
        EXPECT_EQ(lists.sub_members[1], (Texts{"key", "url", "media_id"}));
    }
    EXPECT_EQ(lists.sub_names[0], (Texts{"kept"})) << "other main buttons keep their lists";

    // A type the row was not fetched with and that is neither view nor click.
    const std::array<SubRow, 5> typed = {{{"x", "View", "http://x"}, {}, {}, {}, {}}};
    // No members are given, and "View" is neither view nor click, so the member falls back to key.
    save_sub_rows(typed, {}, lists, 2);
    EXPECT_EQ(lists.sub_members[2], (Texts{"key"}));

    // Saving five empty rows clears all four lists of that main button.
    save_sub_rows({}, {}, lists, 1);
    EXPECT_TRUE(lists.sub_names[1].empty() && lists.sub_types[1].empty() && lists.sub_values[1].empty() &&
                lists.sub_members[1].empty());
}

} // namespace
} // namespace gw
