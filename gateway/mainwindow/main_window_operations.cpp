/*
 * Runs the main window's events against a Core and any MainWindowView. Settings move between the
 * view's form and the settings store, keyed by SettingKey. The plug-in list is scanned from the
 * Core's plug-in directory.
 */
#include "mainwindow/main_window_operations.h"

#include "callback/token_notice.h"
#include "common/core.h"
#include "common/settings.h"
#include "platform/access_token.h"
#include "system/plugin_list.h"

namespace gw {

// Each field is read separately through read_setting, so the form holds exactly what each key
// gives.
SettingsForm read_settings_form(const Core& core) {
    SettingsForm form;
    form.token = read_setting(core, SettingKey::token);
    form.app_id = read_setting(core, SettingKey::app_id);
    form.app_secret = read_setting(core, SettingKey::app_secret);
    form.follow_reply = read_setting(core, SettingKey::follow_reply);
    form.search_failed_reply = read_setting(core, SettingKey::search_failed_reply);
    form.encoding_aes_key = read_setting(core, SettingKey::encoding_aes_key);
    return form;
}

void on_main_window_created(const Core& core, MainWindowView& view) {
    view.show_plugin_list(scan_plugin_directory(core.plugin_directory()));
    // Runs after the scan above, so on a first start the list is empty and the directory exists
    // from then on.
    ensure_plugin_directory(core.plugin_directory());
    view.show_settings_form(read_settings_form(core));
    // The empty-Token notice is logged before the refresh is attempted.
    log_if_token_empty(core);
    refresh_access_token(core, startup_wording());
}

void save_settings(const Core& core, const MainWindowView& view) {
    const SettingsForm form = view.settings_form();
    store_settings(core, {
        {SettingKey::token, form.token},
        {SettingKey::app_id, form.app_id},
        {SettingKey::app_secret, form.app_secret},
        {SettingKey::follow_reply, form.follow_reply},
        {SettingKey::search_failed_reply, form.search_failed_reply},
        {SettingKey::encoding_aes_key, form.encoding_aes_key},
    });
    // Checked after storing, so an empty Token that was just saved is reported at once.
    log_if_token_empty(core);
}

void refresh_plugin_list(const Core& core, MainWindowView& view) {
    view.show_plugin_list(scan_plugin_directory(core.plugin_directory()));
}

} // namespace gw
