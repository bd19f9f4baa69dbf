// The request target every transfer back-end sends, and the URL split of
// the back-ends that take a URL apart themselves.
#include "http/url_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using namespace std::string_literals;

template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

struct EscapeCase {
    const char* name;
    std::string part;
    std::string escaped;
};

class EscapeTarget : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTarget, EscapesSpacesAndBytesBeyondAscii) {
    EXPECT_EQ(gw::escape_target(GetParam().part), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeTarget,
    testing::Values(EscapeCase{"empty", "", ""},
                    EscapeCase{"delimiters_and_escapes_stay", "/a/b?x=1&y=%41#f", "/a/b?x=1&y=%41#f"},
                    EscapeCase{"space", "/a b", "/a%20b"},
                    EscapeCase{"other_ascii_stays", "\t\"<>\x7f", "\t\"<>\x7f"},
                    EscapeCase{"utf8_bytes_upper_case_hex", "中", "%E4%B8%AD"},
                    EscapeCase{"lowest_and_highest_byte", "\x80\xff", "%80%FF"},
                    EscapeCase{"nul_stays", "a\0b"s, "a\0b"s}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    std::string url;
    std::optional<gw::UrlTarget> parts;  // nothing: refused
};

class SplitTargetUrl : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTargetUrl, GivesSchemeHostPortAndTarget) {
    const SplitCase& c = GetParam();
    const std::optional<gw::UrlTarget> got = gw::split_target_url(c.url);
    ASSERT_EQ(got.has_value(), c.parts.has_value());
    if (!got) return;
    EXPECT_EQ(got->secure, c.parts->secure);
    EXPECT_EQ(got->host, c.parts->host);
    EXPECT_EQ(got->port, c.parts->port);
    EXPECT_EQ(got->target, c.parts->target);
}

gw::UrlTarget parts(bool secure, std::string host, int port, std::string target) {
    return {.secure = secure, .host = std::move(host), .port = port, .target = std::move(target)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitTargetUrl,
    testing::Values(
        SplitCase{"nothing_after_host", "http://h", parts(false, "h", 80, "/")},
        SplitCase{"https_default_port", "https://h/", parts(true, "h", 443, "/")},
        SplitCase{"port_path_and_query", "http://h:8080/a/b?x=1&y=2", parts(false, "h", 8080, "/a/b?x=1&y=2")},
        SplitCase{"query_right_after_host", "http://h?q=1", parts(false, "h", 80, "/?q=1")},
        SplitCase{"fragment_dropped", "http://h/a?b#c?d", parts(false, "h", 80, "/a?b")},
        SplitCase{"fragment_right_after_host", "https://h#top", parts(true, "h", 443, "/")},
        SplitCase{"spaces_escaped", "http://h/a b?c d", parts(false, "h", 80, "/a%20b?c%20d")},
        SplitCase{"utf8_escaped", "http://h/中?q=中", parts(false, "h", 80, "/%E4%B8%AD?q=%E4%B8%AD")},
        SplitCase{"escapes_stay", "http://h/%41%20", parts(false, "h", 80, "/%41%20")},
        SplitCase{"host_case_kept", "http://Ab.CN/", parts(false, "Ab.CN", 80, "/")},
        SplitCase{"utf8_host_kept", "http://中文.cn/", parts(false, "中文.cn", 80, "/")},
        SplitCase{"credentials_dropped", "http://u:p@w@h:81/x", parts(false, "h", 81, "/x")},
        SplitCase{"empty_port_is_the_schemes", "https://h:/x", parts(true, "h", 443, "/x")},
        SplitCase{"leading_zeros_in_port", "http://h:00080/", parts(false, "h", 80, "/")},
        SplitCase{"highest_port", "http://h:65535/", parts(false, "h", 65535, "/")},
        SplitCase{"ipv6_brackets_taken_off", "http://[::1]:8080/x", parts(false, "::1", 8080, "/x")},
        SplitCase{"ipv6_without_port", "https://[::1]/x", parts(true, "::1", 443, "/x")},
        SplitCase{"empty", "", std::nullopt},
        SplitCase{"no_scheme", "h/x", std::nullopt},
        SplitCase{"other_scheme", "ftp://h/", std::nullopt},
        SplitCase{"scheme_in_capitals", "HTTP://h/", std::nullopt},
        SplitCase{"one_slash", "http:/h/", std::nullopt},
        SplitCase{"no_authority", "http:///x", std::nullopt},
        SplitCase{"nothing_after_scheme", "http://", std::nullopt},
        SplitCase{"empty_host", "http://:80/", std::nullopt},
        SplitCase{"only_credentials", "http://u@/x", std::nullopt},
        SplitCase{"port_zero", "http://h:0/", std::nullopt},
        SplitCase{"port_too_large", "http://h:65536/", std::nullopt},
        SplitCase{"port_too_long", "http://h:080808/", std::nullopt},
        SplitCase{"port_not_a_number", "https://h:port/", std::nullopt},
        SplitCase{"not_a_url", "not a url", std::nullopt}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

} // namespace
