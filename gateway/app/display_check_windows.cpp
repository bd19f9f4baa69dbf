#include "app/display_check.h"

namespace gw {

// A Windows session always has its desktop.
bool display_available() { return true; }

} // namespace gw
