/*
 * Maps each SettingKey to its key name in 配置.ini and reads or writes that key, in one section,
 * through the profile-file routines, using the file in the core's program directory. File, section
 * and key names are kept in UTF-8 and converted to local text once, on first use. store_settings
 * writes the values in turn and passes any failures to log_settings_not_stored, which logs them as
 * a single event.
 */
#include "common/settings.h"

#include "common/core.h"
#include "common/text_routines.h"
#include "system/profile_file.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace gw {
namespace {

struct SettingRow {
    SettingKey key;
    const char* name_utf8;
};

// The one place the file's names are written.
constexpr const char* kFileName = "配置.ini";
constexpr const char* kSection = "公众号配置";
constexpr SettingRow kSettingRows[] = {
    {SettingKey::token, "Token"},
    {SettingKey::app_id, "appID"},
    {SettingKey::app_secret, "appsecret"},
    {SettingKey::follow_reply, "回复内容"},
    {SettingKey::search_failed_reply, "搜索失败回复内容"},
    {SettingKey::access_token, "access_token"},
    {SettingKey::encoding_aes_key, "EncodingAESKey"},
};
constexpr size_t kKeyCount = std::size(kSettingRows);

// Row i must hold the key whose value is i, because setting_name indexes the table by that value;
// a key added without its row stops the build.
constexpr bool rows_in_key_order() {
    for (size_t i = 0; i < kKeyCount; ++i)
        if (static_cast<size_t>(kSettingRows[i].key) != i) return false;
    return true;
}
static_assert(rows_in_key_order(), "one row per SettingKey, in the order of the enumeration");

// Converted once; never destroyed, as a worker may read a setting while
// the program ends.
const std::array<std::string, kKeyCount>& local_names() {
    // Built once, under the thread-safe start of a function-local static; later calls only read
    // the finished array.
    static const auto* names = [] {
        auto* list = new std::array<std::string, kKeyCount>;
        for (size_t i = 0; i < kKeyCount; ++i) (*list)[i] = utf8_to_local(kSettingRows[i].name_utf8);
        return list;
    }();
    return *names;
}

} // namespace

// at() throws std::out_of_range for a value outside the table.
const std::string& setting_name(SettingKey key) { return local_names().at(static_cast<size_t>(key)); }

const std::string& settings_section() {
    static const std::string* section = new std::string(utf8_to_local(kSection));
    return *section;
}

std::string settings_file_path(const Core& core) {
    // Only the file name is kept here; the directory comes from each core, so two gateways read
    // two files.
    static const std::string* name = new std::string(utf8_to_local(kFileName));
    return core.path(*name);
}

// Each call asks the profile reader anew; nothing is kept here.
std::string read_setting(const Core& core, SettingKey key) {
    return read_profile_string(settings_file_path(core), settings_section(), setting_name(key));
}

bool write_setting(const Core& core, SettingKey key, const std::string& value, std::string* reason) {
    return write_profile_string(settings_file_path(core), settings_section(), setting_name(key), value, reason);
}

// A failed key does not stop the loop, so later keys are still written.
bool store_settings(const Core& core, const std::vector<std::pair<SettingKey, std::string>>& values) {
    std::vector<std::pair<SettingKey, std::string>> failures;
    for (const auto& [key, value] : values) {
        std::string reason;
        if (!write_setting(core, key, value, &reason)) failures.emplace_back(key, std::move(reason));
    }
    if (failures.empty()) return true;
    log_settings_not_stored(core, failures);
    return false;
}

void log_settings_not_stored(const Core& core, const std::vector<std::pair<SettingKey, std::string>>& failures) {
    std::string keys, reasons;  // local text
    std::vector<std::string> said;
    // Example: Token and appID both refused with "disk full" give the keys Token、appID and that
    // reason only once.
    for (const auto& [key, reason] : failures) {
        if (!keys.empty()) keys += utf8_to_local("、");
        keys += setting_name(key);
        // A full disk refuses every key alike: its words once.
        const std::string& words = reason.empty() ? std::string("unknown error") : reason;
        if (std::find(said.begin(), said.end(), words) != said.end()) continue;
        said.push_back(words);
        if (!reasons.empty()) reasons += utf8_to_local("；");
        reasons += utf8_to_local(words);
    }
    // With no failures, no line is logged.
    if (keys.empty()) return;
    core.log_event(utf8_to_local(kFileName) + utf8_to_local("保存失败：") + keys + utf8_to_local("未能写入（") + reasons +
              utf8_to_local("），文件中仍是之前的值"));
}

} // namespace gw
