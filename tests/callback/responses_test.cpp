// The response head and the follow reply, byte for byte with the clock set.
#include "callback/responses.h"

#include "common/text_routines.h"
#include "support/fixed_clock.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "support/transcript.h"

#include <gtest/gtest.h>

namespace gw {
namespace {

class Responses : public testing::Test {
protected:
    Core& core() const { return *core_; }
    // home_ is declared before core_, so the temp directory exists when core_ is built from its
    // path and outlives the core on destruction.
    test::TempDir home_;
    test::TestCore core_{home_.path(), LogSink{}, test::christmas_morning_clock()};
};

TEST_F(Responses, HeadIsTheFourLinesAndNothingElse) {
    // The head is exactly four header lines, a blank line and the body, and the Date fields are
    // not zero-padded (9:5:3).
    EXPECT_EQ(build_response(core(), "body"),
              "HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\n"
              "Date: Mon, 25-Dec-2017 9:5:3 GMT\r\n\r\nbody");
    // An empty body still ends with the blank line that closes the head.
    EXPECT_EQ(build_response(core(), ""),
              "HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\n"
              "Date: Mon, 25-Dec-2017 9:5:3 GMT\r\n\r\n");
}

TEST_F(Responses, TextReplyPiecesInOrderWithoutEscaping) {
    // The content's < and & reach the CDATA section unescaped; the fixed clock's CreateTime is the
    // sealed timestamp 1514163903 followed by 070, and the closing tag keeps its leading space.
    EXPECT_EQ(build_text_reply(core(), utf8_to_local("你好 <b>&"), "oTO", "gh_FROM"),
              "<xml>\r\n<ToUserName><![CDATA[oTO]]></ToUserName>\r\n<FromUserName><![CDATA[gh_FROM]]></FromUserName>"
              "\r\n<CreateTime>1514163903070</CreateTime>\r\n<MsgType><![CDATA[text]]></MsgType>\r\n"
              "<Content><![CDATA[你好 <b>&]]></Content>\r\n </xml>");
}

// cdata_text ends the section before each ">" of a "]]>" and opens a new one, so "]]>" becomes
// "]]" + "]]><![CDATA[" + ">"; "]]" and "]>" hold no full terminator and are left as they are.
TEST(CdataText, CdataEndInContentSplitsTheSection) {
    const struct {
        std::string content, written;
    } cases[] = {
        {"]]>", "]]]]><![CDATA[>"},
        {"a]]>b]]>c", "a]]]]><![CDATA[>b]]]]><![CDATA[>c"},
        {"]]]>", "]]]]]><![CDATA[>"},
        {"]]", "]]"},
        {"]>", "]>"},
        {"", ""},
    };
    // The content is streamed after a failure so the failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(cdata_text(c.content), c.written) << c.content;
}

TEST_F(Responses, SendAndCloseSendsOnceThenCloses) {
    test::Transcript link;
    // The Transcript records each link call in order, so this pins one send of the full response
    // to client 3 followed by one close.
    send_response_and_close(core(), link, 3, "x");
    EXPECT_EQ(link.entries(), (std::vector<std::string>{"send 3: " + build_response(core(), "x"), "close 3"}));
}

} // namespace
} // namespace gw
