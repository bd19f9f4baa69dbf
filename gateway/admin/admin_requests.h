#pragma once
// What the --admin listener answers, as pure functions over bytes: which
// page a request asks for, and the response that carries it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

enum class AdminPage { health, metrics, not_found };

// GET /healthz and GET /metrics (a query is ignored); anything else is not found.
AdminPage admin_page(std::string_view request);

// A whole HTTP/1.1 response that closes the connection.
std::string admin_response(int status, std::string_view content_type, std::string_view body);

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// --admin HOST:PORT, or PORT alone (127.0.0.1); an IPv6 host in brackets.
struct AdminAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
};
std::optional<AdminAddress> parse_admin_address(std::string_view text);

} // namespace gw
