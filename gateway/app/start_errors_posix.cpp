/*
 * The POSIX advice for a refused or busy port: a setcap line with the program's path quoted for
 * the shell, an iptables redirect of the low port to 8080, and an ss command that lists who
 * listens on the port.
 */
#include "app/start_errors.h"

namespace gw {
namespace {

// Quoted for a POSIX shell.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string refused_port_advice(const std::string& number, const std::string& detail, const std::string& program_file) {
    return "a port below 1024 needs a privilege that this user does not have (" + detail +
           ").\n"
           "Either give this program that privilege once, as root:\n"
           "    setcap cap_net_bind_service=+ep " + shell_quoted(program_file) + "\n"
           "or listen on a port above 1024 and forward port " + number + " to it, for example:\n"
           "    gateway --port 8080\n"
           "    iptables -t nat -A PREROUTING -p tcp --dport " + number + " -j REDIRECT --to-ports 8080\n";
}

// The filter selects listening TCP sockets on that local port; -p adds the owning process.
std::string port_holder_command(const std::string& number) { return "    ss -ltnp 'sport = :" + number + "'\n"; }

} // namespace gw
