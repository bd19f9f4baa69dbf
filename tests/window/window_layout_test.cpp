// The three windows' descriptions against the control tables, row by row:
// every control's kind, name, caption, parent, place and size.
#include "mainwindow/main_window_layout.h"
#include "menu/menu_window_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace gw {
namespace {

using K = ControlKind;

// One table row, with the same fields as ControlLayout, where an empty parent means the control
// stands on the window itself.
struct Expected {
    ControlKind kind;
    const char* name;
    const char* caption;
    int x, y, width, height;
    const char* parent;
};

// Flattens a control to a single string, so one EXPECT_EQ reports every field that differs in a
// single message.
std::string describe(const ControlLayout& c) {
    return std::string(c.name) + " '" + std::string(c.caption) + "' " + std::to_string(c.x) + "," + std::to_string(c.y) +
           " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " in '" + std::string(c.parent) + "' kind " +
           std::to_string(static_cast<int>(c.kind));
}

// Uses the same format as the ControlLayout overload, so equal strings mean all seven fields
// agree, with kind compared as its integer value.
std::string describe(const Expected& e) {
    return std::string(e.name) + " '" + e.caption + "' " + std::to_string(e.x) + "," + std::to_string(e.y) + " " +
           std::to_string(e.width) + "x" + std::to_string(e.height) + " in '" + e.parent + "' kind " +
           std::to_string(static_cast<int>(e.kind));
}

// The same controls, each as its table row gives it; the order of creation
// is free but for group boxes, which must come before what they hold.
void expect_controls(const WindowLayout& layout, const std::vector<Expected>& table) {
    // Equal counts, every row found by name and no duplicate names together mean the layout holds
    // exactly the table's controls.
    ASSERT_EQ(layout.controls.size(), table.size());
    for (const Expected& e : table) {
        const ControlLayout* c = layout.find(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(describe(*c), describe(e));
    }
    // This pass follows creation order, so a parent missing from seen means a group box created
    // after the control it holds.
    std::set<std::string_view> seen;
    for (const ControlLayout& c : layout.controls) {
        // insert returns false for a second control with the same name, which find could never
        // reach.
        EXPECT_TRUE(seen.insert(c.name).second) << "two controls named " << c.name;
        if (!c.parent.empty()) {
            EXPECT_TRUE(seen.count(c.parent)) << c.name << " comes after its group box";
        }
    }
}

// Every control lies inside its parent's client area, so none is cut off.
void expect_inside(const WindowLayout& layout) {
    // Children of a group box are measured against the box's size, the others against the
    // window's; for example 编辑框7 ends at 112+416=528 ≤ 954 and 448+24=472 ≤ 481.
    for (const ControlLayout& c : layout.controls) {
        int width = layout.width, height = layout.height;
        if (!c.parent.empty()) {
            const ControlLayout* group = layout.find(c.parent);
            // A parent name that names no control fails here before its size is read.
            ASSERT_NE(group, nullptr) << c.name;
            width = group->width;
            height = group->height;
        }
        EXPECT_GE(c.x, 0) << c.name;
        EXPECT_GE(c.y, 0) << c.name;
        EXPECT_LE(c.x + c.width, width) << c.name;
        EXPECT_LE(c.y + c.height, height) << c.name;
    }
}

// Every control of the main window stands on the window itself, so each row's parent is empty.
TEST(WindowLayout, MainWindowIsTheTable) {
    const WindowLayout& w = main_window_layout();
    EXPECT_EQ(w.name, "窗口1");
    EXPECT_EQ(w.caption, "Tarnwell");
    // Comparing the four numbers as arrays prints all of them when any one differs.
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{50, 50, 954, 481}));
    expect_controls(w, {
        {K::log_box, "编辑框1", "", 8, 32, 520, 400, ""},
        {K::label, "标签1", "消息记录", 24, 8, 56, 16, ""},
        {K::label, "标签6", "未认证的公众号只填写Token即可", 552, 16, 208, 32, ""},
        {K::label, "标签2", "Token", 544, 56, 48, 24, ""},
        {K::edit_box, "编辑框2", "", 592, 56, 88, 24, ""},
        {K::button, "按钮2", "菜单定义", 688, 56, 80, 24, ""},
        {K::label, "标签3", "appID", 544, 96, 32, 24, ""},
        {K::edit_box, "编辑框3", "", 592, 96, 176, 24, ""},
        {K::label, "标签4", "appsecret", 536, 136, 56, 24, ""},
        {K::edit_box, "编辑框4", "", 592, 136, 176, 24, ""},
        {K::label, "标签5", "收到关注回复内容", 584, 168, 112, 24, ""},
        {K::multi_line_box, "编辑框5", "", 536, 200, 240, 72, ""},
        {K::label, "标签7", "搜索失败回复内容", 592, 288, 112, 24, ""},
        {K::multi_line_box, "编辑框6", "", 536, 320, 232, 72, ""},
        {K::button, "按钮1", "保存配置", 608, 400, 72, 40, ""},
        {K::label, "标签8", "插件功能（测试）", 808, 24, 104, 32, ""},
        {K::list_box, "列表框1", "", 792, 64, 144, 280, ""},
        {K::button, "按钮3", "刷新", 824, 360, 88, 24, ""},
        {K::label, "标签9", "", 776, 408, 136, 32, ""},
        {K::label, "标签10", "EncodingAESKey", 8, 448, 104, 24, ""},
        {K::edit_box, "编辑框7", "", 112, 448, 416, 24, ""},
    });
    expect_inside(w);
}

// Window 2 is one group box holding three rows of seven controls, plus a submit button outside it,
// 23 controls in all.
TEST(WindowLayout, MenuWindowIsTheTable) {
    const WindowLayout& w = menu_window_layout();
    EXPECT_EQ(w.name, "窗口2");
    EXPECT_EQ(w.caption, "设置自定义菜单");
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{50, 50, 741, 191}));
    // Child coordinates are relative to this group box, so, for example, 按钮1's right edge
    // 632+80=712 is checked against its width 723.
    const char* g = "分组框1";
    expect_controls(w, {
        {K::group_box, g, "", 5, 8, 723, 112, ""},
        {K::label, "标签1", "菜单1标题：", 8, 24, 67, 20, g},
        {K::edit_box, "编辑框1", "", 80, 24, 104, 20, g},
        {K::label, "标签2", "菜单1类型：", 192, 24, 67, 20, g},
        {K::type_box, "组合框1", "", 264, 24, 104, 20, g},
        {K::label, "标签3", "key或url", 376, 24, 67, 20, g},
        {K::edit_box, "编辑框4", "", 448, 24, 179, 20, g},
        {K::button, "按钮1", "设置子菜单", 632, 24, 80, 20, g},
        {K::label, "标签4", "菜单2标题：", 8, 48, 67, 20, g},
        {K::edit_box, "编辑框2", "", 80, 48, 104, 20, g},
        {K::label, "标签6", "菜单2类型：", 192, 48, 67, 20, g},
        {K::type_box, "组合框2", "", 264, 48, 104, 20, g},
        {K::label, "标签8", "key或url", 376, 48, 67, 20, g},
        {K::edit_box, "编辑框5", "", 448, 48, 179, 20, g},
        {K::button, "按钮2", "设置子菜单", 632, 48, 80, 20, g},
        {K::label, "标签5", "菜单3标题：", 8, 72, 67, 20, g},
        {K::edit_box, "编辑框3", "", 80, 72, 104, 20, g},
        {K::label, "标签7", "菜单3类型：", 192, 72, 67, 20, g},
        {K::type_box, "组合框3", "", 264, 72, 104, 20, g},
        {K::label, "标签9", "key或url", 376, 72, 67, 20, g},
        {K::edit_box, "编辑框6", "", 448, 72, 179, 20, g},
        {K::button, "按钮3", "设置子菜单", 632, 72, 80, 20, g},
        {K::button, "按钮4", "提交(该功能只有“服务号”或已认证的“订阅号”可使用)", 5, 128, 723, 24, ""},
    });
    expect_inside(w);
}

// Window 3's table is built in a loop with five rows of six controls at y = 24 + 24·s, so row s=2
// sits at y 72.
TEST(WindowLayout, SubMenuWindowIsTheTable) {
    const WindowLayout& w = sub_menu_window_layout();
    EXPECT_EQ(w.name, "窗口3");
    EXPECT_EQ(w.caption, "设置子菜单");
    EXPECT_EQ((std::array{w.x, w.y, w.width, w.height}), (std::array{50, 50, 666, 231}));
    const char* g = "分组框1";
    std::vector<Expected> table{{K::group_box, g, "", 8, 8, 640, 192, ""}};
    const char* titles[5][3] = {{"标签1", "编辑框1", "子菜单1标题："}, {"标签4", "编辑框2", "子菜单2标题："},
                                {"标签5", "编辑框3", "子菜单3标题："}, {"标签10", "编辑框4", "子菜单4标题："},
                                {"标签11", "编辑框5", "子菜单5标题："}};
    const char* types[5][3] = {{"标签2", "组合框1", "子菜单1类型："}, {"标签6", "组合框2", "子菜单2类型："},
                               {"标签7", "组合框3", "子菜单3类型："}, {"标签12", "组合框4", "子菜单4类型："},
                               {"标签13", "组合框5", "子菜单5类型："}};
    const char* values[5][2] = {{"标签3", "编辑框6"}, {"标签8", "编辑框7"}, {"标签9", "编辑框8"},
                                {"标签14", "编辑框9"}, {"标签15", "编辑框10"}};
    for (int s = 0; s < 5; ++s) {
        // Row s gets its label and box names from the three arrays at index s.
        const int y = 24 + 24 * s;
        table.push_back({K::label, titles[s][0], titles[s][2], 8, y, 67, 20, g});
        table.push_back({K::edit_box, titles[s][1], "", 80, y, 104, 20, g});
        table.push_back({K::label, types[s][0], types[s][2], 192, y, 67, 20, g});
        table.push_back({K::type_box, types[s][1], "", 264, y, 104, 20, g});
        table.push_back({K::label, values[s][0], "key或url", 376, y, 67, 20, g});
        // 编辑框9 stands on the window itself.
        if (s == 3) table.push_back({K::edit_box, values[s][1], "", 456, 104, 176, 20, ""});
        else table.push_back({K::edit_box, values[s][1], "", 448, y, 176, 20, g});
    }
    // The save button stays inside the group: 8+616=624 ≤ 640 and 152+32=184 ≤ 192.
    table.push_back({K::button, "按钮1", "保存", 8, 152, 616, 32, g});
    expect_controls(w, table);
    expect_inside(w);
}

// The names the views look controls up by are names of the tables.
TEST(WindowLayout, RowNamesAreControlsOfTheirWindow) {
    // The row-name tables the views use must each name a control that exists in the window they
    // belong to.
    for (const MenuRowNames& n : kMenuRows)
        for (std::string_view name : {n.title_box, n.type_box, n.value_box, n.sub_menu_button})
            EXPECT_NE(menu_window_layout().find(name), nullptr) << name;
    for (const MenuRowNames& n : kSubMenuRows)
        for (std::string_view name : {n.title_box, n.type_box, n.value_box})
            EXPECT_NE(sub_menu_window_layout().find(name), nullptr) << name;
    EXPECT_NE(menu_window_layout().find(kSubmitButton), nullptr);
    EXPECT_NE(sub_menu_window_layout().find(kSaveButton), nullptr);
    namespace m = main_controls;
    // Every name in main_controls must be a control of the main window.
    for (std::string_view name : {m::log, m::token, m::app_id, m::app_secret, m::follow_reply, m::search_failed_reply,
                                  m::encoding_aes_key, m::plugins, m::save_button, m::menu_button, m::refresh_button})
        EXPECT_NE(main_window_layout().find(name), nullptr) << name;
}

} // namespace
} // namespace gw
