#pragma once
// Builds a Win32 window's controls from its description, with the system's
// own control classes. Each control's id is 100 plus its index in the
// description. A control inside a group box is a sibling of the box placed
// over it, so that its notifications reach the window.
#include "common/window_layout.h"

#include <windows.h>

#include <map>
#include <string>
#include <string_view>

namespace gw {

inline constexpr int kFirstControlId = 100;

class Win32Controls {
public:
    // Null when the window has no such control.
    HWND get(std::string_view name) const;
    // The control's name for its id; empty for another id.
    std::string_view name_of(int id) const;

private:
    friend Win32Controls build_win32_controls(HWND window, const WindowLayout& layout, HFONT font);
    std::map<std::string_view, HWND> by_name_;
    const WindowLayout* layout_ = nullptr;
};

Win32Controls build_win32_controls(HWND window, const WindowLayout& layout, HFONT font);

// The font of every window: the system's message-box font at 12 pixels,
// the size the places of the controls were laid out for, with a Chinese
// face when the system has one. Owned by the caller.
HFONT create_window_font();

// Registers the window class `name` of this program's windows: dialog-face
// background, arrow cursor, and DefWindowProcW until each window puts its
// own procedure in. Registering a name again fails harmlessly.
void register_window_class(const wchar_t* name);

// The window procedure of windows that carry their object in GWLP_USERDATA:
// messages that come before it is set go to DefWindowProcW.
template <typename Window, LRESULT (Window::*Handle)(UINT, WPARAM, LPARAM)>
LRESULT CALLBACK object_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, w, l);
    return (self->*Handle)(message, w, l);
}

// Outer size and place of a window whose client area is the layout's.
RECT window_rect_for(const WindowLayout& layout, DWORD style, DWORD ex_style);

// UTF-8 and local text to and from what the controls hold.
std::wstring utf8_to_wide(std::string_view utf8);
std::wstring local_to_wide(std::string_view local);
std::string wide_to_local(std::wstring_view wide);
// The control's whole text, as local text.
std::string window_text_local(HWND control);
void set_window_text_local(HWND control, std::string_view local);

} // namespace gw
