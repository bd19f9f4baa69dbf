// The log lines of the fetch and the submission, byte for byte.
#include "menu/menu_fetch.h"
#include "menu/menu_submission.h"

#include "common/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gw {
namespace {

// The time text is passed through unchanged, so each expected line starts with it in brackets.
const std::string kTime = "Mon, 25-Dec-2017 9:5:3 GMT";

// Converts each line from the local encoding to UTF-8 so the lines can be compared with this
// file's UTF-8 literals.
std::vector<std::string> utf8(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(local_to_utf8(line));
    return out;
}

TEST(MenuFetchLines, ClearedAndOutcomeLines) {
    // An empty old menu leaves just the message; a non-empty one is appended right after it.
    EXPECT_EQ(local_to_utf8(cleared_lists_line(kTime, "")), "[" + kTime + "]\r\n清除数组完毕！\r\n\r\n");
    EXPECT_EQ(local_to_utf8(cleared_lists_line(kTime, utf8_to_local("{\"menu\":\"旧\"}"))),
              "[" + kTime + "]\r\n清除数组完毕！{\"menu\":\"旧\"}\r\n\r\n");
    // On success the reply is dropped ("ignored" is not in the line); on failure it is appended,
    // and an empty reply appends nothing.
    EXPECT_EQ(local_to_utf8(fetch_outcome_line(kTime, true, "ignored")), "[" + kTime + "]\r\n菜单获取成功！\r\n\r\n");
    EXPECT_EQ(local_to_utf8(fetch_outcome_line(kTime, false, "")), "[" + kTime + "]\r\n菜单获取失败！\r\n\r\n");
    EXPECT_EQ(local_to_utf8(fetch_outcome_line(kTime, false, "{\"errcode\":46003,\"errmsg\":\"menu no exist\"}")),
              "[" + kTime + "]\r\n菜单获取失败！{\"errcode\":46003,\"errmsg\":\"menu no exist\"}\r\n\r\n");
}

TEST(MenuSubmissionLines, OnlyErrcodeZeroIsASuccess) {
    // On success the submission gives two lines: the menu text followed by the menu reply, then
    // the success line; every failure gives one line.
    const std::string menu_text = "{MENU}";
    const std::string menu_reply = utf8_to_local("{\"menu\":\"回复\"}");
    const std::string head = "[" + kTime + "]\r\n";
    const struct {
        const char* what;
        std::string reply;
        std::vector<std::string> lines;
    } cases[] = {
        {"errcode 0", "{\"errcode\":0,\"errmsg\":\"ok\"}",
         {head + "{MENU}{\"menu\":\"回复\"}\r\n\r\n", head + "菜单定义成功！\r\n\r\n"}},
        {"platform error", "{\"errcode\":40001,\"errmsg\":\"invalid credential\"}", {head + "菜单定义失败：40001\r\n\r\n"}},
        {"negative code", "{\"errcode\":-1,\"errmsg\":\"system error\"}", {head + "菜单定义失败：-1\r\n\r\n"}},
        {"no reply", "", {head + "菜单定义失败：没有收到平台的应答\r\n\r\n"}},
        {"NUL first", std::string("\0{\"errcode\":0,", 14), {head + "菜单定义失败：没有收到平台的应答\r\n\r\n"}},
        {"no errcode", "<html>网关错误</html>", {head + "菜单定义失败：<html>网关错误</html>\r\n\r\n"}},
        {"errcode alone", "{\"errcode\":0}", {head + "{MENU}{\"menu\":\"回复\"}\r\n\r\n", head + "菜单定义成功！\r\n\r\n"}},
        {"errcode last, with blanks", "{ \"errmsg\" : \"ok\" , \"errcode\" : 45010 }", {head + "菜单定义失败：45010\r\n\r\n"}},
        {"errcode not a number", "{\"errcode\":\"x\",\"errmsg\":\"\"}",
         {head + "菜单定义失败：{\"errcode\":\"x\",\"errmsg\":\"\"}\r\n\r\n"}},
    };
    // Cases cover a leading NUL (the length of 14 keeps it, and it counts as no reply even though
    // errcode 0 follows), a reply with no errcode (the reply itself follows the colon) and a
    // string errcode (treated like none).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8(submission_log_lines(kTime, menu_text, menu_reply, c.reply)), c.lines);
    }
}

// reply_errcode reads a top-level integer errcode when the reply is a JSON object; a nested,
// string or null errcode gives nothing. Otherwise it reads the digits after the first errcode": up
// to the next comma, skipping blanks and stopping at a non-digit ("12ab" gives 12). Too large a
// value clamps to 9223372036854775807.
TEST(MenuSubmissionLines, ErrcodeIsTheTopLevelMemberOfAnObjectElseTheNumberBeforeTheNextComma) {
    const struct {
        const char* reply;
        std::optional<long long> code;
    } cases[] = {
        {"{\"errcode\":0,\"errmsg\":\"ok\"}", 0},
        {"{\"errcode\":65301,\"errmsg\":\"x\"}", 65301},
        {"{\"errcode\":-1,", -1},
        {"{\"errcode\": 40033,", 40033},
        {"{\"errcode\":12ab,", 12},
        {"{\"errcode\":99999999999999999999999,", 9223372036854775807LL},
        // A JSON object: its own member wherever it stands.
        {"{\"errcode\":0}", 0},
        {"{\"errmsg\":\"ok\",\"errcode\":40001}", 40001},
        {"{\"errcode\" : 0, \"errmsg\" : \"ok\"}", 0},
        {"\n{\n  \"errmsg\": \"x\",\n  \"errcode\": -1\n}\n", -1},
        {"{\"errcode\":18446744073709551615}", 9223372036854775807LL},
        {"{\"errmsg\":\"ok\"}", std::nullopt},
        {"{\"data\":{\"errcode\":5,\"x\":1}}", std::nullopt},
        {"{\"errcode\":\"0\",\"errmsg\":\"\"}", std::nullopt},
        {"{\"errcode\":null}", std::nullopt},
        // No JSON: the text after the first errcode": up to the next comma.
        {"errcode\":7, and more", 7},
        {"{\"errcode\":-,", std::nullopt},
    };
    // SCOPED_TRACE puts the reply into any failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(reply_errcode(c.reply), c.code);
    }
}

} // namespace
} // namespace gw
