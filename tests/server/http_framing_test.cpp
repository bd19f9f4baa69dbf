/*
 * Checks how frame_http_request decides whether received bytes hold a whole request, how long that
 * request is, and when it is too large. It is checked against small head and body limits, against
 * the default limits, and fed one byte at a time. A head ends at its first blank line, written
 * with CRLF or with a bare LF. Content-Length sets the body, and a missing length takes everything
 * received. Bad, conflicting or chunked lengths count as too large.
 */
#include "server/http_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gw::Framing;
using State = gw::Framing::State;

// The cases pin these limits at a 64-byte head and a 16-byte body: head_of(65) and a body of 17
// bytes are the first sizes refused.
constexpr gw::FramingLimits kSmall{64, 16};

// Turns a state into text, so a failed EXPECT_STREQ prints its name. "?" covers any value outside
// the enum.
const char* name_of(State state) {
    switch (state) {
    case State::incomplete: return "incomplete";
    case State::complete: return "complete";
    case State::too_large: return "too_large";
    }
    return "?";
}

const std::string kGet = "GET /?a=1 HTTP/1.1\r\nHost: x\r\n\r\n";  // 31 bytes
// 17 + 19 + 2 = 38 bytes. The expected lengths in the cases are counted from it.
const std::string kPostHead = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n";

std::string post_with_length(const std::string& value) {
    return "POST / HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\n";
}

// A head of exactly `size` bytes, blank line included.
std::string head_of(size_t size) {
    // The prefix is 19 bytes, and 'a's fill up to size − 4 before the blank line. Any size below
    // 23 would underflow.
    std::string head = "GET / HTTP/1.1\r\nX: ";
    head += std::string(size - head.size() - 4, 'a');
    return head + "\r\n\r\n";
}

TEST(HttpFraming, Cases) {
    struct Case {
        const char* name;
        std::string received;
        State state;
        size_t length;  // when complete
    };
    // The lengths are worked out by hand. With no space after the colon, the head is 37 bytes, so
    // 37 + 5 = 42. Tab and blanks add 3 bytes, so 41 + 5 = 46 would not fit and the result is
    // instead 40 + 5 = 45. A request line holding the header name is 34 bytes with no headers.
    // Without a length, two GETs frame as 31 + 10 = 41. With a length, the trailing GET is left
    // out, giving 43. The LF forms count single bytes: 28, 35 + 5 and 25.
    const Case cases[] = {
        {"nothing yet", "", State::incomplete, 0},
        {"head without blank line", "GET / HTTP/1.1\r\nHost: x\r\n", State::incomplete, 0},
        {"blank line half there", "GET / HTTP/1.1\r\nHost: x\r\n\r", State::incomplete, 0},
        {"GET complete at the blank line", kGet, State::complete, kGet.size()},
        {"POST without its body", kPostHead, State::incomplete, 0},
        {"POST with part of its body", kPostHead + "1234", State::incomplete, 0},
        {"POST with all its body", kPostHead + "12345", State::complete, kPostHead.size() + 5},
        {"header name in any case", "POST / HTTP/1.1\r\ncontent-LENGTH:5\r\n\r\n12345", State::complete,
         kPostHead.size() + 4},
        {"blanks around the value", "POST / HTTP/1.1\r\nContent-Length: \t5 \r\n\r\n12345", State::complete,
         kPostHead.size() + 7},
        {"zero length", post_with_length("0"), State::complete, post_with_length("0").size()},
        {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n12345",
         State::complete, kPostHead.size() + 19 + 5},
        {"name in the request line is no header", "GET /Content-Length:5 HTTP/1.1\r\n\r\n", State::complete, 34},
        {"other header ending in the name", "GET / HTTP/1.1\r\nX-Content-Length: 5\r\n\r\n", State::complete, 39},
        // Without Content-Length everything that came with the head is its body.
        {"two requests back to back", kGet + "GET /b\r\n\r\n", State::complete, kGet.size() + 10},
        {"POST without length keeps its body bytes", "POST / HTTP/1.1\r\nHost: x\r\n\r\n<xml>1</xml>", State::complete,
         40},
        {"body bytes without length over the limit", "POST / HTTP/1.1\r\n\r\n" + std::string(17, 'b'),
         State::too_large, 0},
        {"head ending in LF LF", "GET /?a=1 HTTP/1.1\nHost: x\n\n", State::complete, 28},
        {"LF LF with a body after the length", "POST / HTTP/1.1\nContent-Length: 5\n\n12345", State::complete,
         40},
        {"LF LF without all of its body", "POST / HTTP/1.1\nContent-Length: 5\n\n1234", State::incomplete, 0},
        {"LF then CR LF ends a head", "GET / HTTP/1.1\nHost: x\n\r\n", State::complete, 25},
        {"CR CR is no blank line", "GET / HTTP/1.1\r\r\r\r", State::incomplete, 0},
        {"POST then GET", kPostHead + "12345" + kGet, State::complete, kPostHead.size() + 5},
        {"head at the limit", head_of(64), State::complete, 64},
        {"head over the limit", head_of(65), State::too_large, 0},
        {"no blank line, one byte short of the limit", head_of(64).substr(0, 63), State::incomplete, 0},
        {"no blank line at the limit", std::string(64, 'a'), State::too_large, 0},
        {"body at the limit", post_with_length("16"), State::incomplete, 0},
        {"body over the limit", post_with_length("17"), State::too_large, 0},
        {"huge length", post_with_length("999999999999"), State::too_large, 0},
        {"length not a number", post_with_length("abc"), State::too_large, 0},
        {"negative length", post_with_length("-1"), State::too_large, 0},
        {"length with a sign", post_with_length("+5"), State::too_large, 0},
        {"two numbers", post_with_length("5 5"), State::too_large, 0},
        {"empty length", post_with_length(""), State::too_large, 0},
        {"hex length", post_with_length("0x5"), State::too_large, 0},
        {"too many digits", post_with_length("99999999999999999999999"), State::too_large, 0},
        {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n123456",
         State::too_large, 0},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         State::too_large, 0},
        {"transfer encoding beside a length", "POST / HTTP/1.1\r\nContent-Length: 5\r\ntransfer-encoding: x\r\n\r\n12345",
         State::too_large, 0},
    };
    for (const auto& c : cases) {
        // Each case frames from the start, with no resume point.
        Framing f = gw::frame_http_request(c.received, kSmall);
        EXPECT_STREQ(name_of(f.state), name_of(c.state)) << c.name;
        // The length is only meaningful for a complete request.
        if (c.state == State::complete) {
            EXPECT_EQ(f.length, c.length) << c.name;
        }
    }
}

TEST(HttpFraming, DefaultLimitsTakeAPlatformMessage) {
    const std::string body(2000, 'x');
    // The limits argument is left out, so the default limits must allow this 2000-byte body.
    const std::string request = "POST /?signature=s&timestamp=1&nonce=2 HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    Framing f = gw::frame_http_request(request);
    EXPECT_STREQ(name_of(f.state), "complete");
    EXPECT_EQ(f.length, request.size());
    // One byte short of the body leaves it incomplete, not too large.
    EXPECT_STREQ(name_of(gw::frame_http_request(request.substr(0, request.size() - 1)).state), "incomplete");
}

// Bytes arriving one at a time, each call resuming where the last one left
// off, end in the same result as one call over everything.
TEST(HttpFraming, ResumingGivesTheSameResult) {
    // These include a stray CR before CRLF and an LF followed by CRLF, so the scan must resume
    // correctly in the middle of a line ending.
    const std::string requests[] = {kGet, kPostHead + "12345", kPostHead + "12345" + kGet,
                                    "GET / HTTP/1.1\r\nX: \r\r\n\r\n", "POST / HTTP/1.1\nContent-Length: 2\n\nab",
                                    "GET / HTTP/1.1\nX: 1\n\r\n"};
    for (const auto& request : requests) {
        Framing whole = gw::frame_http_request(request, kSmall);
        // All fields start at zero, so the first call scans from the beginning.
        Framing last{State::incomplete, 0, 0};
        size_t fed = 0;
        // Each call sees a prefix one byte longer and passes the previous resume point. It stops
        // at the first result other than incomplete, or when the bytes run out.
        while (fed < request.size() && last.state == State::incomplete) {
            ++fed;
            last = gw::frame_http_request(std::string_view(request).substr(0, fed), kSmall, last.resume_at);
        }
        EXPECT_STREQ(name_of(last.state), name_of(whole.state)) << request;
        EXPECT_EQ(last.length, whole.length) << request;
    }
}

} // namespace
