/*
 * Builds the start-up message shown when the server cannot listen on its port. The kind of failure
 * picks the advice: missing privilege or a port in use lead to system-specific advice and a
 * command, and anything else gives the system's own detail.
 */
#include "app/start_errors.h"

namespace gw {

std::string listen_error_text(int port, const ListenError& error, const std::string& program_file) {
    const std::string number = std::to_string(port);
    std::string text = "gateway: cannot listen on port " + number + ": ";
    switch (error.kind) {
    case ListenFailure::needs_privilege:
        text += refused_port_advice(number, error.detail, program_file);
        break;
    case ListenFailure::in_use:
        text += "the port is in use by another program (" + error.detail +
                ").\n"
                "Stop that program or choose another port with --port; this shows who holds it:\n" +
                port_holder_command(number);
        break;
    case ListenFailure::none:
    case ListenFailure::other:
        // An empty detail would leave a bare colon, so "unknown error" stands in for it.
        text += (error.detail.empty() ? std::string("unknown error") : error.detail) + "\n";
        break;
    }
    return text;
}

} // namespace gw
