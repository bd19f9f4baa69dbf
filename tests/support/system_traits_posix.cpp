/*
 * POSIX traits: none of the WinINet quirks. Environment changes go through setenv, which
 * overwrites, and unsetenv.
 */
#include "support/system_traits.h"

#include <cstdlib>

namespace gw::test {

const SystemTraits& system_traits() {
    static const SystemTraits traits{false, false, true, true};
    return traits;
}

void set_env(const char* name, const char* value) { ::setenv(name, value, 1); }
void unset_env(const char* name) { ::unsetenv(name); }

} // namespace gw::test
