/*
 * Returns a runner for blocking work. On the GUI thread it runs the work on a helper thread and
 * keeps dispatching window messages until the work sets a manual-reset event. On any other thread,
 * or when no event can be made, the work runs inline. A WM_QUIT seen while waiting stops the
 * dispatching and is posted again once the helper is joined.
 */
#include "mainwindow/win32_blocking_runner_windows.h"

#include <windows.h>

#include <thread>

namespace gw {

BlockingRunner win32_blocking_runner(unsigned long gui_thread) {
    return [gui_thread](const std::function<void()>& work) {
        if (GetCurrentThreadId() != gui_thread) {
            work();
            return;
        }
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done) {
            work();
            return;
        }
        // The helper holds work and done by reference, and the join below keeps both alive for it.
        std::thread helper([&] {
            work();
            SetEvent(done);
        });
        bool quitting = false;
        WPARAM exit_code = 0;
        while (!quitting && MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quitting = true;
                    exit_code = msg.wParam;
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // The loop is ending: work that can give up early should.
        if (quitting) abandon_blocking_work();
        helper.join();
        CloseHandle(done);
        // The outer loop still has to see the end.
        if (quitting) PostQuitMessage(static_cast<int>(exit_code));
    };
}

} // namespace gw
