#pragma once
// Reading the platform's menu reply: the rows of window 2 and the
// sub-button lists (the fetch), the rows of window 3, and window 3's save
// back into the lists. Plain C++ over the JSON document; local text in and
// out, so that it can be tested and fuzzed without a window.
#include "menu/menu_data.h"

#include <array>
#include <cstddef>
#include <string>

namespace gw {

// One main-button row of window 2 as the reply gives it.
struct FetchedRow {
    bool present = false;  // the reply has this main button: title and type are set
    std::string title;
    std::string type;
    bool has_value = false;  // a url or key member: the value box is set
    std::string value;
};

struct MenuReading {
    // The reply is JSON whose "menu" is an object. A reply without one (the
    // platform's error replies, "menu no exist" among them) is a failure.
    bool has_menu = false;
    std::array<FetchedRow, 3> rows;
    SubButtonLists lists;
};

MenuReading read_menu_reply(const std::string& reply);

// One row of window 3: title box, type combo box, value box.
struct SubRow {
    std::string title;
    std::string type;
    std::string value;
};

struct SubMenuReading {
    std::array<SubRow, 5> rows;
    // The member each fetched sub-button carried its value in ("url",
    // "key", "media_id", ...); empty where none.
    std::array<std::string, 5> members;
};

// The five sub-buttons of main button `index` (0..2) in the reply; absent
// ones read as empty rows.
SubMenuReading read_sub_rows(const std::string& reply, size_t index);

// The rows of window 3 for main button `index` (0..2) from the sub-button
// lists, which the fetch set and window 3's saves replace: what will be
// submitted, no more. Rows past the lists' entries read as empty.
SubMenuReading sub_rows_of(const SubButtonLists& lists, size_t index);

// Replaces the lists of main button `index` with the rows that have a
// title, in row order. The member comes from the type: "url" for "view",
// "key" for "click", else the member the fetched sub-button in that row
// carried (`members`), else "key".
void save_sub_rows(const std::array<SubRow, 5>& rows, const std::array<std::string, 5>& members,
                   SubButtonLists& lists, size_t index);

} // namespace gw
