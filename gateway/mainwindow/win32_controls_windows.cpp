/*
 * Turns a window description into child controls of the system's own classes, and converts text
 * between UTF-8, local and wide forms. class_of picks each kind's class and styles.
 * build_win32_controls creates the controls in description order, with ids counted from
 * kFirstControlId, and records each by name. name_of maps a notification's id back through the
 * same index. create_window_font, register_window_class and window_rect_for serve every window
 * built this way.
 */
#include "mainwindow/win32_controls_windows.h"

#include "common/text_routines.h"


namespace gw {
namespace {

struct ClassAndStyle {
    const wchar_t* window_class;
    DWORD style;
    DWORD ex_style;
};

// Every control is a visible child. A label 32 or more pixels high wraps; one 20 high stays on a
// single line.
ClassAndStyle class_of(const ControlLayout& c) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    switch (c.kind) {
    case ControlKind::label:
        // Labels two lines high may wrap, as their captions need on narrow fonts.
        return {L"STATIC", child | (c.height >= 32 ? SS_LEFT : SS_LEFTNOWORDWRAP), 0};
    case ControlKind::edit_box:
        return {L"EDIT", child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case ControlKind::multi_line_box:
        return {L"EDIT", child | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                WS_EX_CLIENTEDGE};
    case ControlKind::log_box:
        // No wrapping: a logged request can be a megabyte without a break.
        return {L"EDIT",
                child | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                    ES_AUTOHSCROLL,
                WS_EX_CLIENTEDGE};
    case ControlKind::list_box:
        // In the order of adding, at exactly its size.
        return {L"LISTBOX", child | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE};
    case ControlKind::button:
        return {L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, 0};
    case ControlKind::type_box:
        // Typed text stays as typed: a plain drop-down combo box completes nothing.
        return {L"COMBOBOX", child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0};
    case ControlKind::group_box:
        return {L"BUTTON", child | BS_GROUPBOX, 0};
    }
    // A kind that no case above handles becomes a plain static control.
    return {L"STATIC", child, 0};
}

} // namespace

// Empty input returns at once. Otherwise the first call measures the wide length and the second
// fills a string of exactly that size.
std::wstring utf8_to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// Local text reaches wide form through UTF-8.
std::wstring local_to_wide(std::string_view local) { return utf8_to_wide(local_to_utf8(local)); }

// The reverse of local_to_wide: wide to UTF-8, then UTF-8 to local.
std::string wide_to_local(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8_to_local(utf8);
}

// The buffer has one extra slot for the terminator GetWindowTextW writes. The string is then cut
// to the count it reports, so a failed read (0) gives an empty text with no trailing nulls.
std::string window_text_local(HWND control) {
    const int n = GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(control, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return wide_to_local(text);
}

void set_window_text_local(HWND control, std::string_view local) {
    SetWindowTextW(control, local_to_wide(local).c_str());
}

HWND Win32Controls::get(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

// Ids are kFirstControlId plus the index in layout_->controls. With 100, id 103 names the fourth
// control. Ids below 100, ids past the end, and any id asked before the controls are built give
// empty.
std::string_view Win32Controls::name_of(int id) const {
    if (!layout_) return {};
    const int index = id - kFirstControlId;
    if (index < 0 || static_cast<size_t>(index) >= layout_->controls.size()) return {};
    return layout_->controls[static_cast<size_t>(index)].name;
}

// The map's keys view the layout's own names and layout_ points at it, so the layout must outlive
// the returned object. A control that cannot be created is skipped, which leaves its id unused and
// its name unmapped.
Win32Controls build_win32_controls(HWND window, const WindowLayout& layout, HFONT font) {
    Win32Controls controls;
    controls.layout_ = &layout;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (size_t i = 0; i < layout.controls.size(); ++i) {
        const ControlLayout& c = layout.controls[i];
        int x = c.x, y = c.y;
        // A group member's place is relative to its box. Adding the box's place turns it into
        // window coordinates, since the member is the box's sibling. A parent name that finds no
        // control leaves the place as given.
        if (const ControlLayout* group = c.parent.empty() ? nullptr : layout.find(c.parent)) {
            x += group->x;
            y += group->y;
        }
        const ClassAndStyle k = class_of(c);
        // A combo box's height includes its drop-down list; the box itself
        // takes the font's height.
        const int height = c.kind == ControlKind::type_box ? c.height + 80 : c.height;
        HWND control = CreateWindowExW(k.ex_style, k.window_class, utf8_to_wide(c.caption).c_str(), k.style, x, y,
                                       c.width, height, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)), instance,
                                       nullptr);
        if (!control) continue;
        // FALSE: the control is not redrawn at this point.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The drop-down offers click and view; other text can still be typed.
        if (c.kind == ControlKind::type_box) {
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"click"));
            SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"view"));
        }
        // A log box's text limit is raised far above the edit control's default.
        if (c.kind == ControlKind::log_box) SendMessageW(control, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        controls.by_name_[c.name] = control;
    }
    return controls;
}

namespace {

// Returning 0 stops the enumeration at the first family found; the flag behind lParam is all that
// has_face reads.
int CALLBACK font_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Queries the screen's device context for any family of this face, in any character set. lstrcpynW
// cuts a face longer than LF_FACESIZE.
bool has_face(const wchar_t* face) {
    HDC dc = GetDC(nullptr);
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(query.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &query, font_found, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

} // namespace

void register_window_class(const wchar_t* name) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = DefWindowProcW;  // replaced per window once created
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // COLOR_BTNFACE + 1 is the form in which a class takes a system colour as its background.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    RegisterClassExW(&c);
}

// Starts from the message font when the system reports its metrics, else from an all-default
// LOGFONTW. The first listed face that is installed replaces the face name and sets the Chinese
// character set.
HFONT create_window_font() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    LOGFONTW font{};
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) font = metrics.lfMessageFont;
    // On a Western Windows the message font may lack Chinese glyphs; its
    // font linking usually covers them, a Chinese face for certain. Wine
    // has no Windows faces but finds the system's own Chinese fonts.
    for (const wchar_t* face : {L"Microsoft YaHei", L"SimSun", L"WenQuanYi Micro Hei", L"Noto Sans CJK SC"}) {
        if (has_face(face)) {
            lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
            font.lfCharSet = GB2312_CHARSET;
            break;
        }
    }
    // A negative height asks for a 12-pixel character height rather than cell height. A width of 0
    // lets the font mapper pick the matching width.
    font.lfHeight = -12;
    font.lfWidth = 0;
    return CreateFontIndirectW(&font);
}

// AdjustWindowRectEx grows the rectangle outward by the frame. Say the layout is at (50,40), 300
// by 200, and the frame adds 8 pixels on three sides and 31 on top: the result is
// (42,9)-(358,248), which the offset moves to (50,40)-(366,279).
RECT window_rect_for(const WindowLayout& layout, DWORD style, DWORD ex_style) {
    RECT rect{layout.x, layout.y, layout.x + layout.width, layout.y + layout.height};
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    // The frame's corner at the layout's place, as the Qt view has it.
    OffsetRect(&rect, layout.x - rect.left, layout.y - rect.top);
    return rect;
}

} // namespace gw
