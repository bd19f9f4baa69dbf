#pragma once
// The start-up error texts for standard error: what went wrong and what
// the operator can do about it.
#include "server/listen_failure.h"

#include <string>

namespace gw {

// `program_file` is the real path of the running program, for the setcap
// line.
std::string listen_error_text(int port, const ListenError& error, const std::string& program_file);

} // namespace gw
