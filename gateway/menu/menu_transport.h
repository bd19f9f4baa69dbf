#pragma once
// The menu editor's requests to the platform. Blocks its caller while
// window events keep being handled.
#include <string>

namespace gw {

// `method` is "GET" or "POST"; `post_data` goes as it is (UTF-8 bytes).
// The reply's body, empty when the request failed or timed out.
std::string menu_web_request(const std::string& url, const std::string& method, const std::string& post_data = {});

} // namespace gw
