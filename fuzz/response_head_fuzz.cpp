// The HTTP client's reading of a response head: the status text, the
// Set-Cookie spelling, the collected cookies, the Location, and the merge
// of the collected cookies into the caller's. Input: the caller's cookie
// text (its length from the end), then the raw head.
#include "fuzz_support.h"

#include "http/cookie_merge.h"
#include "http/response_head.h"
#include "system/ascii_case.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string_view> lines_of(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        size_t end = head.find("\r\n");
        lines.push_back(head.substr(0, end));
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    }
    return lines;
}

bool contains_on_boundary(std::string_view text, std::string_view needle) {
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        if (gw::fuzz::on_character_boundary(text, at)) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t options = input.ConsumeIntegral<uint8_t>();
    const size_t cookies_length = input.ConsumeIntegralInRange<size_t>(0, 255);
    const std::string caller_cookies = input.ConsumeBytesAsString(cookies_length);
    const std::string raw_head = input.ConsumeRemainingBytesAsString();

    gw::ResponseHeadOutputs out;
    gw::process_response_head(raw_head, out);

    // The head comes back as it was, but for the letter case of some
    // letters (the Set-Cookie spelling).
    FUZZ_REQUIRE(out.response_headers.size() == raw_head.size());
    FUZZ_REQUIRE(gw::equal_ignoring_case(out.response_headers, raw_head));
    // Every line that names Set-Cookie in any case now spells it so.
    for (std::string_view line : lines_of(out.response_headers)) {
        std::string upper(line);
        for (char& c : upper) c = gw::ascii_upper(c);
        if (upper.find("SET-COOKIE") == std::string::npos) continue;
        // Only where the name starts on a character boundary does it count.
        bool spelled = line.find("Set-Cookie") != std::string_view::npos;
        for (size_t at = upper.find("SET-COOKIE"); at != std::string::npos; at = upper.find("SET-COOKIE", at + 1))
            if (gw::fuzz::on_character_boundary(line, at)) FUZZ_REQUIRE(spelled);
    }

    // The status text: from the 10th character to the end of its line.
    if (raw_head.size() > 9) {
        FUZZ_REQUIRE(raw_head.compare(9, out.status_text.size(), out.status_text) == 0);
        FUZZ_REQUIRE(out.status_text.find("\r\n") == std::string::npos);
    } else {
        FUZZ_REQUIRE(out.status_text.empty());
    }

    // The cookies of a head are those of its Set-Cookie lines, each taken
    // alone, joined by "; ". A cookie has no spaces at its ends and no ";"
    // of its own (one may be the second byte of a character).
    const auto lines = lines_of(out.response_headers);
    std::string joined;
    bool any = false;
    for (std::string_view line : lines) {
        gw::ResponseHeadOutputs alone;
        gw::process_response_head("HTTP/1.1 200 OK\r\n" + std::string(line) + "\r\n\r\n", alone);
        if (!contains_on_boundary(line, "Set-Cookie")) {
            FUZZ_REQUIRE(alone.received_cookies.empty());
            continue;
        }
        const std::string& value = alone.received_cookies;
        FUZZ_REQUIRE(gw::trim_spaces(value) == value);
        for (size_t at = 0; at < value.size(); at += static_cast<unsigned char>(value[at]) >= 0x80 ? 2 : 1)
            FUZZ_REQUIRE(value[at] != ';');
        if (any) joined += "; ";
        joined += value;
        any = true;
    }
    FUZZ_REQUIRE(out.received_cookies == joined);

    // The last line that begins "Location: " in any case gives the rest of it.
    std::string_view last_location;
    bool found = false;
    for (std::string_view line : lines)
        if (line.size() >= 10 && gw::equal_ignoring_case(line.substr(0, 10), "location: ")) {
            last_location = line.substr(10);
            found = true;
        }
    FUZZ_REQUIRE(out.location_found == found);
    if (found) FUZZ_REQUIRE(out.location == last_location);

    // The merge as the client runs it: the result is the caller's new
    // cookie text, with every cookie the server set and did not delete.
    if (options & 1) {
        std::string cookies = caller_cookies;
        std::string received_copy = out.received_cookies;
        const std::string merged = gw::merge_cookies(cookies, received_copy);
        FUZZ_REQUIRE(merged == cookies);
        // Each separator ";" becomes "; ", and nothing else is added.
        FUZZ_REQUIRE(merged.size() <= 2 * (caller_cookies.size() + out.received_cookies.size()) + 2);
    }
    return 0;
}
