#pragma once
// The main window "Tarnwell" with the system's own controls: the message
// log, the settings form, the plug-in list and the buttons, built from the
// window's description, its events running the toolkit-free operations.
// The timer 时钟1 refreshes the access token every ten minutes.
#include "mainwindow/log_queue.h"
#include "mainwindow/main_window_operations.h"
#include "mainwindow/win32_controls_windows.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gw {

struct Core;

// The window's side of the host, shared with the host's log and plug-in
// list: any thread may use it, before, during and after the window's life.
class Win32WindowLink {
public:
    // A line is queued and the window asked, by a posted message, to take
    // the queue; nothing waits for the GUI thread. Dropped without a window.
    void append_log(const std::string& local_text);
    // The list as the window last showed it.
    std::vector<std::string> plugin_names() const;

private:
    friend class Win32MainWindow;
    void attach(HWND window);
    void detach();
    void set_plugin_names(std::vector<std::string> names);

    std::atomic<HWND> window_{nullptr};
    DWORD gui_thread_ = 0;
    LogQueue<std::wstring> queue_;
    mutable std::mutex plugins_mutex_;
    std::vector<std::string> plugins_;
};

class Win32MainWindow : public MainWindowView {
public:
    // Created hidden. `quit_on_close`: closing the window ends the message loop.
    // Reads and writes the settings of `core`, and opens the menu editor for it.
    Win32MainWindow(std::shared_ptr<const Core> core, std::shared_ptr<Win32WindowLink> link,
                    bool quit_on_close = true);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    HWND handle() const { return window_; }
    HWND control(std::string_view name) const { return controls_.get(name); }

    // Shows the window, starts 时钟1 and, once the message loop runs, the
    // window's first steps (on_main_window_created).
    void start(bool show = true);

    SettingsForm settings_form() const override;
    void show_settings_form(const SettingsForm& form) override;
    void show_plugin_list(const std::vector<std::string>& names) override;

    // The whole text of 编辑框1, as local text.
    std::string log_text() const;

    static constexpr UINT kDrainLogMessage = WM_APP + 1;
    static constexpr UINT kCreatedMessage = WM_APP + 2;
    static constexpr UINT_PTR kTokenTimer = 1;

private:
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void on_click(std::string_view name);
    void drain_log();
    void append_to_log_box(const std::wstring& text);

    std::shared_ptr<const Core> core_;
    std::shared_ptr<Win32WindowLink> link_;
    bool quit_on_close_;
    HFONT font_ = nullptr;
    HWND window_ = nullptr;
    Win32Controls controls_;
    LogKeep kept_;
};

} // namespace gw
