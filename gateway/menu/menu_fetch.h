#pragma once
// The fetch of the account's menu when window 2 opens: empties the
// sub-button lists, asks the platform, logs the outcome, and keeps the
// reply and the sub-buttons program-wide. Plain C++; the window fills its
// rows from the reading it returns.
#include "menu/menu_data.h"
#include "menu/menu_reading.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gw {

struct Core;

// "<api base>/cgi-bin/menu/get?access_token=<token>".
std::string menu_get_url(const Core& core, std::string_view token);

// The log lines of the fetch (local text).
std::string cleared_lists_line(std::string_view time, std::string_view previous_reply);
std::string fetch_outcome_line(std::string_view time, bool success, std::string_view reply);

// Runs the fetch on `data`. `still_wanted` is asked once the reply is in:
// when it says no (the window was closed meanwhile) the reply is only
// logged, and neither `data` nor the window takes it. Otherwise the reply
// and the lists are stored and the reading is returned for the rows.
std::optional<MenuReading> fetch_menu(const Core& core, MenuData& data, const std::function<bool()>& still_wanted);

} // namespace gw
