// The table of the platform's error codes: every code the gateway's calls
// are documented to meet has its meaning, and only those.
#include "platform/error_meanings.h"

#include "common/text_routines.h"

#include <gtest/gtest.h>

namespace {

// For each listed code the meaning must be non-empty, and error_meaning_text must equal "错误码", the
// code, "：" and that meaning, converted to local text. Neighbouring codes, 0, -2 and the largest
// long long give empty text from both functions.
TEST(ErrorMeanings, EveryDocumentedCodeHasItsMeaningAndNoOtherCodeHasOne) {
    const long long documented[] = {-1,    40001, 40002, 40013, 40014, 40016, 40017, 40018, 40019, 40020,
                                    40023, 40024, 40025, 40026, 40027, 40029, 40125, 40164, 41001, 41002,
                                    41004, 42001, 43004, 45009, 45011, 45015, 45047, 46003, 48001, 50002};
    for (long long code : documented) {
        SCOPED_TRACE(code);
        const std::string meaning(gw::platform_error_meaning_utf8(code));
        EXPECT_FALSE(meaning.empty());
        EXPECT_EQ(gw::local_to_utf8(gw::error_meaning_text(code)), "错误码" + std::to_string(code) + "：" + meaning);
    }
    for (long long code : {0LL, 1LL, 40000LL, 40003LL, 61451LL, -2LL, 9223372036854775807LL}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(gw::platform_error_meaning_utf8(code).empty());
        EXPECT_TRUE(gw::error_meaning_text(code).empty());
    }
}

TEST(ErrorMeanings, SayWhatTheOperatorMustDo) {
    const std::pair<long long, const char*> cases[] = {
        {40164, "调用接口的IP地址不在白名单中，请在公众平台的接口IP白名单中设置"},
        {45015, "回复时间超过限制：用户48小时内没有与公众号互动，或已取消关注"},
        {42001, "access_token已过期，需要重新获取"},
    };
    // Pins the exact wording for three codes whose text tells the operator what to do.
    for (const auto& [code, meaning] : cases) EXPECT_EQ(gw::platform_error_meaning_utf8(code), meaning) << code;
}

} // namespace
