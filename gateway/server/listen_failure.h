#pragma once
// Why the callback server could not listen, as far as the operator can act
// on it.
#include <string>

namespace gw {

enum class ListenFailure {
    none,
    needs_privilege,  // a port below the system's unprivileged range
    in_use,           // another program holds the port
    other,
};

struct ListenError {
    ListenFailure kind = ListenFailure::none;
    std::string detail;  // the system's own words
};

} // namespace gw
