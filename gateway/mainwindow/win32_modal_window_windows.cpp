/*
 * Shows a window description as a modal popup over its owner. The constructor creates the window
 * and its controls and sends its messages to handle, through the object kept in GWLP_USERDATA.
 * start disables the owner, shows the window and posts kStartedMessage, so on_started runs from
 * the message loop. run dispatches messages until the window is closed and not busy. close hides
 * the window and enables the owner again, and the destructor frees the window and font.
 */
#include "mainwindow/win32_modal_window_windows.h"

namespace gw {
namespace {

constexpr const wchar_t* kWindowClass = L"TarnwellModalWindow";
// No WS_CLIPCHILDREN: a group box leaves its inside to the window to paint.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr UINT kStartedMessage = WM_APP + 10;

} // namespace

// If creation fails, window_ stays null: start does nothing, and run goes straight to close.
Win32ModalWindow::Win32ModalWindow(const WindowLayout& layout, HWND owner) : owner_(owner) {
    register_window_class(kWindowClass);
    font_ = create_window_font();
    const RECT r = window_rect_for(layout, kStyle, WS_EX_DLGMODALFRAME);
    window_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kWindowClass, utf8_to_wide(layout.caption).c_str(), kStyle, r.left,
                              r.top, r.right - r.left, r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr),
                              nullptr);
    if (!window_) return;
    // The object goes in before the procedure is swapped, so object_window_procedure finds it from
    // the first message it sees.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&object_window_procedure<Win32ModalWindow, &Win32ModalWindow::handle>));
    controls_ = build_win32_controls(window_, layout, font_);
}

Win32ModalWindow::~Win32ModalWindow() {
    close();
    if (window_) {
        // Clearing the object first sends the destruction messages to DefWindowProcW rather than
        // to this object as it is torn down.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (font_) DeleteObject(font_);
}

void Win32ModalWindow::start() {
    if (!window_) return;
    // Only an owner that was enabled is disabled and remembered, so close never enables an owner
    // that something else had disabled.
    if (owner_ && IsWindowEnabled(owner_)) {
        EnableWindow(owner_, FALSE);
        owner_disabled_ = true;
    }
    ShowWindow(window_, SW_SHOW);
    PostMessageW(window_, kStartedMessage, 0, 0);
}

void Win32ModalWindow::run() {
    start();
    // The loop ends only once closed_ is set and busy_ is zero, or once WM_NCDESTROY has cleared
    // window_.
    while (window_ && !(closed_ && busy_ == 0)) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // got is 0 for WM_QUIT and -1 on error; both end the loop.
        if (got <= 0) {
            // The program is ending: the outer loop must see it too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (IsDialogMessageW(window_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    close();
}

void Win32ModalWindow::close() {
    closed_ = true;
    // The owner first, so that it, not some other program, becomes active.
    if (owner_disabled_) {
        EnableWindow(owner_, TRUE);
        owner_disabled_ = false;
    }
    if (window_) ShowWindow(window_, SW_HIDE);
}

LRESULT Win32ModalWindow::handle(UINT message, WPARAM w, LPARAM l) {
    // A copy of the handle, because WM_NCDESTROY clears window_ before DefWindowProcW still needs
    // it.
    HWND window = window_;
    switch (message) {
    // A click's id is mapped back to its control's name. Clicks that arrive after close are
    // dropped.
    case WM_COMMAND:
        // Escape reaches a window run through IsDialogMessage as IDCANCEL.
        if (LOWORD(w) == IDCANCEL) close();
        else if (HIWORD(w) == BN_CLICKED && !closed_) on_click(controls_.name_of(LOWORD(w)));
        return 0;
    case kStartedMessage:
        on_started();
        return 0;
    case WM_CLOSE:
        close();
        return 0;
    case WM_NCDESTROY:
        // From here on, run's loop, close and the destructor no longer touch the destroyed handle.
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
}

} // namespace gw
