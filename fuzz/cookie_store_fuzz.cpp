// The background web request's cookie store on what a server's Set-Cookie
// line carries. Input: a URL and a cookie name (front, lengths from the
// end), then the cookie's data: its value and attributes.
#include "fuzz_support.h"

#include "http/cookie_merge.h"
#include "http/cookie_store.h"

#include <string>

namespace {

std::string until_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const size_t url_length = input.ConsumeIntegralInRange<size_t>(0, 63);
    const size_t name_length = input.ConsumeIntegralInRange<size_t>(0, 31);
    const std::string url = input.ConsumeBytesAsString(url_length);
    const std::string name = input.ConsumeBytesAsString(name_length);
    const std::string cookie = input.ConsumeRemainingBytesAsString();

    gw::CookieStore store;
    store.set_cookie(url, name, cookie);
    const std::string stored_name(gw::trim_spaces(until_nul(name)));
    const std::string line = store.cookie_line(url);
    const auto stored = store.cookie_data(url, stored_name);

    if (stored_name.empty()) {
        // A blank name stores nothing.
        FUZZ_REQUIRE(line.empty() && !stored);
        return 0;
    }
    // What is kept is the data as given, up to a NUL.
    const std::string data_text = until_nul(cookie);
    if (stored) FUZZ_REQUIRE(*stored == data_text);
    // The one cookie the store can send is this one, as name=value.
    const std::string value(gw::trim_spaces(std::string_view(data_text).substr(0, data_text.find(';'))));
    if (!line.empty()) FUZZ_REQUIRE(stored && line == stored_name + "=" + value);
    // Without attributes it is kept for the run, for every path of the
    // host, and sent back to the URL it came from.
    if (data_text.find(';') == std::string::npos) FUZZ_REQUIRE(stored && line == stored_name + "=" + value);

    // Stored again with a max-age of 0 at its path, it is gone.
    if (stored && data_text.find(';') == std::string::npos) {
        store.set_cookie(url, name, "x; max-age=0");
        FUZZ_REQUIRE(!store.cookie_data(url, stored_name));
        FUZZ_REQUIRE(store.cookie_line(url).empty());
    }
    return 0;
}
