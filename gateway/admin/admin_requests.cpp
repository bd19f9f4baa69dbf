/*
 * Pure functions over text with no shared state: pick the page a request line asks for, write a
 * complete closing response, and parse the --admin address.
 */
#include "admin/admin_requests.h"

#include <charconv>

namespace gw {

AdminPage admin_page(std::string_view request) {
    // Only the request line counts; with no CR or LF, npos makes substr take the whole request.
    const std::size_t line_end = request.find_first_of("\r\n");
    std::string_view line = request.substr(0, line_end);
    if (line.substr(0, 4) != "GET ") return AdminPage::not_found;
    line.remove_prefix(4);
    // The target ends at the next space, and the query is cut after it: "GET /metrics?x=1
    // HTTP/1.1" gives "/metrics". The method match is case-sensitive, so "get" is not found.
    std::string_view target = line.substr(0, line.find(' '));
    target = target.substr(0, target.find('?'));
    if (target == "/healthz") return AdminPage::health;
    if (target == "/metrics") return AdminPage::metrics;
    return AdminPage::not_found;
}

std::string admin_response(int status, std::string_view content_type, std::string_view body) {
    // Any status other than 200 or 503 is given the reason "Not Found".
    const char* reason = status == 200 ? "OK" : status == 503 ? "Service Unavailable" : "Not Found";
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    response += "Content-Type: ";
    response += content_type;
    response += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n";
    response += "Connection: close\r\n\r\n";
    response += body;
    return response;
}

std::optional<AdminAddress> parse_admin_address(std::string_view text) {
    AdminAddress address;
    std::string_view port_text = text;
    // The last colon splits host from port: "[::1]:9100" gives host "::1" and port 9100; ":9100"
    // leaves the default host, and text with no colon is a port alone.
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        else if (host.find(':') != std::string_view::npos) return std::nullopt;  // IPv6 wants brackets
        if (!host.empty()) address.host = std::string(host);
    }
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars must use every character: "", "80x" and "-1" fail, as does "65536". Port 0 is
    // accepted.
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return std::nullopt;
    address.port = static_cast<std::uint16_t>(port);
    return address;
}

} // namespace gw
