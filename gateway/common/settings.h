#pragma once
// common/: what every subsystem uses, above system/ and below the rest:
// the core context of one gateway (core.h), settings, text routines, time
// texts, the log sink and the log-entry builder.
//
// The configuration file 配置.ini in a gateway's program directory, section
// 公众号配置. Every read sees what the file holds at that moment: the
// profile reader keeps a copy only while the file's size, times and inode
// stay as they were.
#include <string>
#include <utility>
#include <vector>

namespace gw {

struct Core;

// Every key of the file. Its name in the file is written once, in the
// table beside read_setting (settings.cpp); a new key adds a value here
// and a row there.
enum class SettingKey {
    token,
    app_id,
    app_secret,
    follow_reply,
    search_failed_reply,
    access_token,
    encoding_aes_key,  // safe mode's 43-character key; empty: encrypted requests are not answered
};

std::string read_setting(const Core& core, SettingKey key);
// False when the file could not be written: the old file stays whole, and
// `reason` gets the system's words for why (UTF-8).
bool write_setting(const Core& core, SettingKey key, const std::string& value, std::string* reason = nullptr);

// Writes the values in their order. When some cannot be stored, one log
// line names them with the system's reason, and false comes back; the file
// keeps what it held for those keys.
bool store_settings(const Core& core, const std::vector<std::pair<SettingKey, std::string>>& values);

// That log line, for keys whose write_setting failed, each with its reason.
void log_settings_not_stored(const Core& core, const std::vector<std::pair<SettingKey, std::string>>& failures);

// The key's name in the file, as local text.
const std::string& setting_name(SettingKey key);

// The file's path and section name, as local text.
std::string settings_file_path(const Core& core);
const std::string& settings_section();

} // namespace gw
