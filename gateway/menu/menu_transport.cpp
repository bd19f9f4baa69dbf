#include "menu/menu_transport.h"

#include "platform/http_client.h"

namespace gw {

std::string menu_web_request(const std::string& url, const std::string& method, const std::string& post_data) {
    std::string body;
    http_request(url, method == "POST" ? 1 : 0, post_data, nullptr, nullptr, {}, nullptr, false, {}, {}, {}, {}, {}, 0,
                 nullptr, nullptr, &body);
    return body;
}

} // namespace gw
