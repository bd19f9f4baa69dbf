#include "menu/menu_reading.h"

#include "script/json_document.h"

#include <string_view>

namespace gw {
namespace {

constexpr size_t kMainButtons = 3;
constexpr size_t kSubButtons = 5;

// The members a sub-button of another type may carry its value in, in the
// order they are looked for.
constexpr std::string_view kValueMembers[] = {"key", "media_id", "article_id", "url"};

std::string main_path(size_t index, std::string_view piece) {
    return "menu.button[" + std::to_string(index) + "]." + std::string(piece);
}

std::string sub_path(size_t index, size_t sub, std::string_view piece) {
    return "menu.button[" + std::to_string(index) + "].sub_button[" + std::to_string(sub) + "]." +
           std::string(piece);
}

// The member that carries the value of a sub-button of another type;
// empty when it has none.
std::string carried_member(const JsonDocument& document, size_t index, size_t sub) {
    for (std::string_view member : kValueMembers)
        if (document.exists(sub_path(index, sub, member))) return std::string(member);
    return {};
}

// A mini-program button needs url, appid and pagepath together; one value
// and one member cannot hold it.
bool needs_several_members(const JsonDocument& document, size_t index, size_t sub, const std::string& type) {
    return type == "miniprogram" || document.exists(sub_path(index, sub, "appid")) ||
           document.exists(sub_path(index, sub, "pagepath"));
}

} // namespace

MenuReading read_menu_reply(const std::string& reply) {
    MenuReading reading;
    JsonDocument document;
    // A reply that is no JSON reads as empty everywhere below.
    document.parse(reply);
    reading.has_menu = document.type_of("menu") == JsonDocument::type_object;

    const int buttons = document.count("menu.button");
    for (size_t i = 0; i < kMainButtons && static_cast<int>(i) < buttons; ++i) {
        FetchedRow& row = reading.rows[i];
        row.present = true;
        row.title = document.get_text(main_path(i, "name"));
        row.type = document.get_text(main_path(i, "type"));
        // A button with both members shows its key.
        for (std::string_view member : {"url", "key"}) {
            if (!document.exists(main_path(i, member))) continue;
            row.has_value = true;
            row.value = document.get_text(main_path(i, member));
        }
    }

    for (size_t i = 0; i < kMainButtons; ++i) {
        for (size_t s = 0; s < kSubButtons; ++s) {
            std::string name = document.get_text(sub_path(i, s, "name"));
            if (name.empty()) continue;
            std::string type = document.get_text(sub_path(i, s, "type"));
            if (type == "view") {
                reading.lists.append(i, std::move(name), "view", document.get_text(sub_path(i, s, "url")), "url");
            } else if (type == "click") {
                reading.lists.append(i, std::move(name), "click", document.get_text(sub_path(i, s, "key")), "key");
            } else if (!type.empty() && !needs_several_members(document, i, s, type)) {
                // Kept with its own type and member, so that a fetched menu
                // goes back to the platform as it came.
                std::string member = carried_member(document, i, s);
                if (member.empty()) member = "key";
                std::string value = document.get_text(sub_path(i, s, member));
                reading.lists.append(i, std::move(name), std::move(type), std::move(value), std::move(member));
            }
        }
    }
    return reading;
}

SubMenuReading read_sub_rows(const std::string& reply, size_t index) {
    SubMenuReading reading;
    if (index >= kMainButtons) return reading;
    JsonDocument document;
    document.parse(reply);
    for (size_t s = 0; s < kSubButtons; ++s) {
        SubRow& row = reading.rows[s];
        row.title = document.get_text(sub_path(index, s, "name"));
        row.type = document.get_text(sub_path(index, s, "type"));
        std::string member;
        if (row.type == "view") {
            member = "url";
        } else if (row.type == "click") {
            member = "key";
        } else {
            // Shown too, so that saving the row keeps its value.
            member = carried_member(document, index, s);
        }
        if (!member.empty()) row.value = document.get_text(sub_path(index, s, member));
        reading.members[s] = carried_member(document, index, s);
    }
    return reading;
}

SubMenuReading sub_rows_of(const SubButtonLists& lists, size_t index) {
    SubMenuReading reading;
    if (index >= kMainButtons) return reading;
    auto entry = [](const std::vector<std::string>& list, size_t k) {
        return k < list.size() ? list[k] : std::string();
    };
    for (size_t s = 0; s < kSubButtons && s < lists.sub_names[index].size(); ++s) {
        reading.rows[s] = {lists.sub_names[index][s], entry(lists.sub_types[index], s), entry(lists.sub_values[index], s)};
        reading.members[s] = entry(lists.sub_members[index], s);
    }
    return reading;
}

void save_sub_rows(const std::array<SubRow, 5>& rows, const std::array<std::string, 5>& members,
                   SubButtonLists& lists, size_t index) {
    if (index >= kMainButtons) return;
    lists.clear(index);
    for (size_t s = 0; s < rows.size(); ++s) {
        const SubRow& row = rows[s];
        if (row.title.empty()) continue;
        std::string member;
        if (row.type == "view") {
            member = "url";
        } else if (row.type == "click") {
            member = "key";
        } else {
            member = members[s].empty() ? "key" : members[s];
        }
        lists.append(index, row.title, row.type, row.value, std::move(member));
    }
}

} // namespace gw
