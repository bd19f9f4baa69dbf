#include "http/url_parts.h"

#include "system/local_text.h"

#include <string_view>

namespace gw {
namespace {

// Where the host begins: after a scheme at the start, else at 0.
size_t host_start(std::string_view url) {
    if (url.starts_with("http://")) return 7;
    if (url.starts_with("https://")) return 8;
    return 0;
}

// Lower-cases "A" to "Z" only: a trail byte of a double-byte character
// that looks like a capital stays as it is.
std::string lower_local(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return out;
}

} // namespace

std::string url_host(const std::string& url_text, bool keep_port) {
    std::string_view url = until_nul(url_text);
    const size_t start = host_start(url);
    const size_t slash = url.find('/', start);
    std::string_view host = url.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!keep_port) host = host.substr(0, host.find(':'));
    return lower_local(host);
}

std::string url_path(const std::string& url_text) {
    std::string_view url = until_nul(url_text);
    // From where the host begins, so that a host that also occurs in the
    // scheme ("t" in "http") cannot move the object name forward.
    const size_t start = host_start(url);
    const size_t slash = url.find('/', start);
    if (slash == std::string_view::npos) return "/";
    return std::string(url.substr(slash));
}

int url_port(const std::string& url_text) {
    const std::string host = url_host(url_text, true);
    const size_t colon = host.find(':');
    if (colon == std::string::npos) return url_is_secure(url_text) ? 443 : 80;
    long port = 0;
    for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
        port = port * 10 + (host[i] - '0');
        if (port > 65535) return 0;  // no port
    }
    return static_cast<int>(port);
}

bool url_is_secure(const std::string& url_text) { return until_nul(url_text).starts_with("https://"); }

} // namespace gw
