/*
 * Checks gw::JsonDocument, a JSON tree read and edited through text paths such as
 * "menu.button[2].sub_button[1].name". Tests write their JSON in UTF-8 and pass it through cp936
 * before parse, since the document takes and gives code-page-936 text. The cases cover parsing,
 * type codes and text reads through valid, absent and malformed paths, then counts, numbers,
 * setters, pushes, root edits, deletes and key lists. They also cover how copies share or separate
 * the tree. Comments marked "joining 1", "joining 2" and "joining 3" say which of three rules a
 * method uses to put a path after the root, and the cases under them show how "" and a leading "["
 * fare under each.
 */
#include "script/json_document.h"

#include "system/code_page.h"

#include "support/local_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using gw::JsonDocument;

// Tests are written in UTF-8; the document takes and gives local text.
using gw::test::cp936;

// A menu query reply of three main buttons: click, view, and one with
// sub-buttons only.
const char* const menu_reply = R"({"menu":{"button":[
  {"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC"},
  {"type":"view","name":"搜索","url":"http://www.soso.com/"},
  {"name":"菜单","sub_button":[
     {"type":"view","name":"视频","url":"http://v.qq.com/"},
     {"type":"click","name":"赞一下我们","key":"V1001_GOOD"}]}]}})";

// Values of every kind, for the type and text tables.
const char* const kinds = R"({"n":1.5,"i":3,"s":"x","o":{"k":1},"e":{},"a":[10,"b"],"t":true,"f":false,"z":null,"0":"zero"})";

// A failed parse is recorded without stopping the test, so the caller still gets a document back.
JsonDocument parsed(const std::string& json_utf8) {
    JsonDocument d;
    EXPECT_TRUE(d.parse(cp936(json_utf8))) << json_utf8;
    return d;
}

// button[2] has no type, so its type text is "". An index past the end and a path through an
// absent button also give "" rather than failing.
TEST(JsonDocumentMenu, ReadsTheMenuReply) {
    JsonDocument d = parsed(menu_reply);
    EXPECT_EQ(d.count("menu.button"), 3);
    EXPECT_EQ(d.get_text("menu.button[0].name"), cp936("今日歌曲"));
    EXPECT_EQ(d.get_text("menu.button[0].type"), "click");
    EXPECT_TRUE(d.exists("menu.button[0].key"));
    EXPECT_FALSE(d.exists("menu.button[0].url"));
    EXPECT_EQ(d.get_text("menu.button[1].url"), "http://www.soso.com/");
    EXPECT_EQ(d.type_of("menu.button"), JsonDocument::type_array);
    EXPECT_EQ(d.type_of("menu"), JsonDocument::type_object);
    EXPECT_EQ(d.get_text("menu.button[2].type"), "");
    EXPECT_EQ(d.get_text("menu.button[2].sub_button[1].name"), cp936("赞一下我们"));
    EXPECT_EQ(d.get_text("menu.button[2].sub_button[4].name"), "") << "absent sub-button";
    EXPECT_EQ(d.get_text("menu.button[3].sub_button[0].name"), "") << "through an absent button";
    EXPECT_EQ(d.count("menu.button[2].sub_button"), 2);
}

// An error reply parses as an ordinary object, and its number errcode reads back as the text
// "40001".
TEST(JsonDocumentMenu, ReplyWithoutMenuParsesButCountsNoButtons) {
    JsonDocument d = parsed(R"({"errcode":40001,"errmsg":"invalid credential"})");
    EXPECT_LT(d.count("menu.button"), 1);
    EXPECT_EQ(d.get_text("errcode"), "40001");
    EXPECT_EQ(d.get_text("menu.button[0].name"), "");
}

// Each text here either is not JSON or has a null root ("null"), so parse returns false. The
// member set before is gone afterwards: the document is left with a null root that writes as
// "null". JavaScript that is not JSON, such as an unquoted key or a call, is rejected too.
TEST(JsonDocumentParse, FailedParseLeavesANullRoot) {
    for (const std::string text : {"", "not json", "{\"a\":", "null", "{a:1}", "alert('x')"}) {
        JsonDocument d;
        d.set_member("before", "v");
        EXPECT_FALSE(d.parse(text)) << text;
        EXPECT_FALSE(d.exists("before")) << text;
        EXPECT_FALSE(d.exists("menu")) << text;
        EXPECT_EQ(d.get_text("menu.button[0].name"), "") << text;
        EXPECT_EQ(d.get_text("before"), "") << text;
        EXPECT_EQ(d.count("menu.button"), 0) << text;
        EXPECT_EQ(d.type_of(), JsonDocument::type_null) << text;
        EXPECT_EQ(d.to_json(), "null") << text;
    }
}

// Scalar and array roots parse. A default-constructed document holds an empty object, unlike the
// null root left by a failed parse.
TEST(JsonDocumentParse, ScalarRootsAreValues) {
    EXPECT_EQ(parsed("3").type_of(), JsonDocument::type_number);
    EXPECT_EQ(parsed("\"s\"").type_of(), JsonDocument::type_string);
    EXPECT_EQ(parsed("[1,2]").type_of(), JsonDocument::type_array);
    JsonDocument d;
    EXPECT_EQ(d.to_json(), "{}") << "a new document holds an empty object";
}

// true and false share type_other. A value absent at the last step of a path is type_null, while a
// path that passes through something absent or null, or that is malformed, gives type_other.
TEST(JsonDocumentTypes, EveryTypeCode) {
    JsonDocument d = parsed(kinds);
    struct Case {
        const char* path;
        int code;
    };
    // Under joining 2 an empty path names the root itself, here an object.
    const Case cases[] = {
        {"", JsonDocument::type_object},
        {"n", JsonDocument::type_number},
        {"i", JsonDocument::type_number},
        {"s", JsonDocument::type_string},
        {"o", JsonDocument::type_object},
        {"e", JsonDocument::type_object},
        {"a", JsonDocument::type_array},
        {"a[0]", JsonDocument::type_number},
        {"a[1]", JsonDocument::type_string},
        {"t", JsonDocument::type_other},
        {"f", JsonDocument::type_other},
        {"z", JsonDocument::type_null},
        {"missing", JsonDocument::type_null},          // absent from an existing object
        {"a[7]", JsonDocument::type_null},             // absent element of an existing array
        {"s.length", JsonDocument::type_null},         // members of a string are absent
        {"missing.x", JsonDocument::type_other},       // through an absent member
        {"a[7].x", JsonDocument::type_other},          // through an absent element
        {"z.x", JsonDocument::type_other},             // through null
        {"[0]", JsonDocument::type_other},             // joining 2: ".[0]" is no path
        {"a..b", JsonDocument::type_other},
        {"a[", JsonDocument::type_other},
        {"a[x]", JsonDocument::type_other},
        {"o.1k", JsonDocument::type_other},            // a name cannot start with a digit
    };
    for (const auto& c : cases) EXPECT_EQ(d.type_of(c.path), c.code) << c.path;
}

// Scalars come back as their text, containers and booleans as JSON, and null and absent values as
// "". With as_json set, a string comes back quoted and null as "null", but an absent value is
// still "".
TEST(JsonDocumentText, GetTextByKind) {
    JsonDocument d = parsed(kinds);
    struct Case {
        const char* path;
        bool as_json;
        const char* text;
    };
    const Case cases[] = {
        {"n", false, "1.5"},
        {"i", false, "3"},
        {"s", false, "x"},
        {"z", false, ""},
        {"missing", false, ""},
        {"missing.x", false, ""},
        {"a[7]", false, ""},
        {"a[7].x", false, ""},
        {"t", false, "true"},
        {"f", false, "false"},
        {"o", false, R"({"k":1})"},
        {"a", false, R"([10,"b"])"},
        {"a[0]", false, "10"},
        {"[0]", false, "zero"},          // joining 1: "[..." follows the root directly
        {"[\"s\"]", false, "x"},
        {"['o'].k", false, "1"},
        {"", false, ""},                 // joining 1 has no empty case
        {"s", true, "\"x\""},
        {"z", true, "null"},
        {"missing", true, ""},
        {"o", true, R"({"k":1})"},
        {"a[1]", true, "\"b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(d.get_text(c.path, c.as_json), c.text) << c.path << " " << c.as_json;
}

// Under joining 1 a bracket path reaches straight into an array root, and count("") counts the
// root's two elements.
TEST(JsonDocumentText, ArrayRootJoinsBracketPathsDirectly) {
    JsonDocument d = parsed(R"([{"a":1},{"a":2,"b":[5,6,7]}])");
    EXPECT_EQ(d.get_text("[1].a"), "2");
    EXPECT_EQ(d.count("[1].b"), 3);
    EXPECT_EQ(d.count(""), 2) << "count of an empty path counts the root";
    EXPECT_EQ(d.count("[0]"), 1);
    // Joining 3 puts a "." before every path: "[..." is then no path.
    EXPECT_FALSE(d.exists("[0].a"));
    // get_number cannot follow the path either, so it gives 0 rather than 2.
    EXPECT_EQ(d.get_number("[1].a"), 0);
}

// A quoted name may hold dots, spaces or "]", in single or double quotes that must match. An
// unquoted index is read as a number, so 01 is element 1. A quoted text selects an element only if
// it is the canonical index, so "1" works and "01" does not. On an object, [5] names the member
// "5".
TEST(JsonDocumentText, BracketNamesAndIndexes) {
    JsonDocument d = parsed(R"({"a.b":1,"x y":2,"arr":["first","second"],"5":"five","]":"bracket"})");
    struct Case {
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {"[\"a.b\"]", "1"},
        {"['x y']", "2"},
        {"arr[\"1\"]", "second"},   // a canonical index text names an element
        {"arr[01]", "second"},      // an index is a number
        {"arr[\"01\"]", ""},        // but "01" is only a name
        {"arr[-1]", ""},            // no element; arrays have no member "-1"
        {"[5]", "five"},            // an index on an object names a member
        {"[\"]\"]", "bracket"},
        {"arr[1", ""},
        {"['a.b\"]", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(d.get_text(c.path), c.text) << c.path;
}

// Paths are local text as well as values. On output, any character code page 936 cannot hold
// becomes "?".
TEST(JsonDocumentText, LocalTextInAndOut) {
    JsonDocument d = parsed(R"({"菜单":{"名字":"中文值"},"emoji":"a😀b"})");
    EXPECT_EQ(d.get_text(cp936("菜单.名字")), cp936("中文值"));
    EXPECT_EQ(d.to_json(), cp936(R"({"菜单":{"名字":"中文值"},"emoji":"a?b"})"))
        << "what code page 936 cannot hold becomes ?";
    // A NUL inside a string ends the local text.
    JsonDocument n = parsed(R"({"s":"ab\u0000cd"})");
    EXPECT_EQ(n.get_text("s"), "ab");
}

// Objects count their members (the root has 10) and arrays their elements. Scalars, null and
// absent paths all count 0.
TEST(JsonDocumentCount, CountsElementsAndMembers) {
    JsonDocument d = parsed(kinds);
    struct Case {
        const char* path;
        int count;
    };
    const Case cases[] = {
        {"", 10}, {"a", 2}, {"o", 1}, {"e", 0}, {"s", 0}, {"n", 0}, {"t", 0}, {"z", 0}, {"missing", 0}, {"missing.x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(d.count(c.path), c.count) << c.path;
}

// A string converts only when its whole text is a number, so "12 apples" gives 0. true gives 1,
// and null, absent paths and "" give 0.
TEST(JsonDocumentNumbers, GetNumberAndNumberTexts) {
    JsonDocument d = parsed(R"({"n":1.5,"i":-3,"s":"12.5","w":"12 apples","t":true,"z":null})");
    struct Case {
        const char* path;
        double number;
    };
    const Case cases[] = {
        {"n", 1.5}, {"i", -3}, {"s", 12.5}, {"w", 0}, {"t", 1}, {"z", 0}, {"missing", 0}, {"missing.x", 0}, {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(d.get_number(c.path), c.number) << c.path;

    // A whole value is written without a decimal point, and 1e21 in exponent form. NaN reads as
    // the text "NaN" but is written as JSON null, since JSON has no NaN.
    d.set_member_number("whole", 3.0);
    d.set_member_number("third", 1.0 / 3);
    d.set_member_number("big", 1e21);
    d.set_member_number("nan", std::nan(""));
    EXPECT_EQ(d.get_text("whole"), "3");
    EXPECT_EQ(d.get_text("third"), "0.3333333333333333");
    EXPECT_EQ(d.get_text("big"), "1e+21");
    EXPECT_EQ(d.get_text("nan"), "NaN");
    EXPECT_EQ(d.get_member_json("nan"), "null");
    EXPECT_EQ(d.type_of("whole"), JsonDocument::type_number);
}

// Every value is stored as a plain string, whether it holds quotes, backslashes, line breaks,
// script text or JSON text. Each reads back unchanged, is typed string and survives to_json
// followed by parse.
TEST(JsonDocumentSetters, ValuesLandUnchanged) {
    const std::string values[] = {
        "it's",      "back\\slash", "line\r\nbreak", "quote\"d",  "tab\there", "'); alert(1); ('",
        "</script>", "{\"a\":1}",   cp936("中文'\"\\"),  "",          "\\u0041",
    };
    for (const std::string& v : values) {
        JsonDocument d;
        d.set_member("m", v);
        d.push(v, "list");
        d.push(v, "list");
        EXPECT_EQ(d.get_text("m"), v);
        EXPECT_EQ(d.type_of("m"), JsonDocument::type_string) << v;
        EXPECT_EQ(d.get_element_text(1, "list"), v);

        // The JSON text written reads back to the same values.
        JsonDocument again;
        ASSERT_TRUE(again.parse(d.to_json())) << d.to_json();
        EXPECT_EQ(again.get_text("m"), v);
        EXPECT_EQ(again.get_text("list[0]"), v);

        JsonDocument array_root;
        array_root.reset_root(JsonDocument::type_array);
        array_root.set_root_element(0, v);
        EXPECT_EQ(array_root.get_element_text(0), v);

        // A string root is reached by none of the path reads. Its to_json still parses back as a
        // string.
        JsonDocument string_root;
        string_root.set_root_value(v);
        EXPECT_EQ(string_root.type_of(), JsonDocument::type_string);
        EXPECT_EQ(string_root.get_text("", true), "") << "joining 1 has no empty path";
        JsonDocument copy;
        ASSERT_TRUE(copy.parse(string_root.to_json()));
        EXPECT_EQ(copy.type_of(), JsonDocument::type_string);
        JsonDocument holder;
        // With the raw flag the quoted JSON text is parsed, so the member holds the string itself
        // rather than the quoted form.
        holder.set_member("v", string_root.to_json(), true);
        EXPECT_EQ(holder.get_text("v"), v);
    }
}

// Raw setters take only JSON text. An empty raw text becomes {} for set_member, while
// set_member_expression and set_root_value leave the document as it was.
TEST(JsonDocumentSetters, RawValuesAreJsonTextOnly) {
    JsonDocument d;
    d.set_member("obj", R"({"k":[1,2]})", true);
    EXPECT_EQ(d.get_member_json("obj"), R"({"k":[1,2]})");
    d.set_member("empty", "", true);
    EXPECT_EQ(d.get_member_json("empty"), "{}");
    d.set_member_expression("expr", "[true,null]");
    EXPECT_EQ(d.get_member_json("expr"), "[true,null]");

    const std::string before = d.to_json();
    // Every raw setter refuses these non-JSON texts: a call, a constructor, an unquoted key, an
    // expression and a single-quoted string. The whole document text stays unchanged.
    for (const std::string script : {"alert(1)", "new Array()", "{a:1}", "1+1", "'x'"}) {
        d.set_member("obj", script, true);
        d.set_member_expression("expr", script);
        d.push(script, "expr", true);
        d.set_root_element(0, script, true);
        d.set_root_value(script, true);
        EXPECT_EQ(d.to_json(), before) << script;
    }
    d.set_member_expression("expr", "");
    d.set_root_value("", true);
    EXPECT_EQ(d.to_json(), before);
}

// Only the last step of a setter path is created. Every step before it must already exist and be
// of the right kind, or the call does nothing.
TEST(JsonDocumentSetters, PathsOfTheSetters) {
    JsonDocument d = parsed(R"({"a":[1],"o":{},"s":"text"})");
    d.set_member("o.k", "v");                 // new member of an existing object
    d.set_member("a[3]", "v");                // past the end: the gap fills with null
    d.set_member("no.x", "v");                // through an absent member: nothing
    d.set_member("s.x", "v");                 // a member of a string: ignored
    d.set_member("a.name", "v");              // a name on an array: ignored
    d.set_member("a[99999999]", "v");         // far past the end: refused
    d.set_member("", "v");                    // joining 3: no empty path
    d.set_member_number("o.n", 2);
    // a[3] on the one-element array pads indexes 1 and 2, giving [1,null,null,"v"].
    EXPECT_EQ(d.to_json(), R"({"a":[1,null,null,"v"],"o":{"k":"v","n":2},"s":"text"})");
    d.set_member("o.k", "w");                 // an existing member keeps its place
    EXPECT_EQ(d.get_member_json("o"), R"({"k":"w","n":2})");
}

// push with raw text appends the parsed value. An absent member becomes a new array added at the
// end of the object, and a non-array value is replaced by an array in its own place.
TEST(JsonDocumentPush, MakesArraysAndAppends) {
    JsonDocument d = parsed(R"({"a":[1],"n":5,"z":null})");
    d.push("x", "a");
    d.push("[2,3]", "a", true);
    d.push("y", "new");       // absent member: a new array
    d.push("w", "n");         // not an array: replaced by one
    d.push("", "z", true);    // raw and empty: an array with nothing in it
    d.push("q", "no.where");  // through an absent member: nothing
    // "n" and "z" keep their places though their values became arrays, while "new" comes last.
    EXPECT_EQ(d.to_json(), R"({"a":[1,"x",[2,3]],"n":["w"],"z":[],"new":["y"]})");

    // With no path, push works on the root and turns the new document's empty object into an
    // array.
    JsonDocument root;
    root.push("first");
    root.push("{\"k\":1}", "", true);
    EXPECT_EQ(root.to_json(), R"(["first",{"k":1}])");
}

TEST(JsonDocumentRoot, RootOperations) {
    JsonDocument d = parsed("[1,2,3,4]");
    d.remove_root_element(1);
    EXPECT_EQ(d.to_json(), "[1,3,4]");
    // -1 on [1,3,4] removes the last element, 4.
    d.remove_root_element(-1);
    EXPECT_EQ(d.to_json(), "[1,3]");
    // On [1,3], -9 counts back past the start, is taken as index 0 and removes the 1, leaving [3].
    d.remove_root_element(-9);  // counts from the end, then from 0
    EXPECT_EQ(d.to_json(), "[3]");
    d.remove_root_element(5);
    EXPECT_EQ(d.to_json(), "[3]");
    // set_root_element pads a gap with null, as set_member does.
    d.set_root_element(2, "[true]", true);
    EXPECT_EQ(d.to_json(), "[3,null,[true]]");

    JsonDocument o = parsed(R"({"a":1})");
    // Index 7 on an object root sets the member named "7".
    o.remove_root_element(0);  // an object has no elements to remove
    o.set_root_element(7, "seven");
    EXPECT_EQ(o.to_json(), R"({"a":1,"7":"seven"})");

    struct Case {
        int code;
        const char* json;
    };
    // Codes 0 and 4 give an empty object and 5 an empty array. Codes 2, 6 and -1 leave the [9]
    // root unchanged.
    const Case resets[] = {{0, "{}"}, {4, "{}"}, {5, "[]"}, {2, "[9]"}, {6, "[9]"}, {-1, "[9]"}};
    for (const auto& c : resets) {
        JsonDocument r = parsed("[9]");
        r.reset_root(c.code);
        EXPECT_EQ(r.to_json(), c.json) << c.code;
    }
    JsonDocument c = parsed("[9]");
    // clear_root gives an empty object even from an array root. set_root_value with raw text then
    // replaces the whole root.
    c.clear_root();
    EXPECT_EQ(c.to_json(), "{}");
    c.set_root_value("[1,{}]", true);
    EXPECT_EQ(c.to_json(), "[1,{}]");
}

// A deleted member is removed outright, but a deleted array element becomes null, so later indexes
// do not shift. A missing index and a path through an absent member change nothing.
TEST(JsonDocumentDelete, MembersGoElementsBecomeNull) {
    JsonDocument d = parsed(R"({"a":[1,2],"o":{"k":1,"l":2}})");
    d.delete_member("o.k");
    d.delete_member("a[0]");
    d.delete_member("a[9]");
    d.delete_member("no.k");
    EXPECT_EQ(d.to_json(), R"({"a":[null,2],"o":{"l":2}})");
    EXPECT_FALSE(d.exists("a[0]"));
    EXPECT_TRUE(d.exists("a[1]"));
}

// Any present value that is not null exists, including false and an empty object. null, absent
// paths, "" and a bracket-first path give false.
TEST(JsonDocumentExists, ThereAndNotNull) {
    JsonDocument d = parsed(kinds);
    struct Case {
        const char* path;
        bool there;
    };
    const Case cases[] = {
        {"s", true},  {"t", true},     {"f", true},         {"e", true},  {"a[1]", true}, {"z", false},
        {"a[2]", false}, {"missing", false}, {"missing.x", false}, {"", false}, {"[0]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(d.exists(c.path), c.there) << c.path;
}

// keys replaces the caller's vector and returns its new size. Members come in document order and
// array indexes as decimal text. Scalars and absent or unusable paths give none.
TEST(JsonDocumentKeys, NamesOfMembersAndIndexes) {
    std::vector<std::string> list = {"stale"};
    JsonDocument d = parsed(R"({"a":1,"b":{"x,y":1,"toJSONString":2},"arr":[5,6]})");
    EXPECT_EQ(d.keys(list), 3);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "arr"}));
    // Names are given whole, whatever they hold.
    EXPECT_EQ(d.keys(list, "b"), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"x,y", "toJSONString"}));
    EXPECT_EQ(d.keys(list, "arr"), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"0", "1"}));
    for (const char* nothing : {"a", "missing", "missing.x", "[0]"}) {
        list = {"stale"};
        EXPECT_EQ(d.keys(list, nothing), 0) << nothing;
        EXPECT_TRUE(list.empty()) << "the caller's list is replaced";
    }

    JsonDocument ab = parsed(R"({"a":1,"b":2})");
    EXPECT_EQ(ab.keys(list), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

// Each document holds its own root, so parsing one never changes another.
TEST(JsonDocumentCopies, IndependentDocuments) {
    JsonDocument first;
    JsonDocument second;
    ASSERT_TRUE(first.parse(R"({"v":"one"})"));
    EXPECT_EQ(second.to_json(), "{}");
    ASSERT_TRUE(second.parse(R"({"v":"two"})"));
    EXPECT_EQ(first.get_text("v"), "one");
    EXPECT_EQ(second.get_text("v"), "two");
}

// Copy construction and assignment share one root, so an edit through any of them shows in all.
// parse and initialise give only the calling document a new root. After copy.parse, original and
// assigned still show {"added":"yes"}.
TEST(JsonDocumentCopies, CopiesShareTheRootUntilOneParses) {
    JsonDocument original = parsed(R"({"v":1})");
    JsonDocument copy(original);
    copy.set_member("added", "yes");
    EXPECT_EQ(original.get_text("added"), "yes");
    JsonDocument assigned;
    assigned = original;
    assigned.delete_member("v");
    EXPECT_FALSE(copy.exists("v"));

    ASSERT_TRUE(copy.parse(R"({"fresh":true})"));
    EXPECT_EQ(original.to_json(), R"({"added":"yes"})");
    copy.initialise();
    EXPECT_EQ(copy.to_json(), "{}");
    EXPECT_EQ(assigned.to_json(), R"({"added":"yes"})");
}

// Member and element documents are deep copies, so edits on either side stay on that side. A
// missing target, an empty path and an index past the end each give a null document.
TEST(JsonDocumentCopies, MemberAndElementDocumentsAreDeepCopies) {
    JsonDocument d = parsed(R"({"menu":{"button":[{"name":"a","sub":[1]},{"name":"b"}]}})");
    JsonDocument member = d.get_member_document("menu");
    JsonDocument element = d.get_element_document(0, "menu.button");
    EXPECT_EQ(member.count("button"), 2);
    EXPECT_EQ(element.get_text("name"), "a");

    member.set_member("button", "gone");
    element.push("2", "sub", true);
    EXPECT_EQ(d.count("menu.button"), 2);
    EXPECT_EQ(d.get_member_json("menu.button[0].sub"), "[1]");
    d.set_member("menu.button[0].name", "changed");
    EXPECT_EQ(element.get_text("name"), "a");
    EXPECT_EQ(element.get_member_json("sub"), "[1,2]");

    // A bracket-first path reaches the member here, though get_member_document("") does not reach
    // the root.
    JsonDocument bracket = d.get_member_document("[\"menu\"].button[1]");
    EXPECT_EQ(bracket.to_json(), R"({"name":"b"})");
    JsonDocument scalar = d.get_element_document(1, "menu.button[0].sub");
    EXPECT_EQ(scalar.to_json(), "null") << "past the end";
    for (const JsonDocument& missing : {d.get_member_document("menu.none"), d.get_member_document("no.where"),
                                        d.get_member_document(""), d.get_element_document(5, "menu.button")}) {
        EXPECT_EQ(missing.to_json(), "null");
        EXPECT_EQ(missing.type_of(), JsonDocument::type_null);
        EXPECT_FALSE(missing.exists("name"));
    }
}

// The index selects an array element at the path, or on an object names the member "0". A negative
// or too large index gives "". A null element gives "" unless as_json is set, and an empty path
// does not reach the root.
TEST(JsonDocumentElements, ElementTexts) {
    JsonDocument d = parsed(R"({"list":["a",2,{"k":"v"},null],"obj":{"0":"zero"}})");
    struct Case {
        int index;
        const char* path;
        bool as_json;
        const char* text;
    };
    const Case cases[] = {
        {0, "list", false, "a"},
        {1, "list", false, "2"},
        {2, "list", false, R"({"k":"v"})"},
        {3, "list", false, ""},
        {4, "list", false, ""},
        {-1, "list", false, ""},
        {0, "list", true, "\"a\""},
        {3, "list", true, "null"},
        {4, "list", true, ""},
        {0, "obj", false, "zero"},
        {0, "missing", false, ""},
        {0, "", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.get_element_text(c.index, c.path, c.as_json), c.text) << c.index << " " << c.path;
}

} // namespace
