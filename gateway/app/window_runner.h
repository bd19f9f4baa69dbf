#pragma once
#include "app/host_scope.h"
#include "app/options.h"

#include <memory>

namespace gw {

class WindowHooks;

// The window's part of the host: the log and the plug-in list reach the
// window through `hooks`, and blocking work keeps the window's events
// turning. Added to what the options describe.
void describe_window_host(Host& host, const std::shared_ptr<WindowHooks>& hooks);

// Opens the main window and runs the message loop until it is closed.
// Returns the exit code.
int run_window(const Options& options, int argc, char** argv);

} // namespace gw
