#pragma once
// What the main window's events do, apart from any toolkit: the Qt and the
// Win32 window each give a MainWindowView over their controls and call
// these, and so do the tests.
#include <string>
#include <vector>

namespace gw {

struct Core;

// The settings form, as local text.
struct SettingsForm {
    std::string token;                // 编辑框2
    std::string app_id;               // 编辑框3
    std::string app_secret;           // 编辑框4
    std::string follow_reply;         // 编辑框5
    std::string search_failed_reply;  // 编辑框6
    std::string encoding_aes_key;     // 编辑框7
};

class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual SettingsForm settings_form() const = 0;
    virtual void show_settings_form(const SettingsForm& form) = 0;
    // Replaces the entries of 列表框1.
    virtual void show_plugin_list(const std::vector<std::string>& names) = 0;
};

// The settings as 配置.ini holds them now.
SettingsForm read_settings_form(const Core& core);

// The main window has been created: fills the plug-in list, creates the
// plug-in directory when missing (after the scan, so a first start shows
// an empty list), loads the settings into the form, tells of an empty
// Token, then refreshes the access token.
void on_main_window_created(const Core& core, MainWindowView& view);
// 保存配置: writes the form's settings in the form's order.
void save_settings(const Core& core, const MainWindowView& view);
// 刷新: fills the plug-in list again from the plug-in directory.
void refresh_plugin_list(const Core& core, MainWindowView& view);

} // namespace gw
