#pragma once
// The submission of window 2's menu: the menu text posted to the
// platform's menu creation, and the outcome logged. Plain C++.
#include "menu/menu_data.h"
#include "menu/menu_text.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct Core;

// "<api base>/cgi-bin/menu/create?access_token=<token>".
std::string menu_create_url(const Core& core, std::string_view token);

// The error code of a reply. A JSON object gives its top-level "errcode"
// member when that is an integer, wherever it stands; nothing when it has
// none or another kind. Any other reply: the text between the first
// `errcode":` and the next ",", read as an optionally signed decimal
// integer; nothing when the reply carries no such number.
std::optional<long long> reply_errcode(std::string_view reply);

// The log lines for the reply to the creation request (local text): the
// menu text and the menu reply then the success line only when the reply
// carries errcode 0; a failure line with the code, with the reply when it
// carries none, or saying no reply came when it is empty.
std::vector<std::string> submission_log_lines(std::string_view time, std::string_view menu_text,
                                              std::string_view menu_reply, std::string_view reply_bytes);

// Builds the menu text from the rows and the lists, posts it and logs the
// outcome. The menu reply for the log is read from `data` once the reply
// is in.
void submit_menu(const Core& core, const std::array<MainRow, 3>& rows, const MenuData& data);

} // namespace gw
