#include "app/start_errors.h"

namespace gw {
namespace {

// Quoted for a POSIX shell.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string listen_error_text(int port, const ListenError& error, const std::string& program_file) {
    const std::string number = std::to_string(port);
    std::string text = "gateway: cannot listen on port " + number + ": ";
    switch (error.kind) {
    case ListenFailure::needs_privilege:
        text += "a port below 1024 needs a privilege that this user does not have (" + error.detail +
                ").\n"
                "Either give this program that privilege once, as root:\n"
                "    setcap cap_net_bind_service=+ep " + shell_quoted(program_file) + "\n"
                "or listen on a port above 1024 and forward port " + number + " to it, for example:\n"
                "    gateway --port 8080\n"
                "    iptables -t nat -A PREROUTING -p tcp --dport " + number +
                " -j REDIRECT --to-ports 8080\n";
        break;
    case ListenFailure::in_use:
        text += "the port is in use by another program (" + error.detail +
                ").\n"
                "Stop that program or choose another port with --port; this shows who holds it:\n"
                "    ss -ltnp 'sport = :" + number + "'\n";
        break;
    case ListenFailure::none:
    case ListenFailure::other:
        text += (error.detail.empty() ? std::string("unknown error") : error.detail) + "\n";
        break;
    }
    return text;
}

} // namespace gw
