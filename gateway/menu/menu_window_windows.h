#pragma once
// Windows 2 and 3 of the menu editor on the system's own controls, built
// from their descriptions and running the same fetch, save and submission
// as the Qt windows.
#include "mainwindow/win32_modal_window_windows.h"
#include "menu/menu_reading.h"
#include "menu/menu_text.h"

#include <array>
#include <string>

namespace gw {

struct Core;

// Window 2, "设置自定义菜单": fetches the menu once it runs.
class Win32MenuWindow : public Win32ModalWindow {
public:
    // Fetches and submits the menu of `core`'s account.
    Win32MenuWindow(const Core& core, HWND owner);

    void fetch_menu();
    // Opens window 3 for main button n (1..3) and waits until it is closed.
    void open_sub_menu(int n);
    void submit_menu();
    std::array<MainRow, 3> rows() const;

private:
    void on_started() override { fetch_menu(); }
    void on_click(std::string_view name) override;

    const Core& core_;
};

// Window 3: the sub-buttons of the main button that the program-wide
// sub-menu caption names, filled from the menu reply as it is created.
class Win32SubMenuWindow : public Win32ModalWindow {
public:
    explicit Win32SubMenuWindow(HWND owner);

    // The main button being edited (1..3); 0 when the caption names none.
    int main_button() const;
    void save();

private:
    void fill();
    void on_click(std::string_view name) override;

    std::array<std::string, 5> members_;
};

// 按钮2 of the main window: a new window 2, modal, until it is closed.
void run_menu_window(const Core& core, HWND owner);

} // namespace gw
