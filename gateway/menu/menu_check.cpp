/*
 * Checks a parsed menu against the platform's shape rules and returns the first fault, as a path
 * plus a reason, or empty when none is found. menu_fault walks the top-level buttons and then each
 * button's sub-buttons. name_fault, type_fault and text_fault check the members of each button,
 * and matchrule_fault checks a personalised menu's rule. Checking stops at the first fault, so a
 * file with several faults is reported one fault at a time.
 */
#include "menu/menu_check.h"

#include <array>
#include <string_view>
#include <utility>

namespace gw {
namespace {

using Json = nlohmann::ordered_json;

// At most 3 top-level buttons, each with at most 5 sub-buttons. Names are counted in UTF-8 bytes:
// 16 at the top level, 60 below it.
constexpr size_t kMaxButtons = 3;
constexpr size_t kMaxSubButtons = 5;
constexpr size_t kMainNameBytes = 16;
constexpr size_t kSubNameBytes = 60;

// The types the platform knows and the members each one needs.
struct TypeMembers {
    std::string_view type;
    // Unused slots are empty views, which type_fault skips; miniprogram fills all three.
    std::array<std::string_view, 3> members;
};
constexpr TypeMembers kTypes[] = {
    {"click", {"key"}},
    {"view", {"url"}},
    {"scancode_push", {"key"}},
    {"scancode_waitmsg", {"key"}},
    {"pic_sysphoto", {"key"}},
    {"pic_photo_or_album", {"key"}},
    {"pic_weixin", {"key"}},
    {"location_select", {"key"}},
    {"media_id", {"media_id"}},
    {"view_limited", {"media_id"}},
    {"article_id", {"article_id"}},
    {"article_view_limited", {"article_id"}},
    {"miniprogram", {"url", "appid", "pagepath"}},
};

// The only keys a matchrule may hold.
constexpr std::string_view kMatchRules[] = {"tag_id",   "sex",  "country", "province",
                                            "city",     "client_platform_type", "language"};

// A sub_button that is an empty array counts as none, so the button is checked as a leaf and needs
// a type. Any other value, even a non-array, counts as sub-buttons and is checked further on.
bool has_sub_buttons(const Json& button) {
    const auto found = button.find("sub_button");
    return found != button.end() && !(found->is_array() && found->empty());
}

// Empty, or the fault of the text member `name` of `object` at `place`.
std::string text_fault(const Json& object, std::string_view name, const std::string& place, std::string_view why) {
    // Place "button[0]" and name "url" give "button[0].url".
    const std::string where = place + "." + std::string(name);
    const auto found = object.find(std::string(name));
    if (found == object.end()) return where + ": missing (" + std::string(why) + ")";
    if (!found->is_string()) return where + ": not a text";
    // A member that is present and is text must also be non-empty.
    if (found->get_ref<const std::string&>().empty()) return where + ": empty (" + std::string(why) + ")";
    return {};
}

std::string name_fault(const Json& button, const std::string& place, size_t limit) {
    if (std::string fault = text_fault(button, "name", place, "every button has a name"); !fault.empty())
        return fault;
    // The platform counts bytes of UTF-8, which the text is.
    const size_t bytes = button["name"].get_ref<const std::string&>().size();
    if (bytes > limit)
        return place + ".name: " + std::to_string(bytes) + " bytes of UTF-8, more than the " + std::to_string(limit) +
               " allowed";
    return {};
}

std::string type_fault(const Json& button, const std::string& place) {
    if (std::string fault = text_fault(button, "type", place, "a button without sub-buttons needs a type");
        !fault.empty())
        return fault;
    const std::string& type = button["type"].get_ref<const std::string&>();
    // An unknown type is reported only after the whole list is searched. For a known type, the
    // first missing member is the fault.
    for (const TypeMembers& known : kTypes) {
        if (known.type != type) continue;
        for (std::string_view member : known.members) {
            if (member.empty()) continue;
            const std::string why = "type " + type + " needs it";
            if (std::string fault = text_fault(button, member, place, why); !fault.empty()) return fault;
        }
        return {};
    }
    return place + ".type: unknown type \"" + type + "\"";
}

std::string matchrule_fault(const Json& menu) {
    const auto rule = menu.find("matchrule");
    if (rule == menu.end()) return "matchrule: missing (a personalised menu needs one)";
    if (!rule->is_object()) return "matchrule: not an object";
    // Keys whose text is empty pass, but they do not count as set: {"sex":""} fails with "no rule
    // set".
    bool any = false;
    for (const auto& [name, value] : rule->items()) {
        bool known = false;
        for (std::string_view field : kMatchRules) known = known || field == name;
        if (!known) return "matchrule." + name + ": unknown rule";
        if (!value.is_string()) return "matchrule." + name + ": not a text";
        any = any || !value.get_ref<const std::string&>().empty();
    }
    if (!any) return "matchrule: no rule set (tag_id, sex, country, province, city, client_platform_type or language)";
    return {};
}

} // namespace

std::string menu_fault(const Json& menu, bool conditional) {
    if (!menu.is_object()) return "the menu: not a JSON object";
    const auto buttons = menu.find("button");
    if (buttons == menu.end()) return "button: missing";
    if (!buttons->is_array()) return "button: not an array";
    // Zero buttons, or more than three, fail, and the message gives the count.
    if (buttons->empty() || buttons->size() > kMaxButtons)
        return "button: " + std::to_string(buttons->size()) + " buttons, the menu takes 1 to 3";
    for (size_t i = 0; i < buttons->size(); ++i) {
        const Json& button = (*buttons)[i];
        const std::string place = "button[" + std::to_string(i) + "]";
        if (!button.is_object()) return place + ": not an object";
        if (std::string fault = name_fault(button, place, kMainNameBytes); !fault.empty()) return fault;
        if (!has_sub_buttons(button)) {
            if (std::string fault = type_fault(button, place); !fault.empty()) return fault;
            continue;
        }
        // A button with sub-buttons must not carry a type; with sub-buttons, only its name is
        // checked at this level.
        if (button.contains("type")) return place + ".type: a button with sub-buttons has no type";
        const Json& subs = button["sub_button"];
        if (!subs.is_array()) return place + ".sub_button: not an array";
        // An empty sub_button array never reaches this point, since has_sub_buttons treats it as
        // none, so only the upper limit needs checking.
        if (subs.size() > kMaxSubButtons)
            return place + ".sub_button: " + std::to_string(subs.size()) + " sub-buttons, a button takes 1 to 5";
        for (size_t s = 0; s < subs.size(); ++s) {
            const Json& sub = subs[s];
            const std::string sub_place = place + ".sub_button[" + std::to_string(s) + "]";
            if (!sub.is_object()) return sub_place + ": not an object";
            if (has_sub_buttons(sub)) return sub_place + ".sub_button: a sub-button has no sub-buttons";
            if (std::string fault = name_fault(sub, sub_place, kSubNameBytes); !fault.empty()) return fault;
            if (std::string fault = type_fault(sub, sub_place); !fault.empty()) return fault;
        }
    }
    // The matchrule is checked only after every button has passed.
    if (conditional) return matchrule_fault(menu);
    return {};
}

} // namespace gw
