/*
 * Serves the admin pages on a CallbackPort of its own. The constructor sets small limits and
 * installs a handler that maps each request to a page with admin_page, lets the caller's answer
 * build the whole response, sends it and closes the connection. listen and port only pass through
 * to that server, so the limits and handler are in place before it listens.
 */
#include "admin/admin_listener.h"

#include "server/callback_port.h"

namespace gw {

AdminListener::AdminListener(Answer answer) : server_(std::make_unique<CallbackPort>()) {
    CallbackPort::Limits limits;
    // A scrape is a GET with a few headers; nothing larger is read.
    limits.framing.max_head = 8 * 1024;
    limits.framing.max_body = 0;
    limits.response_timeout = std::chrono::seconds(10);
    limits.max_connections = 64;
    limits.max_buffered = 1024 * 1024;
    server_->set_limits(limits);
    auto link = server_->link();
    server_->on_data_arrived([answer = std::move(answer), link](ClientId client, const std::string& request) {
        std::string response;
        try {
            response = answer(admin_page(request));
        } catch (...) {
            response = admin_response(503, "text/plain; charset=utf-8", "the page could not be written\n");
        }
        link->send(client, std::move(response));
        // Closing after one response matches the Connection: close header that admin_response
        // writes.
        link->disconnect(client);
    });
}

AdminListener::~AdminListener() = default;

bool AdminListener::listen(const AdminAddress& address, ListenError* error) {
    return server_->listen(address.host, address.port, error);
}

std::uint16_t AdminListener::port() const { return server_->port(); }

} // namespace gw
