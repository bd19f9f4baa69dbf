// text_between, digits_only and sort_texts on arbitrary local text, each
// held against a plain reading of its rules. Input: the start marker, the
// end marker and the source (front to back), then (from the end) the
// options, the start position and the two marker lengths. The sort takes
// the lines of the source.
#include "fuzz_support.h"

#include "common/text_routines.h"
#include "system/ascii_case.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kQuoteMarker = "#\xD2\xFD\xBA\xC5";  // "#引号"

std::string with_quotes(std::string text) {
    for (size_t at; (at = text.find(kQuoteMarker)) != std::string::npos;) text.replace(at, kQuoteMarker.size(), "\"");
    return text;
}

// Letters folded to upper case, the second byte of a double-byte character
// left as it is.
std::string folded(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (static_cast<unsigned char>(out[i]) >= 0x80) ++i;
        else out[i] = gw::ascii_upper(out[i]);
    }
    return out;
}

// 0-based place of `needle` at or after the 0-based `from`, trying every
// character boundary in turn; npos when absent or empty.
size_t find_on_boundaries(std::string_view source, std::string_view needle, size_t from, bool ignore_case) {
    if (needle.empty()) return std::string_view::npos;
    const std::string want = ignore_case ? folded(needle) : std::string(needle);
    for (size_t at = 0; at < source.size(); at += static_cast<unsigned char>(source[at]) >= 0x80 ? 2 : 1) {
        if (at < from || source.size() - at < needle.size()) continue;
        std::string_view here = source.substr(at, needle.size());
        if ((ignore_case ? folded(here) : std::string(here)) == want) return at;
    }
    return std::string_view::npos;
}

std::string reference_between(std::string_view source, std::string_view start_marker, std::string_view end_marker,
                              long start_position, bool ignore_case) {
    const std::string start = with_quotes(std::string(start_marker));
    const std::string end = with_quotes(std::string(end_marker));
    const size_t from = start_position < 1 ? 0 : static_cast<size_t>(start_position) - 1;
    const size_t p = find_on_boundaries(source, start, from, ignore_case);
    if (p == std::string_view::npos) return {};
    const size_t q = p + start.size();
    const size_t e = find_on_boundaries(source, end, q, ignore_case);
    if (e == std::string_view::npos) return {};
    return std::string(source.substr(q, e - q));
}

// True when sorting {a, b} moves b in front of a: b sorts strictly first.
bool sorts_before(const std::string& b, const std::string& a, bool case_sensitive) {
    std::vector<std::string> pair{a, b};
    gw::sort_texts(pair, false, case_sensitive);
    return pair[0] == b && a != b;
}

bool all_of_class(const std::vector<std::string>& list, bool (*member)(char)) {
    return std::all_of(list.begin(), list.end(),
                       [&](const std::string& s) { return !s.empty() && std::all_of(s.begin(), s.end(), member); });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_letter(c); }

void check_sort(const std::vector<std::string>& list, bool case_sensitive) {
    std::vector<std::string> ascending = list;
    gw::sort_texts(ascending, false, case_sensitive);
    std::vector<std::string> descending = list;
    gw::sort_texts(descending, true, case_sensitive);

    // The same texts, only their order changed.
    std::vector<std::string> a = ascending, b = list;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    FUZZ_REQUIRE(a == b);
    // Descending is ascending reversed.
    FUZZ_REQUIRE(std::equal(ascending.begin(), ascending.end(), descending.rbegin(), descending.rend()));
    // No later text sorts before an earlier one.
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = i + 1; j < ascending.size(); ++j)
            FUZZ_REQUIRE(!sorts_before(ascending[j], ascending[i], case_sensitive));
    if (!case_sensitive) return;
    // Texts of digits only: ascending byte order, a text before the longer
    // ones that begin with it.
    if (all_of_class(list, is_digit)) FUZZ_REQUIRE(std::is_sorted(ascending.begin(), ascending.end()));
    // Of letters and digits: every text that begins with a digit comes
    // before every text that begins with a letter.
    if (all_of_class(list, is_alnum)) {
        auto first_letter = std::find_if(ascending.begin(), ascending.end(),
                                         [](const std::string& s) { return is_letter(s[0]); });
        FUZZ_REQUIRE(std::all_of(first_letter, ascending.end(), [](const std::string& s) { return is_letter(s[0]); }));
    }
    // A text comes before any longer text that begins with it.
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            FUZZ_REQUIRE(!(ascending[j].size() > ascending[i].size() && ascending[j].starts_with(ascending[i])));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t options = input.ConsumeIntegral<uint8_t>();
    const long start_position = input.ConsumeIntegralInRange<long>(-2, 253);
    const size_t start_length = input.ConsumeIntegralInRange<size_t>(0, 31);
    const size_t end_length = input.ConsumeIntegralInRange<size_t>(0, 31);
    const std::string start_marker = input.ConsumeBytesAsString(start_length);
    const std::string end_marker = input.ConsumeBytesAsString(end_length);
    const std::string source = input.ConsumeRemainingBytesAsString();
    const bool ignore_case = options & 1;

    // text_between: the reference, and always a piece of the source.
    const std::string between = gw::text_between(source, start_marker, end_marker, start_position, ignore_case);
    FUZZ_REQUIRE(between == reference_between(source, start_marker, end_marker, start_position, ignore_case));
    FUZZ_REQUIRE(between.size() <= source.size());
    // With the defaults, as every caller in the program uses it.
    FUZZ_REQUIRE(gw::text_between(source, start_marker, end_marker) ==
                 reference_between(source, start_marker, end_marker, 1, false));

    // digits_only: the ASCII digits in order, nothing else.
    std::string digits;
    for (char c : source)
        if (is_digit(c)) digits += c;
    FUZZ_REQUIRE(gw::digits_only(source) == digits);

    // sort_texts over the lines of the source.
    std::vector<std::string> list;
    for (size_t pos = 0; pos <= source.size() && list.size() < 24;) {
        size_t nl = source.find('\n', pos);
        if (nl == std::string::npos) nl = source.size();
        list.push_back(source.substr(pos, nl - pos));
        pos = nl + 1;
    }
    check_sort(list, (options & 2) == 0);
    return 0;
}
