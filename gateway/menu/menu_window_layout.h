#pragma once
// Windows 2 and 3 of the menu editor as data, and the names of the
// controls of each row.
#include "common/window_layout.h"

#include <array>
#include <string>
#include <string_view>

namespace gw {

const WindowLayout& menu_window_layout();      // window 2, "设置自定义菜单"
const WindowLayout& sub_menu_window_layout();  // window 3, "设置子菜单" until it names its main button

struct MenuRowNames {
    std::string_view title_box;
    std::string_view type_box;
    std::string_view value_box;
    std::string_view sub_menu_button;  // window 2 only
};

// Window 2's three main-button rows, its submit button.
extern const std::array<MenuRowNames, 3> kMenuRows;
inline constexpr std::string_view kSubmitButton = "按钮4";
// Window 3's five sub-button rows, its save button.
extern const std::array<MenuRowNames, 5> kSubMenuRows;
inline constexpr std::string_view kSaveButton = "按钮1";

// Window 3's caption for main button N = 1..3, "配置主菜单N的子菜单", as
// local text: window 2 sets it, and window 3 reads N back from it.
std::string sub_menu_caption(int n);

} // namespace gw
