#include "menu/menu_transport.h"

#include "http/web_request.h"

namespace gw {

std::string menu_web_request(const std::string& url, const std::string& method, const std::string& post_data) {
    // No proxy, credentials, extra headers or cookies; the default wait.
    return web_request(WebRequest{.url = url, .method = method, .post_data = post_data}).body;
}

} // namespace gw
