/*
 * Checks the JSON helpers against fixed tables: number_text for doubles and for parsed values,
 * stringify for compact output, and parse_json for what text it accepts and how deep it lets
 * arrays nest. Each row runs in a loop with its own text as the failure message, so a failing row
 * names itself.
 */
#include "script/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using gw::JsonValue;

// Negative zero prints as 0. Plain notation holds from 1e-6 up to below 1e21; outside that range
// an exponent with an explicit sign is used. So 1e20 prints as 21 digits while 1e21 gives 1e+21,
// and 0.000001 stays plain while 1e-7 switches. The digits are the fewest that read back to the
// same double, which is why 0.1+0.2 needs seventeen of them.
TEST(JsonNumberText, WrittenAsAScriptEngineWritesThem) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-1.0, "-1"},
        {3.0, "3"},
        {40001.0, "40001"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-123.456, "-123.456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {9007199254740992.0, "9007199254740992"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-7"},
        {1.23e-18, "1.23e-18"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(gw::number_text(c.value), c.text) << c.text;
}

// Parsed integers come back with every digit, even past a double's precision. So
// 12345678901234567890, above the signed 64-bit range, and the signed 64-bit minimum both survive.
// Other forms are normalized: 2.50 gives 2.5, 1E3 gives 1000 and -0.0 gives 0.
TEST(JsonNumberText, ParsedIntegersStayExact) {
    struct Case {
        const char* json;
        const char* text;
    };
    const Case cases[] = {
        {"42", "42"},
        {"-42", "-42"},
        {"12345678901234567890", "12345678901234567890"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"2.50", "2.5"},
        {"1E3", "1000"},
        {"-0.0", "0"},
    };
    for (const auto& c : cases) {
        JsonValue value;
        ASSERT_TRUE(gw::parse_json(c.json, value)) << c.json;
        EXPECT_EQ(gw::number_text(value), c.text) << c.json;
    }
    // A value that is not a number gives empty text, even when it is a string of digits.
    EXPECT_EQ(gw::number_text(JsonValue("7")), "") << "a string is no number";
}

TEST(JsonStringify, CompactWithTheScriptEscapes) {
    struct Case {
        JsonValue value;
        const char* json;
    };
    const Case cases[] = {
        {JsonValue::object(), "{}"},
        {JsonValue::array(), "[]"},
        {JsonValue(nullptr), "null"},
        {JsonValue(true), "true"},
        {JsonValue("\b\t\n\f\r\"\\/"), R"("\b\t\n\f\r\"\\/")"},
        {JsonValue(std::string("\x01\x1f\0z", 4)), R"("\u0001\u001f\u0000z")"},
        {JsonValue("\x7f"), R"("\u007f")"},
        {JsonValue("a\xc2\x9f" "b\xc2\xa0"), "\"a\\u009fb\xc2\xa0\""},  // U+009F escaped, U+00A0 not
        {JsonValue("\xc2\xad"), R"("\u00ad")"},                          // soft hyphen
        {JsonValue("\xd8\x80\xdc\x8f"), R"("\u0600\u070f")"},
        {JsonValue("\xe2\x80\x8c\xe2\x80\xa8\xe2\x80\xaf"), R"("\u200c\u2028\u202f")"},
        {JsonValue("\xe2\x81\xa0\xef\xbb\xbf\xef\xbf\xbd"), R"("\u2060\ufeff\ufffd")"},
        {JsonValue("\xe4\xb8\xad\xe6\x96\x87"), "\"\xe4\xb8\xad\xe6\x96\x87\""},  // 中文 as it is
        {JsonValue(std::nan("")), "null"},
        {JsonValue(std::numeric_limits<double>::infinity()), "null"},
        {JsonValue::parse(R"({"z":1,"a":[1.5,{"b":null}],"m":"x"})"), R"({"z":1,"a":[1.5,{"b":null}],"m":"x"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(gw::stringify(c.value), c.json) << c.json;
}

TEST(JsonParse, AcceptsJsonTextOnly) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"{}", true},
        {"[]", true},
        {" {\"a\" : [1, 2] }\r\n", true},
        {"null", true},
        {"3", true},
        {"\"x\"", true},
        {"true", true},
        {"", false},
        {"   ", false},
        {"{a:1}", false},
        {"{'a':1}", false},
        {"[1,]", false},
        {"{\"a\":1} x", false},
        {"// note\n{}", false},
        {"alert(1)", false},
        {"function(){return 1}()", false},
        {"new Array()", false},
        {"0x10", false},
        {"\"\xff\xfe\"", false},  // not UTF-8
    };
    for (const auto& c : cases) {
        // The preset shows that a rejected text leaves the target as it was. Only rejected rows
        // check it, since an accepted parse overwrites the value.
        JsonValue value = "untouched";
        EXPECT_EQ(gw::parse_json(c.text, value), c.accepted) << c.text;
        if (!c.accepted) {
            EXPECT_EQ(value, "untouched") << c.text;
        }
    }
}

TEST(JsonParse, NestingIsBounded) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    JsonValue value;
    // A document nested exactly json_depth_limit deep parses and one more level fails. A million
    // unclosed brackets must fail as well.
    EXPECT_TRUE(gw::parse_json(nested(gw::json_depth_limit), value));
    EXPECT_FALSE(gw::parse_json(nested(gw::json_depth_limit + 1), value));
    EXPECT_FALSE(gw::parse_json(std::string(1000000, '['), value));
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(gw::parse_json("[\"" + std::string(2000, '[') + "\\\"\"]", value));
    // The 2000 brackets plus the escaped quote decode to 2001 characters, so none of the brackets
    // counted as nesting.
    EXPECT_EQ(value[0].get<std::string>().size(), 2001u);
}

} // namespace
