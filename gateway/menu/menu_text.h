#pragma once
// The menu text that window 2 submits: fixed templates filled with the
// rows of window 2 and the sub-button lists. Plain C++, local text in and
// out; the caller converts the result to UTF-8 for the wire.
#include "menu/menu_data.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace gw {

// One main-button row of window 2: title box, type combo box, value box.
struct MainRow {
    std::string title;
    std::string type;
    std::string value;
};

using FillPair = std::pair<std::string_view, std::string_view>;

// Applies the pairs in order: each replaces every occurrence of its
// placeholder (letter case ignored) in the result of the one before, so a
// text that holds a later placeholder is filled again by that later pair.
std::string fill(std::string_view template_text, std::initializer_list<FillPair> pairs);

// The text as it may stand between double quotes of a JSON string: `"`,
// `\` and control characters escaped, every other character (Chinese
// included) left as it is. A lead byte that begins no character becomes
// "?", as in the conversion to UTF-8, so that it cannot take in the byte
// after it.
std::string escape_json_text(std::string_view local_text);

// The item of a main button without sub-buttons.
std::string plain_item(const MainRow& row);
// The item of main button `index` (0..2) with its sub-button lists; the
// lists must hold at least one entry.
std::string parent_item(std::string_view title, const SubButtonLists& data, size_t index);
// Empty when the row has no title; a parent item when the main button has
// sub-buttons in the lists, else a plain item.
std::string menu_item(const MainRow& row, const SubButtonLists& data, size_t index);

// The whole menu text: head, the non-empty items joined by ",", tail.
std::string build_menu_text(const std::array<MainRow, 3>& rows, const SubButtonLists& data);

} // namespace gw
