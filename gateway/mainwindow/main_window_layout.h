#pragma once
// The main window "Tarnwell" as data, and the names of the controls that
// its events read and fill.
#include "common/window_layout.h"

#include <string_view>

namespace gw {

const WindowLayout& main_window_layout();

namespace main_controls {
inline constexpr std::string_view log = "编辑框1";
inline constexpr std::string_view token = "编辑框2";
inline constexpr std::string_view app_id = "编辑框3";
inline constexpr std::string_view app_secret = "编辑框4";
inline constexpr std::string_view follow_reply = "编辑框5";
inline constexpr std::string_view search_failed_reply = "编辑框6";
inline constexpr std::string_view encoding_aes_key = "编辑框7";
inline constexpr std::string_view plugins = "列表框1";
inline constexpr std::string_view save_button = "按钮1";
inline constexpr std::string_view menu_button = "按钮2";
inline constexpr std::string_view refresh_button = "按钮3";
} // namespace main_controls

} // namespace gw
