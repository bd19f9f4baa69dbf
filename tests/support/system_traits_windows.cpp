#include "support/system_traits.h"

#include <cstdlib>

namespace gw::test {

const SystemTraits& system_traits() {
    static const SystemTraits traits{true, true, false, true};
    return traits;
}

// An empty value removes the variable there.
void set_env(const char* name, const char* value) { ::_putenv_s(name, value); }
void unset_env(const char* name) { ::_putenv_s(name, ""); }

} // namespace gw::test
