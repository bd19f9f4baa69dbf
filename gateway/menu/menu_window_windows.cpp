/*
 * These are the Win32 forms of windows 2 and 3, built on Win32ModalWindow. Clicks arrive as
 * control names through on_click, and controls are looked up by name. Window 2 fetches when it
 * starts, submits the rows read back from its controls, and runs window 3 modally inside
 * open_sub_menu, which returns only once window 3 closes. Window 3 takes the shared sub-menu
 * caption, reads its main button back from that caption and fills five rows from the menu reply.
 * Its save writes the rows, with the members remembered at fill, into the shared lists.
 */
#include "menu/menu_window_windows.h"

#include "menu/menu_data.h"
#include "menu/menu_fetch.h"
#include "menu/menu_submission.h"
#include "menu/menu_window_layout.h"

namespace gw {

Win32MenuWindow::Win32MenuWindow(const Core& core, HWND owner)
    : Win32ModalWindow(menu_window_layout(), owner), core_(core) {}

void Win32MenuWindow::on_click(std::string_view name) {
    for (size_t i = 0; i < kMenuRows.size(); ++i)
        if (name == kMenuRows[i].sub_menu_button) return open_sub_menu(static_cast<int>(i) + 1);
    if (name == kSubmitButton) submit_menu();
}

void Win32MenuWindow::fetch_menu() {
    MenuData* data = menu_data();
    if (!data) return;
    while_busy([&] {
        // closed() is passed so the fetch can tell whether the window has gone.
        std::optional<MenuReading> reading = gw::fetch_menu(core_, *data, [this] { return !closed(); });
        if (!reading) return;
        for (size_t i = 0; i < kMenuRows.size(); ++i) {
            const FetchedRow& row = reading->rows[i];
            if (!row.present) continue;
            set_window_text_local(control(kMenuRows[i].title_box), row.title);
            set_window_text_local(control(kMenuRows[i].type_box), row.type);
            if (row.has_value) set_window_text_local(control(kMenuRows[i].value_box), row.value);
        }
    });
}

void Win32MenuWindow::open_sub_menu(int n) {
    MenuData* data = menu_data();
    if (!data || n < 1 || n > 3) return;
    data->sub_menu_caption = sub_menu_caption(n);
    // A local window: run blocks until window 3 closes, and the object is destroyed on return.
    Win32SubMenuWindow window(handle());
    window.run();
}

void Win32MenuWindow::submit_menu() {
    MenuData* data = menu_data();
    if (!data) return;
    const std::array<MainRow, 3> menu_rows = rows();
    while_busy([&] { gw::submit_menu(core_, menu_rows, *data); });
}

std::array<MainRow, 3> Win32MenuWindow::rows() const {
    std::array<MainRow, 3> result;
    for (size_t i = 0; i < kMenuRows.size(); ++i) {
        result[i].title = window_text_local(control(kMenuRows[i].title_box));
        result[i].type = window_text_local(control(kMenuRows[i].type_box));
        result[i].value = window_text_local(control(kMenuRows[i].value_box));
    }
    return result;
}

// fill runs in the constructor, before run, so the rows are already filled when the window shows.
Win32SubMenuWindow::Win32SubMenuWindow(HWND owner) : Win32ModalWindow(sub_menu_window_layout(), owner) { fill(); }

int Win32SubMenuWindow::main_button() const {
    const std::string caption = window_text_local(handle());
    for (int n = 1; n <= 3; ++n)
        if (caption == sub_menu_caption(n)) return n;
    return 0;
}

void Win32SubMenuWindow::fill() {
    const MenuData* data = menu_data();
    // Without a handle there is no title or controls to fill.
    if (!data || !handle()) return;
    // Set first, because main_button reads the main button back from the window title.
    set_window_text_local(handle(), data->sub_menu_caption);
    const int n = main_button();
    if (n == 0) return;
    // Reads the sub-buttons from the stored menu reply at index n - 1, so main button 1 reads
    // entry 0.
    const SubMenuReading reading = read_sub_rows(data->menu_reply, static_cast<size_t>(n - 1));
    for (size_t s = 0; s < kSubMenuRows.size(); ++s) {
        set_window_text_local(control(kSubMenuRows[s].title_box), reading.rows[s].title);
        set_window_text_local(control(kSubMenuRows[s].type_box), reading.rows[s].type);
        set_window_text_local(control(kSubMenuRows[s].value_box), reading.rows[s].value);
    }
    // Kept so that save passes on the member each row's value came in.
    members_ = reading.members;
}

void Win32SubMenuWindow::on_click(std::string_view name) {
    if (name == kSaveButton) save();
}

void Win32SubMenuWindow::save() {
    MenuData* data = menu_data();
    const int n = main_button();
    if (!data || n == 0) return;
    std::array<SubRow, 5> rows;
    for (size_t s = 0; s < kSubMenuRows.size(); ++s) {
        rows[s].title = window_text_local(control(kSubMenuRows[s].title_box));
        rows[s].type = window_text_local(control(kSubMenuRows[s].type_box));
        rows[s].value = window_text_local(control(kSubMenuRows[s].value_box));
    }
    // Main button n is list index n - 1.
    save_sub_rows(rows, members_, *data, static_cast<size_t>(n - 1));
}

void run_menu_window(const Core& core, HWND owner) {
    // run blocks until the window is closed.
    Win32MenuWindow window(core, owner);
    window.run();
}

} // namespace gw
