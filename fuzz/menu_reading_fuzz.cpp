// The menu editor's reading of the platform's menu reply into window 2's
// rows, the sub-button lists and window 3's rows, and the menu text it
// writes back. A mode byte from the end picks the input:
//   0: the reply itself (the rest of the input, local text);
//   1: the boxes of window 2 and window 3, from which the menu text is
//      built, then read back as the platform would return it. Texts come
//      from the front (backslash-ended pieces), counts and member choices
//      from the end.
#include "fuzz_support.h"

#include "common/text_routines.h"
#include "menu/menu_reading.h"
#include "menu/menu_text.h"
#include "script/json_text.h"

#include <array>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMainButtons = 3;
constexpr size_t kSubButtons = 5;

std::string until_nul(const std::string& text) { return text.substr(0, text.find('\0')); }

// A text as a box of the window holds it: local text that went through
// UTF-8 and back, up to its first NUL.
std::string settled(const std::string& text) { return gw::utf8_to_local(gw::local_to_utf8(until_nul(text))); }

bool lists_in_step(const gw::SubButtonLists& lists, size_t i) {
    const size_t n = lists.sub_names[i].size();
    return lists.sub_types[i].size() == n && lists.sub_values[i].size() == n && lists.sub_members[i].size() == n;
}

bool same_lists(const gw::SubButtonLists& a, const gw::SubButtonLists& b, size_t i, size_t j) {
    return a.sub_names[i] == b.sub_names[j] && a.sub_types[i] == b.sub_types[j] &&
           a.sub_values[i] == b.sub_values[j] && a.sub_members[i] == b.sub_members[j];
}

bool same_reading(const gw::MenuReading& a, const gw::MenuReading& b) {
    if (a.has_menu != b.has_menu) return false;
    for (size_t i = 0; i < kMainButtons; ++i) {
        const gw::FetchedRow& x = a.rows[i];
        const gw::FetchedRow& y = b.rows[i];
        if (x.present != y.present || x.title != y.title || x.type != y.type || x.has_value != y.has_value ||
            x.value != y.value || !same_lists(a.lists, b.lists, i, i))
            return false;
    }
    return true;
}

bool is_value_member(std::string_view member) {
    return member == "key" || member == "media_id" || member == "article_id" || member == "url";
}

// Every string of a JSON value, as local text reads it (up to a NUL).
void collect_strings(const gw::JsonValue& value, std::set<std::string>& out) {
    if (value.is_string()) {
        out.insert(until_nul(gw::utf8_to_local(value.get<std::string>())));
    } else if (value.is_structured()) {
        for (const auto& item : value) collect_strings(item, out);
    }
}

// What the reply's JSON holds: every text the reading gives must be one of
// its strings, or the text of a number, truth value, array or object.
struct ReplyTexts {
    bool is_json = false;
    std::set<std::string> strings;

    explicit ReplyTexts(const std::string& reply) {
        gw::JsonValue root;
        is_json = gw::parse_json(gw::local_to_utf8(until_nul(reply)), root);
        if (is_json) collect_strings(root, strings);
    }

    bool holds(const std::string& text) const {
        if (text.empty() || strings.count(text) != 0) return true;
        gw::JsonValue value;
        return gw::parse_json(gw::local_to_utf8(text), value) && !value.is_string() && !value.is_null();
    }
};

// The reading of one reply: within its bounds, made of the reply's own
// texts, the same every time, and in agreement with window 3's rows.
void check_reply(const std::string& reply) {
    const gw::MenuReading reading = gw::read_menu_reply(reply);
    FUZZ_REQUIRE(same_reading(reading, gw::read_menu_reply(reply)));

    const ReplyTexts texts(reply);
    if (!texts.is_json) FUZZ_REQUIRE(!reading.has_menu);

    for (size_t i = 0; i < kMainButtons; ++i) {
        const gw::FetchedRow& row = reading.rows[i];
        // Only a menu fills anything, and rows fill from the first on.
        if (!reading.has_menu) FUZZ_REQUIRE(!row.present && reading.lists.sub_names[i].empty());
        if (i > 0 && row.present) FUZZ_REQUIRE(reading.rows[i - 1].present);
        if (!row.present) FUZZ_REQUIRE(row.title.empty() && row.type.empty() && !row.has_value);
        if (!row.has_value) FUZZ_REQUIRE(row.value.empty());
        FUZZ_REQUIRE(texts.holds(row.title) && texts.holds(row.type) && texts.holds(row.value));

        FUZZ_REQUIRE(lists_in_step(reading.lists, i));
        FUZZ_REQUIRE(reading.lists.sub_names[i].size() <= kSubButtons);
        for (size_t k = 0; k < reading.lists.sub_names[i].size(); ++k) {
            const std::string& name = reading.lists.sub_names[i][k];
            const std::string& type = reading.lists.sub_types[i][k];
            const std::string& value = reading.lists.sub_values[i][k];
            const std::string& member = reading.lists.sub_members[i][k];
            FUZZ_REQUIRE(!name.empty() && !type.empty() && type != "miniprogram");
            FUZZ_REQUIRE(texts.holds(name) && texts.holds(type) && texts.holds(value));
            if (type == "view") FUZZ_REQUIRE(member == "url");
            else if (type == "click") FUZZ_REQUIRE(member == "key");
            else FUZZ_REQUIRE(is_value_member(member));
        }

        // Window 3 opened on this main button and saved unchanged gives
        // the lists of the fetch, plus only rows of other types that the
        // fetch could not keep (no type, several members).
        const gw::SubMenuReading sub = gw::read_sub_rows(reply, i);
        for (size_t s = 0; s < kSubButtons; ++s) {
            const gw::SubRow& r = sub.rows[s];
            FUZZ_REQUIRE(texts.holds(r.title) && texts.holds(r.type) && texts.holds(r.value));
            FUZZ_REQUIRE(sub.members[s].empty() || is_value_member(sub.members[s]));
        }
        gw::SubButtonLists saved;
        gw::save_sub_rows(sub.rows, sub.members, saved, i);
        FUZZ_REQUIRE(lists_in_step(saved, i));
        size_t fetched = 0;
        const size_t fetched_count = reading.lists.sub_names[i].size();
        for (size_t k = 0; k < saved.sub_names[i].size(); ++k) {
            const bool same = fetched < fetched_count &&
                              saved.sub_names[i][k] == reading.lists.sub_names[i][fetched] &&
                              saved.sub_types[i][k] == reading.lists.sub_types[i][fetched] &&
                              saved.sub_values[i][k] == reading.lists.sub_values[i][fetched] &&
                              saved.sub_members[i][k] == reading.lists.sub_members[i][fetched];
            if (same) {
                ++fetched;
            } else {
                const std::string& type = saved.sub_types[i][k];
                FUZZ_REQUIRE(type != "view" && type != "click");
            }
        }
        FUZZ_REQUIRE(fetched == fetched_count);
    }

    // Window 3 for no main button of the three opens empty.
    for (size_t index : {kMainButtons, size_t{1} << 20}) {
        const gw::SubMenuReading none = gw::read_sub_rows(reply, index);
        for (size_t s = 0; s < kSubButtons; ++s)
            FUZZ_REQUIRE(none.rows[s].title.empty() && none.rows[s].type.empty() && none.rows[s].value.empty() &&
                         none.members[s].empty());
    }
}

// What the user typed into windows 2 and 3.
struct Boxes {
    std::array<gw::MainRow, kMainButtons> rows;
    std::array<std::array<gw::SubRow, kSubButtons>, kMainButtons> sub_rows;
    std::array<std::array<std::string, kSubButtons>, kMainButtons> members;  // as a fetch leaves them

    Boxes settled_copy() const {
        Boxes out = *this;
        for (auto& row : out.rows) row = {settled(row.title), settled(row.type), settled(row.value)};
        for (auto& rows : out.sub_rows)
            for (auto& row : rows) row = {settled(row.title), settled(row.type), settled(row.value)};
        return out;
    }

    gw::SubButtonLists saved_lists() const {
        gw::SubButtonLists lists;
        for (size_t i = 0; i < kMainButtons; ++i) gw::save_sub_rows(sub_rows[i], members[i], lists, i);
        return lists;
    }
};

Boxes read_boxes(FuzzedDataProvider& input) {
    static constexpr const char* kMembers[] = {"", "key", "media_id", "article_id", "url"};
    Boxes boxes;
    for (size_t i = 0; i < kMainButtons; ++i) {
        gw::MainRow& row = boxes.rows[i];
        row.title = input.ConsumeRandomLengthString(64);
        row.type = input.ConsumeRandomLengthString(64);
        row.value = input.ConsumeRandomLengthString(64);
        const size_t sub_count = input.ConsumeIntegralInRange<size_t>(0, kSubButtons);
        for (size_t s = 0; s < sub_count; ++s) {
            gw::SubRow& sub = boxes.sub_rows[i][s];
            sub.title = input.ConsumeRandomLengthString(64);
            sub.type = input.ConsumeRandomLengthString(64);
            sub.value = input.ConsumeRandomLengthString(64);
            boxes.members[i][s] = kMembers[input.ConsumeIntegralInRange<size_t>(0, 4)];
        }
    }
    return boxes;
}

// The placeholders of the templates: a text holding one is filled again,
// so what is read back differs from what was typed.
bool holds_placeholder(const std::string& text) {
    static const std::vector<std::string> placeholders = {
        gw::utf8_to_local("{类型}"), gw::utf8_to_local("{主菜单}"), gw::utf8_to_local("{子菜单}"),
        gw::utf8_to_local("{所属于菜单}"), gw::utf8_to_local("{值}"), "{Key/Url}"};
    for (const std::string& p : placeholders)
        if (gw::find_local(text, p, 1, true) != 0) return true;
    return false;
}

bool any_placeholder(const Boxes& boxes) {
    for (const auto& row : boxes.rows)
        if (holds_placeholder(row.title) || holds_placeholder(row.type) || holds_placeholder(row.value)) return true;
    for (const auto& rows : boxes.sub_rows)
        for (const auto& row : rows)
            if (holds_placeholder(row.title) || holds_placeholder(row.type) || holds_placeholder(row.value))
                return true;
    return false;
}

// The menu text built from the boxes is JSON with one button per titled
// row, whatever the boxes hold; the reply that returns it is read like any
// other. Gives that reply.
std::string check_menu_text(const Boxes& boxes, const gw::SubButtonLists& lists) {
    const std::string menu_text = gw::build_menu_text(boxes.rows, lists);
    gw::JsonValue parsed;
    FUZZ_REQUIRE(gw::parse_json(gw::local_to_utf8(menu_text), parsed));
    size_t titled = 0;
    for (const auto& row : boxes.rows) titled += row.title.empty() ? 0 : 1;
    FUZZ_REQUIRE(parsed.is_object() && parsed.contains("button") && parsed["button"].is_array() &&
                 parsed["button"].size() == titled);

    const std::string reply = "{\"menu\":" + menu_text + "}";
    check_reply(reply);
    return reply;
}

// Typed, submitted and fetched again: the rows and lists come back as they
// were typed, the untitled main buttons closed up, the sub-buttons the
// fetch cannot keep (no type, a mini-program) left out.
void check_round_trip(const Boxes& boxes, const gw::SubButtonLists& lists, const std::string& reply) {
    const gw::MenuReading reading = gw::read_menu_reply(reply);
    FUZZ_REQUIRE(reading.has_menu);
    size_t k = 0;
    for (size_t i = 0; i < kMainButtons; ++i) {
        const gw::MainRow& typed = boxes.rows[i];
        if (typed.title.empty()) continue;
        const gw::FetchedRow& row = reading.rows[k];
        FUZZ_REQUIRE(row.present && row.title == typed.title);
        if (lists.sub_names[i].empty()) {
            FUZZ_REQUIRE(row.type == typed.type && row.has_value && row.value == typed.value);
        } else {
            FUZZ_REQUIRE(row.type.empty() && !row.has_value && row.value.empty());
        }
        gw::SubButtonLists kept;
        for (size_t s = 0; s < lists.sub_names[i].size(); ++s) {
            const std::string& type = lists.sub_types[i][s];
            if (type.empty() || type == "miniprogram") continue;
            kept.append(k, lists.sub_names[i][s], type, lists.sub_values[i][s], lists.sub_members[i][s]);
        }
        FUZZ_REQUIRE(same_lists(reading.lists, kept, k, k));
        ++k;
    }
    for (; k < kMainButtons; ++k) FUZZ_REQUIRE(!reading.rows[k].present && reading.lists.sub_names[k].empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const uint8_t mode = input.ConsumeIntegral<uint8_t>();
    if ((mode & 1) == 0) {
        check_reply(input.ConsumeRemainingBytesAsString());
        return 0;
    }

    // The boxes as bytes: any local text, well formed or not.
    const Boxes raw = read_boxes(input);
    check_menu_text(raw, raw.saved_lists());

    // The boxes as the window fills them: well-formed local text.
    const Boxes typed = raw.settled_copy();
    const gw::SubButtonLists lists = typed.saved_lists();
    const std::string reply = check_menu_text(typed, lists);
    if (!any_placeholder(typed)) check_round_trip(typed, lists, reply);
    return 0;
}
