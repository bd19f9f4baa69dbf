#pragma once
// A window described as data: its caption, place and size, and for each
// control its kind, name, caption, parent and place. The Qt and the Win32
// views both build their controls from such a description, so the two
// never drift apart. Texts are UTF-8.
#include <string_view>
#include <vector>

namespace gw {

enum class ControlKind {
    label,
    edit_box,        // one line
    multi_line_box,  // several lines; Tab moves on
    log_box,         // the read-only message log
    list_box,
    button,
    type_box,        // editable combo box offering "click" and "view"
    group_box,
};

struct ControlLayout {
    ControlKind kind;
    std::string_view name;     // 编辑框1, 按钮4, ...
    std::string_view caption;  // empty for boxes
    int x, y, width, height;   // in the parent's client area
    std::string_view parent;   // empty: the window itself; else a group box's name
};

struct WindowLayout {
    std::string_view name;  // 窗口1, ...
    std::string_view caption;
    int x, y, width, height;  // width and height of the client area
    // In creation order, which is also the order of the Tab key; a group
    // box comes before the controls inside it.
    std::vector<ControlLayout> controls;

    // Null when the window has no such control.
    const ControlLayout* find(std::string_view control_name) const {
        for (const ControlLayout& c : controls)
            if (c.name == control_name) return &c;
        return nullptr;
    }
};

} // namespace gw
