/*
 * Builds a callback port that passes each arrival of data, with the port's link and the sender, to
 * handle_callback over the shared core, and then starts it listening.
 */
#include "callback/open_callback_port.h"

#include "callback/callback_handler.h"

#include <cstdint>
#include <string>

namespace gw {

std::unique_ptr<CallbackPort> open_callback_port(std::shared_ptr<const Core> core, int port, ListenError* error) {
    auto server = std::make_unique<CallbackPort>();
    auto link = server->link();
    // The handler holds its own reference to the core, so the core lives as long as the port keeps
    // the handler.
    server->on_data_arrived([core = std::move(core), link](ClientId client, const std::string& bytes) {
        handle_callback(*core, link, client, bytes);
    });
    if (!server->listen(std::string(), static_cast<std::uint16_t>(port), error)) return nullptr;
    return server;
}

} // namespace gw
