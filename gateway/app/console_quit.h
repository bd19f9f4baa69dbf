#pragma once
// How a program without Qt's event loop learns that it should end: Ctrl+C
// or Ctrl+Break in its console, the console closed, the session ending.
#include <functional>

namespace gw {

// `quit` runs on a thread of the system's each time such an event comes;
// the program then ends on its own. A later call replaces the earlier one.
void on_console_quit(std::function<void()> quit);

} // namespace gw
