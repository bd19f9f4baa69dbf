#include "app/start_errors.h"

namespace gw {

// Windows has no privileged ports; it refuses a port that it keeps for
// itself (Hyper-V and WinNAT reserve ranges) or that another program holds
// for its own alone.
std::string refused_port_advice(const std::string& number, const std::string& detail, const std::string&) {
    return "Windows refuses this port to this program (" + detail +
           ").\n"
           "Either the system keeps it for itself, which this lists:\n"
           "    netsh interface ipv4 show excludedportrange protocol=tcp\n"
           "or another program holds it for itself alone, which this shows:\n" +
           port_holder_command(number) + "Choose a port outside those with --port, for example --port 8080.\n";
}

std::string port_holder_command(const std::string& number) {
    return "    netstat -ano -p tcp | findstr \":" + number + " \"\n"
           "    (the last column is the process ID; tasklist /fi \"pid eq ID\" names it)\n";
}

} // namespace gw
