#pragma once
#include "system/blocking_runner.h"

namespace gw {

// The blocking runner of a Qt application: called on the thread that owns
// the application's event loop, it runs work on a helper thread and spins a
// local event loop until the work is done; elsewhere the work runs inline.
BlockingRunner qt_blocking_runner();

} // namespace gw
