#pragma once
// A modal window of the Win32 view built from its description: while it
// runs, its owner takes no input; Escape or the close box closes it. A
// window closed while work of its own waits (a request to the platform)
// stays, hidden, until that work is done.
#include "mainwindow/win32_controls_windows.h"

#include <windows.h>

#include <string_view>

namespace gw {

class Win32ModalWindow {
public:
    Win32ModalWindow(const WindowLayout& layout, HWND owner);
    virtual ~Win32ModalWindow();
    Win32ModalWindow(const Win32ModalWindow&) = delete;
    Win32ModalWindow& operator=(const Win32ModalWindow&) = delete;

    HWND handle() const { return window_; }
    HWND control(std::string_view name) const { return controls_.get(name); }

    // Shows the window, disables the owner and, once messages are handled,
    // runs on_started. run() also handles messages until the window is
    // closed and nothing of its own is waiting; tests call start() alone
    // and hand the messages out themselves.
    void start();
    void run();
    // Hides the window and gives the owner back its input.
    void close();
    bool closed() const { return closed_; }

protected:
    virtual void on_started() {}
    virtual void on_click(std::string_view) {}
    // Runs `work`, counted as waiting work of the window's own.
    template <class Work>
    void while_busy(Work&& work) {
        ++busy_;
        work();
        --busy_;
    }

private:
    LRESULT handle(UINT message, WPARAM w, LPARAM l);

    HWND owner_;
    HFONT font_ = nullptr;
    HWND window_ = nullptr;
    Win32Controls controls_;
    bool closed_ = false;
    bool owner_disabled_ = false;
    int busy_ = 0;
};

} // namespace gw
