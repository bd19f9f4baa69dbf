#pragma once
// The start-up error texts for standard error: what went wrong and what
// the operator can do about it.
#include "server/listen_failure.h"

#include <string>

namespace gw {

// `program_file` is the real path of the running program, for the setcap
// line.
std::string listen_error_text(int port, const ListenError& error, const std::string& program_file);

// The system's own part of those texts: why the system refused the port
// and what to do about it; and the command that shows who holds a port.
std::string refused_port_advice(const std::string& number, const std::string& detail, const std::string& program_file);
std::string port_holder_command(const std::string& number);

} // namespace gw
