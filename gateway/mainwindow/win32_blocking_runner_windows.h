#pragma once
// Blocking work on the GUI thread of the Win32 windows: the work runs on a
// helper thread while the GUI thread keeps handling window messages
// (MsgWaitForMultipleObjects); on any other thread it runs inline.
#include "system/blocking_runner.h"

namespace gw {

// `gui_thread`: the thread id of the message loop.
BlockingRunner win32_blocking_runner(unsigned long gui_thread);

} // namespace gw
