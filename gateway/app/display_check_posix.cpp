/*
 * Looks for a display only in the environment, where a variable counts when it is set and
 * non-empty.
 */
#include "app/display_check.h"

#include <cstdlib>

namespace gw {
namespace {

bool is_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

bool display_available() {
    return is_set("DISPLAY") || is_set("WAYLAND_DISPLAY") || is_set("QT_QPA_PLATFORM");
}

} // namespace gw
