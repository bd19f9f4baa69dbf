/*
 * Windows 2 and 3 are described as data: a group box, then one row per button holding a label, a
 * title box, a label, a type combo box, a "key或url" label and a value box. Window 2 adds a
 * sub-menu button to each row and a wide submit button below; window 3 adds a save button. Rows
 * are 24 pixels apart, starting at y = 24. Each layout is built on the first call into a
 * function-local static and returned by reference after that.
 */
#include "menu/menu_window_layout.h"

#include "common/text_routines.h"

#include <string>

namespace gw {
namespace {

// Names and captions of one row's labels; the value label's caption is fixed in add_row.
struct RowTexts {
    std::string_view title_label;
    std::string_view title_caption;
    std::string_view type_label;
    std::string_view type_caption;
    std::string_view value_label;
};

// Entries match kMenuRows by index.
constexpr std::array<RowTexts, 3> kMenuRowTexts{{
    {"标签1", "菜单1标题：", "标签2", "菜单1类型：", "标签3"},
    {"标签4", "菜单2标题：", "标签6", "菜单2类型：", "标签8"},
    {"标签5", "菜单3标题：", "标签7", "菜单3类型：", "标签9"},
}};

constexpr std::array<RowTexts, 5> kSubMenuRowTexts{{
    {"标签1", "子菜单1标题：", "标签2", "子菜单1类型：", "标签3"},
    {"标签4", "子菜单2标题：", "标签6", "子菜单2类型：", "标签8"},
    {"标签5", "子菜单3标题：", "标签7", "子菜单3类型：", "标签9"},
    {"标签10", "子菜单4标题：", "标签12", "子菜单4类型：", "标签14"},
    {"标签11", "子菜单5标题：", "标签13", "子菜单5类型：", "标签15"},
}};

constexpr std::string_view kGroup = "分组框1";

// One row of labels and boxes at `y` in the group box; `value_width`
// differs between the two windows.
void add_row(std::vector<ControlLayout>& controls, const RowTexts& t, const MenuRowNames& n, int y, int value_width) {
    using K = ControlKind;
    // The columns step along x: label 8, title box 80, label 192, combo 264, label 376, value box
    // 448. Labels are 67 wide and boxes 104, so each control ends 8 pixels before the next one
    // starts (80 + 104 = 184, next at 192).
    controls.push_back({K::label, t.title_label, t.title_caption, 8, y, 67, 20, kGroup});
    controls.push_back({K::edit_box, n.title_box, "", 80, y, 104, 20, kGroup});
    controls.push_back({K::label, t.type_label, t.type_caption, 192, y, 67, 20, kGroup});
    controls.push_back({K::type_box, n.type_box, "", 264, y, 104, 20, kGroup});
    controls.push_back({K::label, t.value_label, "key或url", 376, y, 67, 20, kGroup});
    controls.push_back({K::edit_box, n.value_box, "", 448, y, value_width, 20, kGroup});
}

} // namespace

const std::array<MenuRowNames, 3> kMenuRows{{
    {"编辑框1", "组合框1", "编辑框4", "按钮1"},
    {"编辑框2", "组合框2", "编辑框5", "按钮2"},
    {"编辑框3", "组合框3", "编辑框6", "按钮3"},
}};

const std::array<MenuRowNames, 5> kSubMenuRows{{
    {"编辑框1", "组合框1", "编辑框6", ""},
    {"编辑框2", "组合框2", "编辑框7", ""},
    {"编辑框3", "组合框3", "编辑框8", ""},
    {"编辑框4", "组合框4", "编辑框9", ""},
    {"编辑框5", "组合框5", "编辑框10", ""},
}};

// Built from UTF-8 and converted to local text, so it compares equal to a window title that is
// read back as local text.
std::string sub_menu_caption(int n) { return utf8_to_local("配置主菜单" + std::to_string(n) + "的子菜单"); }

const WindowLayout& menu_window_layout() {
    static const WindowLayout layout = [] {
        WindowLayout w{"窗口2", "设置自定义菜单", 50, 50, 741, 191, {}};
        w.controls.push_back({ControlKind::group_box, kGroup, "", 5, 8, 723, 112, ""});
        for (size_t i = 0; i < kMenuRows.size(); ++i) {
            // The three rows sit at y = 24, 48 and 72. The value box ends at 448 + 179 = 627, and
            // the sub-menu button starts at 632.
            const int y = 24 + 24 * static_cast<int>(i);
            add_row(w.controls, kMenuRowTexts[i], kMenuRows[i], y, 179);
            w.controls.push_back({ControlKind::button, kMenuRows[i].sub_menu_button, "设置子菜单", 632, y, 80, 20, kGroup});
        }
        w.controls.push_back(
            {ControlKind::button, kSubmitButton, "提交(该功能只有“服务号”或已认证的“订阅号”可使用)", 5, 128, 723, 24, ""});
        return w;
    }();
    return layout;
}

const WindowLayout& sub_menu_window_layout() {
    static const WindowLayout layout = [] {
        WindowLayout w{"窗口3", "设置子菜单", 50, 50, 666, 231, {}};
        w.controls.push_back({ControlKind::group_box, kGroup, "", 8, 8, 640, 192, ""});
        // Five rows at y = 24 to 120, with value boxes 176 wide.
        for (size_t s = 0; s < kSubMenuRows.size(); ++s)
            add_row(w.controls, kSubMenuRowTexts[s], kSubMenuRows[s], 24 + 24 * static_cast<int>(s), 176);
        // Row 4's value box sits on the window itself, on the same spot on
        // screen as the other rows' boxes.
        for (ControlLayout& c : w.controls)
            if (c.name == kSubMenuRows[3].value_box) {
                // Inside the group box, row 4 sits at (448, 96). The group box itself stands at
                // (8, 8), so on the window the same spot is (456, 104).
                c.x = 456;
                c.y = 104;
                c.parent = "";
            }
        // Placed at y 152, below the last row, which ends at 120 + 20 = 140.
        w.controls.push_back({ControlKind::button, kSaveButton, "保存", 8, 152, 616, 32, kGroup});
        return w;
    }();
    return layout;
}

} // namespace gw
