#pragma once
// Paths of the JSON document and what they lead to. A path is written in
// JavaScript member syntax after the root: ".name", "[3]", ["name"] or
// ['name'], one after another. Names and values are UTF-8 here.
#include "script/json_text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct PathStep {
    std::string key;                     // the member name the step asks for
    std::optional<size_t> array_index;   // when `key` is an array index
};
using JsonPath = std::vector<PathStep>;

// How a caller's path is joined to the root.
enum class Joining {
    bracket_or_dot,  // "[..." directly, anything else after "."; empty: invalid
    root_or_dot,     // empty: the root itself; anything else after "."
    dot,             // always after "." (empty: invalid)
};

// The steps of `path` joined by `joining`; nullopt when the joined text is
// no valid path.
std::optional<JsonPath> join_path(std::string_view path, Joining joining);

// The step `[index]`.
PathStep index_step(long long index);

struct JsonLookup {
    enum State { failed, absent, found } state = failed;
    const JsonValue* value = nullptr;  // when found
};

// Walks `path` from `root`. Asking a member of null or of an absent value
// fails; of a string, number or truth value it gives "absent"; an array
// has only its elements.
JsonLookup look_up(const JsonValue& root, const JsonPath& path);

enum class StoreResult { failed, ignored, stored };

// Array elements may be written at most this far past the end; the gap
// fills with null.
inline constexpr size_t json_array_gap_limit = 65536;

// Stores `value` at `path` (not empty). The parent must exist and not be
// null; a parent that is a string, number or truth value, or an array
// asked for a name, ignores the store.
StoreResult store_at(JsonValue& root, const JsonPath& path, JsonValue value);

// Removes the member at `path` (not empty); an array element becomes null.
// False only when the parent cannot be reached.
bool erase_at(JsonValue& root, const JsonPath& path);

} // namespace gw
