/*
 * Turns path text into steps and walks or edits a JsonValue tree with them. parse_steps reads
 * dotted names and bracketed names or numbers into PathSteps; each step carries its member name
 * and, when that name is a canonical array index, the index. join_path chooses how the caller's
 * text is prefixed before parsing. look_up descends with child_of, and store_at and erase_at look
 * up every step but the last to reach the parent, then act on the last step themselves.
 */
#include "script/json_path.h"

#include <cstdlib>

namespace gw {
namespace {

// Array indexes are the canonical decimal texts below 2^32 - 1.
std::optional<size_t> canonical_index(std::string_view key) {
    // At most 10 digits keeps the sum well inside unsigned long long; a leading zero is not
    // canonical, so "0" is an index but "07" is not.
    if (key.empty() || key.size() > 10 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
    unsigned long long value = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 4294967294 is the largest index accepted; larger texts stay plain names.
    if (value >= 4294967295ULL) return std::nullopt;
    return static_cast<size_t>(value);
}

PathStep step_named(std::string key) {
    PathStep step;
    // The index is read before `key` is moved from.
    step.array_index = canonical_index(key);
    step.key = std::move(key);
    return step;
}

// Whitespace ends a name, but no branch of parse_steps accepts it, so ".a .b" fails at the space.
bool ends_name(char c) { return c == '.' || c == '[' || c == ']' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<JsonPath> parse_steps(std::string_view text) {
    JsonPath path;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '.') {
            size_t end = pos + 1;
            while (end < text.size() && !ends_name(text[end])) ++end;
            std::string_view name = text.substr(pos + 1, end - pos - 1);
            // Script syntax: a name after "." cannot start with a digit or a quote.
            if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '"' || name[0] == '\'')
                return std::nullopt;
            path.push_back(step_named(std::string(name)));
            pos = end;
        } else if (text[pos] == '[') {
            // `close` is the first "]" after the "["; the quoted branch ignores it and looks for
            // its own closing quote.
            size_t close = text.find(']', pos);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view inside = text.substr(pos + 1, close - pos - 1);
            if (!inside.empty() && (inside[0] == '"' || inside[0] == '\'')) {
                // A quoted name; a "]" inside it belongs to the name.
                size_t end_quote = text.find(inside[0], pos + 2);
                // The closing quote must be followed directly by "]": ["a]b"] gives the name a]b,
                // and ["a"x] fails.
                if (end_quote == std::string_view::npos || end_quote + 1 >= text.size() || text[end_quote + 1] != ']')
                    return std::nullopt;
                std::string_view name = text.substr(pos + 2, end_quote - pos - 2);
                if (name.find('\\') != std::string_view::npos) return std::nullopt;  // no escapes
                path.push_back(step_named(std::string(name)));
                pos = end_quote + 2;
                continue;
            }
            // Digits with an optional minus are read as a number and named by its number text:
            // "[007]" names "7" with index 7, "[-0]" names "0", "[-1]" names "-1" with no index,
            // and "[1.5]" or "[]" fails.
            bool negative = !inside.empty() && inside[0] == '-';
            std::string_view digits = inside.substr(negative ? 1 : 0);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            // The index is a number, and its member name that number's text.
            double value = std::strtod(std::string(digits).c_str(), nullptr);
            path.push_back(step_named(number_text(negative ? -value : value)));
            pos = close + 1;
        } else {
            return std::nullopt;
        }
    }
    return path;
}

// The member or element that `step` names in `parent`, or null.
const JsonValue* child_of(const JsonValue& parent, const PathStep& step) {
    // Objects are searched by name even for a bracketed number, so {"3":1} answers "[3]"; arrays
    // answer only steps with an index below their size, and every other kind gives null.
    if (parent.is_object()) {
        auto it = parent.find(step.key);
        return it == parent.end() ? nullptr : &*it;
    }
    if (parent.is_array() && step.array_index && *step.array_index < parent.size()) return &parent[*step.array_index];
    return nullptr;
}

} // namespace

// With `dot`, or with a path not starting with "[", a "." is put in front: "a.b" becomes ".a.b"
// with two steps, and an empty path becomes "." and fails.
std::optional<JsonPath> join_path(std::string_view path, Joining joining) {
    switch (joining) {
    case Joining::bracket_or_dot:
        if (!path.empty() && path[0] == '[') return parse_steps(path);
        break;
    case Joining::root_or_dot:
        if (path.empty()) return JsonPath{};
        break;
    case Joining::dot:
        break;
    }
    // Built in steps: GCC 12 misreads "." + string as overlapping copies
    // (its bug 105329) and warns at -O2.
    std::string dotted;
    dotted.reserve(path.size() + 1);
    dotted += '.';
    dotted += path;
    return parse_steps(dotted);
}

// The index goes through number_text, so a negative index gives a name such as "-2" with no array
// index.
PathStep index_step(long long index) { return step_named(number_text(static_cast<double>(index))); }

JsonLookup look_up(const JsonValue& root, const JsonPath& path) {
    const JsonValue* current = &root;
    for (const PathStep& step : path) {
        // A step after a missing or null value fails the whole lookup, while a missing last step
        // gives absent: from {"a":1}, ".a.b" is absent but ".x.y" fails. An empty path finds the
        // root.
        if (!current || current->is_null()) return {};  // a member of nothing
        current = child_of(*current, step);
    }
    if (!current) return {JsonLookup::absent, nullptr};
    return {JsonLookup::found, current};
}

StoreResult store_at(JsonValue& root, const JsonPath& path, JsonValue value) {
    if (path.empty()) return StoreResult::failed;
    JsonPath to_parent(path.begin(), path.end() - 1);
    JsonLookup parent_lookup = look_up(root, to_parent);
    if (parent_lookup.state != JsonLookup::found || parent_lookup.value->is_null()) return StoreResult::failed;
    // The pointer leads into `root`, which the caller passed as non-const.
    auto& parent = const_cast<JsonValue&>(*parent_lookup.value);
    const PathStep& last = path.back();
    if (parent.is_object()) {
        parent[last.key] = std::move(value);
        return StoreResult::stored;
    }
    if (parent.is_array() && last.array_index) {
        const size_t index = *last.array_index;
        // With size 2, index 65538 leaves a gap of 65536 and is stored after nulls at 2..65537;
        // index 65539 fails.
        if (index >= parent.size() && index - parent.size() > json_array_gap_limit) return StoreResult::failed;
        while (parent.size() <= index) parent.push_back(nullptr);
        parent[index] = std::move(value);
        return StoreResult::stored;
    }
    return StoreResult::ignored;
}

bool erase_at(JsonValue& root, const JsonPath& path) {
    if (path.empty()) return false;
    JsonPath to_parent(path.begin(), path.end() - 1);
    JsonLookup parent_lookup = look_up(root, to_parent);
    if (parent_lookup.state != JsonLookup::found || parent_lookup.value->is_null()) return false;
    auto& parent = const_cast<JsonValue&>(*parent_lookup.value);
    const PathStep& last = path.back();
    // A missing name changes nothing, an array keeps its size, and a name, an index past the end
    // or a scalar parent still returns true.
    if (parent.is_object())
        parent.erase(last.key);
    else if (parent.is_array() && last.array_index && *last.array_index < parent.size())
        parent[*last.array_index] = nullptr;
    return true;
}

} // namespace gw
