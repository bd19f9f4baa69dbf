/*
 * Turns window 2's three main rows and the sub-button lists into the menu JSON text posted to the
 * platform, by filling fixed local-text templates. build_menu_text walks the rows. menu_item drops
 * a row with no title, uses parent_item when the main button has sub-buttons, and otherwise uses
 * plain_item. Each user value passes through escape_json_text, which escapes JSON specials but
 * keeps code page 936 double-byte characters and four-byte codes whole. fill substitutes
 * placeholders with replace_all.
 */
#include "menu/menu_text.h"

#include "common/text_routines.h"
#include "system/local_text.h"

namespace gw {
namespace {

// The whitespace and line breaks are what the platform has always been
// sent; they stay byte for byte.
constexpr std::string_view kPlainButton =
    "{    \r\n          \"type\":\"{类型}\",\r\n          \"name\":\"{主菜单}\",\r\n"
    "          \"{Key/Url}\":\"{值}\"\r\n      }\r\n";
// This head leaves both the parent object and its sub_button array open; kMenuTail closes them.
constexpr std::string_view kParentHead = "{\r\n           \"name\":\"{所属于菜单}\",\r\n           \"sub_button\":[";
constexpr std::string_view kSubButton =
    "         {    \r\n               \"type\":\"{类型}\",\r\n               \"name\":\"{子菜单}\",\r\n"
    "               \"{Key/Url}\":\"{值}\"\r\n            }";
constexpr std::string_view kMenuHead = "{\r\n    \"button\": [";
constexpr std::string_view kMenuTail = "    ]\r\n}";

// The templates and placeholders in local text, converted once.
struct LocalTemplates {
    std::string plain_button = utf8_to_local(kPlainButton);
    std::string parent_head = utf8_to_local(kParentHead);
    std::string sub_button = utf8_to_local(kSubButton);
    std::string type = utf8_to_local("{类型}");
    std::string main_title = utf8_to_local("{主菜单}");
    std::string sub_title = utf8_to_local("{子菜单}");
    std::string parent_title = utf8_to_local("{所属于菜单}");
    std::string value = utf8_to_local("{值}");
    // This placeholder is ASCII, so it is used without conversion.
    std::string member = "{Key/Url}";
};

const LocalTemplates& templates() {
    static const LocalTemplates local;
    return local;
}

std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view replacement) {
    if (placeholder.empty()) return std::string(text);
    std::string out;
    // find_local returns a 1-based position and 0 for no match. For example, with text "a{x}b" and
    // placeholder "{x}": at=2, "a" is appended, then the replacement, from becomes 5, and the tail
    // substr(4) appends "b".
    size_t from = 1;  // 1-based, as find_local counts
    for (size_t at = find_local(text, placeholder, from, true); at != 0;
         at = find_local(text, placeholder, from, true)) {
        out.append(text.substr(from - 1, at - from));
        out.append(replacement);
        // The search resumes after the matched placeholder in the source text, so a replacement
        // holding the placeholder is not replaced again.
        from = at + placeholder.size();
    }
    out.append(text.substr(from - 1));
    return out;
}

// A lead byte (0x81..0xFE) followed by a byte that may end a character of
// code page 936 (0x40..0xFE but 0x7F).
bool starts_double_byte(std::string_view text, size_t i) {
    // A lead byte in the last position has no trail byte and does not count.
    if (i + 1 >= text.size()) return false;
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

} // namespace

std::string fill(std::string_view template_text, std::initializer_list<FillPair> pairs) {
    std::string result(template_text);
    // Each pair runs over the whole result of the pairs before it.
    for (const auto& [placeholder, text] : pairs) result = replace_all(result, placeholder, text);
    return result;
}

std::string escape_json_text(std::string_view local_text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(local_text.size());
    for (size_t i = 0; i < local_text.size(); ++i) {
        const auto c = static_cast<unsigned char>(local_text[i]);
        if (c >= 0x80) {
            if (starts_four_byte_code(local_text.substr(i))) {
                // Beyond code page 936 (an emoji): lead bytes and digits.
                out.append(local_text.substr(i, 4));
                i += 3;
            } else if (starts_double_byte(local_text, i)) {
                // Its second byte may be a backslash and must not be escaped.
                out.append(local_text.substr(i, 2));
                ++i;
            } else if (c >= 0x81 && c <= 0xFE) {
                // A lead byte with no second byte: the conversion to UTF-8
                // would join it with what follows, a backslash of an escape
                // or a quote, and cut the string open. "?" is what the
                // conversion makes of it anyway.
                out.push_back('?');
            } else {
                // Only 0x80 and 0xFF reach here; they pass through unchanged.
                out.push_back(local_text[i]);
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

std::string plain_item(const MainRow& row) {
    const LocalTemplates& t = templates();
    // Any type other than "view", including an empty one, is written with a "key" member.
    const std::string member = row.type == "view" ? "url" : "key";
    return fill(t.plain_button, {{t.type, escape_json_text(row.type)},
                                 {t.main_title, escape_json_text(row.title)},
                                 {t.value, escape_json_text(row.value)},
                                 {t.member, member}});
}

std::string parent_item(std::string_view title, const SubButtonLists& data, size_t index) {
    const LocalTemplates& t = templates();
    const auto& names = data.sub_names[index];
    const auto& types = data.sub_types[index];
    const auto& values = data.sub_values[index];
    const auto& members = data.sub_members[index];
    // A list shorter than the names list gives empty text for its missing entries.
    auto entry = [](const std::vector<std::string>& list, size_t k) -> std::string_view {
        return k < list.size() ? std::string_view(list[k]) : std::string_view();
    };
    std::string item = fill(t.parent_head, {{t.parent_title, escape_json_text(title)}});
    for (size_t k = 0; k < names.size(); ++k) {
        // Commas go only between sub-buttons, so the array has none leading or trailing.
        if (k > 0) item += ',';
        item += fill(t.sub_button, {{t.type, escape_json_text(entry(types, k))},
                                    {t.sub_title, escape_json_text(names[k])},
                                    {t.value, escape_json_text(entry(values, k))},
                                    {t.member, escape_json_text(entry(members, k))}});
    }
    // The "]" and "}" of kMenuTail close this sub_button array and the parent object opened by
    // kParentHead.
    item += kMenuTail;
    return item;
}

std::string menu_item(const MainRow& row, const SubButtonLists& data, size_t index) {
    // A row without a title is left out, even when its main button has sub-buttons.
    if (row.title.empty()) return {};
    // Any listed sub-button turns the row into a parent, and the row's own type and value are not
    // sent.
    if (!data.sub_names[index].empty()) return parent_item(row.title, data, index);
    return plain_item(row);
}

std::string build_menu_text(const std::array<MainRow, 3>& rows, const SubButtonLists& data) {
    std::string text(kMenuHead);
    // first tracks whether an item has been written yet, so skipped rows leave no leading or
    // doubled comma.
    bool first = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string item = menu_item(rows[i], data, i);
        if (item.empty()) continue;
        if (!first) text += ',';
        text += item;
        first = false;
    }
    // With no titled rows, the text is just the head and the tail, an empty button array.
    text += kMenuTail;
    return text;
}

} // namespace gw
