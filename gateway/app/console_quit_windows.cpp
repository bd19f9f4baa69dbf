#include "app/console_quit.h"

#include <mutex>

#include <windows.h>

namespace gw {
namespace {

std::mutex g_mutex;
std::function<void()>* g_quit = nullptr;

BOOL WINAPI on_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        std::lock_guard lock(g_mutex);
        if (g_quit && *g_quit) (*g_quit)();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

void on_console_quit(std::function<void()> quit) {
    std::lock_guard lock(g_mutex);
    // Kept for the life of the program: the system may call the handler
    // on its own thread at any time.
    static std::function<void()> stored;
    stored = std::move(quit);
    if (!g_quit) {
        g_quit = &stored;
        SetConsoleCtrlHandler(on_control, TRUE);
    }
}

} // namespace gw
