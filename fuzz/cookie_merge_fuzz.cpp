// merge_cookies on two arbitrary cookie texts. Input: the caller's cookie
// text (its length from the end), then the received one.
#include "fuzz_support.h"

#include "http/cookie_merge.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(separator, pos);
        if (hit == std::string_view::npos) {
            if (pos < text.size()) pieces.emplace_back(text.substr(pos));
            return pieces;
        }
        pieces.emplace_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
}

// The text without ASCII spaces and full-width spaces that stand on
// character boundaries.
std::string without_spaces(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t n = static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
        std::string_view ch = text.substr(at, n);
        if (ch != " " && ch != "\xA1\xA1") out.append(ch);
        at += n;
    }
    return out;
}

bool deleted(std::string_view piece) { return piece.ends_with("=deleted"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const size_t old_length = input.ConsumeIntegralInRange<size_t>(0, 255);
    const std::string old_text = input.ConsumeBytesAsString(old_length);
    const std::string received_text = input.ConsumeRemainingBytesAsString();

    std::string old_cookies = old_text;
    std::string received = received_text;
    const std::string result = gw::merge_cookies(old_cookies, received);
    FUZZ_REQUIRE(old_cookies == result);
    FUZZ_REQUIRE(received == without_spaces(received_text));

    const std::vector<std::string> old_pieces = split(without_spaces(old_text), ";");
    const std::vector<std::string> new_pieces = split(received, ";");
    const std::vector<std::string> pieces = split(result, "; ");

    // No piece twice, none deleted, none with a ";" in it.
    FUZZ_REQUIRE(std::set<std::string>(pieces.begin(), pieces.end()).size() == pieces.size());
    for (const std::string& p : pieces) {
        FUZZ_REQUIRE(!deleted(p));
        FUZZ_REQUIRE(p.find(';') == std::string::npos);
    }
    // The server's cookies first, in their order, all but the deleted ones;
    // a piece that is empty at the very end has no place to stand.
    std::vector<std::string> expected_front;
    std::set<std::string> seen;
    for (const std::string& p : new_pieces)
        if (!deleted(p) && seen.insert(p).second) expected_front.push_back(p);
    FUZZ_REQUIRE(pieces.size() + 1 >= expected_front.size());
    for (size_t i = 0; i < expected_front.size(); ++i) {
        if (i == pieces.size()) {
            FUZZ_REQUIRE(expected_front[i].empty() && i + 1 == expected_front.size());
            break;
        }
        FUZZ_REQUIRE(pieces[i] == expected_front[i]);
    }
    // Every other piece is one of the caller's, whose name the server did
    // not send.
    std::set<std::string> new_names;
    for (const std::string& p : new_pieces) new_names.insert(gw::cookie_name(p));
    for (size_t i = expected_front.size(); i < pieces.size(); ++i) {
        FUZZ_REQUIRE(std::find(old_pieces.begin(), old_pieces.end(), pieces[i]) != old_pieces.end());
        FUZZ_REQUIRE(!new_names.count(gw::cookie_name(pieces[i])));
    }
    // And every caller's cookie with a name of its own is kept (an empty
    // one may be the last and vanish with the final separator).
    std::set<std::string> carried;
    for (const std::string& p : old_pieces) {
        const std::string name = gw::cookie_name(p);
        if (new_names.count(name) || !carried.insert(name).second || deleted(p) || p.empty()) continue;
        FUZZ_REQUIRE(std::find(pieces.begin(), pieces.end(), p) != pieces.end());
    }
    return 0;
}
