#include "mainwindow/main_window_operations.h"

#include "callback/token_notice.h"
#include "common/settings.h"
#include "platform/access_token.h"
#include "system/plugin_list.h"

namespace gw {

SettingsForm read_settings_form() {
    SettingsForm form;
    form.token = read_setting(SettingKey::token);
    form.app_id = read_setting(SettingKey::app_id);
    form.app_secret = read_setting(SettingKey::app_secret);
    form.follow_reply = read_setting(SettingKey::follow_reply);
    form.search_failed_reply = read_setting(SettingKey::search_failed_reply);
    form.encoding_aes_key = read_setting(SettingKey::encoding_aes_key);
    return form;
}

void on_main_window_created(MainWindowView& view) {
    view.show_plugin_list(scan_plugin_directory(plugin_directory()));
    ensure_plugin_directory();
    view.show_settings_form(read_settings_form());
    log_if_token_empty();
    refresh_access_token(startup_wording());
}

void save_settings(const MainWindowView& view) {
    const SettingsForm form = view.settings_form();
    store_settings({
        {SettingKey::token, form.token},
        {SettingKey::app_id, form.app_id},
        {SettingKey::app_secret, form.app_secret},
        {SettingKey::follow_reply, form.follow_reply},
        {SettingKey::search_failed_reply, form.search_failed_reply},
        {SettingKey::encoding_aes_key, form.encoding_aes_key},
    });
    log_if_token_empty();
}

void refresh_plugin_list(MainWindowView& view) { view.show_plugin_list(scan_plugin_directory(plugin_directory())); }

} // namespace gw
