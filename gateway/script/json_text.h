#pragma once
// JSON text in and out for the JSON document, in UTF-8: the number texts a
// JavaScript engine writes, compact JSON with its escapes, and a parser
// that takes JSON text only.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace gw {

using JsonValue = nlohmann::ordered_json;

// Nested arrays and objects deeper than this are refused by `parse_json`.
inline constexpr int json_depth_limit = 512;

// A number as a JavaScript engine writes it: integers without a fraction,
// other values in the shortest form that reads back the same, exponent
// form from 1e21 up and below 1e-6 ("1e+21", "1.5e-7"); "NaN",
// "Infinity", "-Infinity".
std::string number_text(double value);

// The number text of a JSON number of any kind (integers stay exact).
std::string number_text(const JsonValue& number);

// Compact JSON: no whitespace, members in their order, numbers as above
// (not finite: null), strings with the escapes \b \t \n \f \r \" \\ and
// \uXXXX (lower-case hex) for the other control characters and the
// invisible or line-breaking ones (U+007F..U+009F, U+00AD, U+0600..U+0604,
// U+070F, U+17B4, U+17B5, U+200C..U+200F, U+2028..U+202F, U+2060..U+206F,
// U+FEFF, U+FFF0..U+FFFF).
std::string stringify(const JsonValue& value);

// Parses JSON text. False (and `out` untouched) for anything else: empty
// or blank text, trailing text, comments, nesting beyond the limit.
bool parse_json(std::string_view utf8, JsonValue& out);

} // namespace gw
