#pragma once
// The header text an HTTP request is sent with: the caller's lines first,
// then the browser-like default lines the caller's text does not mention.
#include <functional>
#include <string>
#include <string_view>

namespace gw {

// `extra_headers`: lines separated by CR LF, without a final CR LF.
// `cookies`: the caller's cookie text; the Cookie line only when not empty.
// Every line of the result ends with CR LF.
std::string request_header_text(std::string_view extra_headers, std::string_view cookies);

// True when `search` occurs anywhere in `header_text`, in any letter case:
// how a request finds that the caller has written a default line already.
bool header_text_mentions(std::string_view header_text, std::string_view search);

// How every transfer back-end reads a header text: each line in order,
// without its CR LF, handed to `add`; empty lines are skipped. False at the
// first line without a colon (the lines before it were handed over), or as
// soon as `add` returns false.
bool for_each_header_line(std::string_view header_text, const std::function<bool(std::string_view line)>& add);

// True for a line with nothing but blanks after its colon ("Name:").
bool header_value_blank(std::string_view line);

} // namespace gw
