#include "app/quit_on_signals.h"

namespace gw {

// Windows sends no SIGTERM; closing the window or the console ends the
// program through the event loop already.
void quit_on_signals(QCoreApplication&) {}

// Nor SIGHUP: a log file there is not rotated by moving it.
void reopen_on_hangup(QCoreApplication&, std::function<void()>) {}

} // namespace gw
