/*
 * Implements JsonDocument over a shared Engine that holds one JsonValue root. Paths arrive as
 * local text; path_of converts them to UTF-8 and joins them into JsonPath steps. The steps are
 * then read with look_up or changed with store_at and erase_at, and results are converted back to
 * local text. Each operation first checks that the engine exists and catches every exception, so
 * failures come back as empty text, 0, false or an unchanged root. The friend JsonDocumentAccess
 * builds the independent documents that get_member_document and get_element_document return.
 */
#include "script/json_document.h"

#include "script/json_path.h"
#include "script/json_text.h"
#include "system/code_page.h"
#include "system/local_text.h"

#include <cstdlib>
#include <optional>

namespace gw {

struct JsonDocument::Engine {
    JsonValue root = JsonValue::object();
};

namespace {

// until_nul cuts the local text at its first NUL before conversion, so bytes after it never reach
// the JSON.
std::string to_utf8(const std::string& local) { return gb18030_to_utf8(until_nul(local)); }

// Local text ends at its first NUL, as a C string would.
std::string to_local(const std::string& utf8) {
    std::string local = utf8_to_gb18030(utf8);
    // A value holding a NUL is cut there, so text read back stops where local text written in
    // would.
    local.resize(until_nul(local).size());
    return local;
}

// The path is local text too, so it is converted before join_path reads it. An invalid path gives
// nullopt.
std::optional<JsonPath> path_of(const std::string& path, Joining joining) { return join_path(to_utf8(path), joining); }

// The value a setter stores: the text itself, or with `raw` the JSON it holds.
std::optional<JsonValue> value_of(const std::string& text, bool raw) {
    // Without raw, even text that looks like JSON is stored as a string.
    if (!raw) return JsonValue(to_utf8(text));
    JsonValue value;
    // Invalid JSON gives nullopt, and each setter then leaves the root as it was.
    if (!parse_json(to_utf8(text), value)) return std::nullopt;
    return value;
}

// What a value reads as in plain text.
std::string plain_text(const JsonValue& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return number_text(value);
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_null()) return {};
    // Objects and arrays read as their compact JSON.
    return stringify(value);
}

std::string text_at(const JsonLookup& found, bool as_json) {
    // Absent and failed lookups both give empty text, as does a null value through plain_text.
    if (found.state != JsonLookup::found) return {};
    return to_local(as_json ? stringify(*found.value) : plain_text(*found.value));
}

} // namespace

struct JsonDocumentAccess {
    // A document of its own holding a copy of the value as its JSON text
    // reads back; an absent value gives a null root, as a failed parse does.
    static JsonDocument document_of(const JsonLookup& found) {
        JsonDocument document;
        // When this new document's engine could not be allocated, it is returned without a root.
        if (!document.engine_) return document;
        try {
            JsonValue copy;
            // The stringify-and-parse round trip yields a copy that shares nothing with the source
            // root.
            if (found.state != JsonLookup::found || !parse_json(stringify(*found.value), copy)) copy = nullptr;
            document.engine_->root = std::move(copy);
        } catch (...) {
            document.engine_->root = nullptr;
        }
        return document;
    }
};

JsonDocument::JsonDocument() { initialise(); }

// The defaulted copy shares the engine pointer, so copies see each other's changes until one of
// them calls initialise or parse.
JsonDocument::JsonDocument(const JsonDocument& other) = default;

JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;

JsonDocument::~JsonDocument() = default;

void JsonDocument::initialise() {
    try {
        // A fresh engine detaches this document from its copies. If allocation throws, engine_
        // stays null and every later call returns its failure value.
        engine_ = std::make_shared<Engine>();
    } catch (...) {
        engine_.reset();
    }
}

bool JsonDocument::parse(const std::string& json_text) {
    // parse always starts a fresh root, so copies keep the old root even when the text fails to
    // parse.
    initialise();
    if (!engine_) return false;
    try {
        JsonValue value;
        if (!parse_json(to_utf8(json_text), value)) value = nullptr;
        engine_->root = std::move(value);
        // Text that parses to JSON null also returns false.
        return !engine_->root.is_null();
    } catch (...) {
        engine_->root = nullptr;
        return false;
    }
}

std::string JsonDocument::to_json() const {
    if (!engine_) return {};
    try {
        return to_local(stringify(engine_->root));
    } catch (...) {
        return {};
    }
}

void JsonDocument::set_member(const std::string& path, const std::string& value, bool raw) {
    // Raw empty text means an empty object, handled by recursing with "{}". until_nul makes text
    // starting with a NUL count as empty.
    if (raw && until_nul(value).empty()) {
        set_member(path, "{}", true);
        return;
    }
    if (!engine_) return;
    try {
        auto steps = path_of(path, Joining::dot);
        auto stored = value_of(value, raw);
        // Both the path and the value must be valid before store_at touches the root.
        if (steps && stored) store_at(engine_->root, *steps, std::move(*stored));
    } catch (...) {
    }
}

void JsonDocument::set_member_expression(const std::string& path, const std::string& json_text) {
    if (!engine_) return;
    try {
        auto steps = path_of(path, Joining::dot);
        // Like set_member with raw, but without its rule that empty text means an empty object.
        auto stored = value_of(json_text, true);
        if (steps && stored) store_at(engine_->root, *steps, std::move(*stored));
    } catch (...) {
    }
}

void JsonDocument::set_member_number(const std::string& path, double number) {
    if (!engine_) return;
    try {
        if (auto steps = path_of(path, Joining::dot)) store_at(engine_->root, *steps, JsonValue(number));
    } catch (...) {
    }
}

double JsonDocument::get_number(const std::string& path) const {
    if (!engine_) return 0;
    try {
        auto steps = path_of(path, Joining::dot);
        if (!steps) return 0;
        JsonLookup found = look_up(engine_->root, *steps);
        if (found.state != JsonLookup::found) return 0;
        const JsonValue& value = *found.value;
        if (value.is_number()) return value.get<double>();
        // true reads as 1 and false as 0.
        if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
        if (value.is_string()) {
            // Only a string that is wholly a JSON number reads as one.
            JsonValue number;
            // For example, "12.5" gives 12.5, while "12abc" fails to parse and gives 0.
            if (parse_json(value.get<std::string>(), number) && number.is_number()) return number.get<double>();
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

std::string JsonDocument::get_member_json(const std::string& path) const {
    if (!engine_) return {};
    try {
        auto steps = path_of(path, Joining::dot);
        return steps ? text_at(look_up(engine_->root, *steps), true) : std::string();
    } catch (...) {
        return {};
    }
}

std::string JsonDocument::get_text(const std::string& path, bool as_json) const {
    if (!engine_) return {};
    try {
        // The bracket_or_dot joining lets a path start with "[" directly after the root.
        auto steps = path_of(path, Joining::bracket_or_dot);
        return steps ? text_at(look_up(engine_->root, *steps), as_json) : std::string();
    } catch (...) {
        return {};
    }
}

JsonDocument JsonDocument::get_member_document(const std::string& path) const {
    JsonLookup found;
    try {
        if (engine_)
            if (auto steps = path_of(path, Joining::bracket_or_dot)) found = look_up(engine_->root, *steps);
    } catch (...) {
        found = {};
    }
    // document_of is reached even after an exception, and then returns a document with a null
    // root.
    return JsonDocumentAccess::document_of(found);
}

int JsonDocument::count(const std::string& path) const {
    if (!engine_) return 0;
    try {
        // An empty path is taken as the root here; path_of would reject it.
        auto steps = path.empty() ? std::optional<JsonPath>(JsonPath{}) : path_of(path, Joining::bracket_or_dot);
        if (!steps) return 0;
        JsonLookup found = look_up(engine_->root, *steps);
        if (found.state != JsonLookup::found) return 0;
        // Strings, numbers, true, false and null count as 0.
        if (found.value->is_array() || found.value->is_object()) return static_cast<int>(found.value->size());
        return 0;
    } catch (...) {
        return 0;
    }
}

void JsonDocument::push(const std::string& value, const std::string& path, bool raw) {
    if (!engine_) return;
    try {
        auto steps = path_of(path, Joining::root_or_dot);
        if (!steps) return;
        // Raw and empty appends nothing; otherwise the value must be valid
        // before anything changes.
        const bool append = !(raw && until_nul(value).empty());
        std::optional<JsonValue> element;
        // An invalid value returns before the target is replaced by an array.
        if (append && !(element = value_of(value, raw))) return;

        JsonLookup found = look_up(engine_->root, *steps);
        // A path through null or through an absent value fails, and nothing changes.
        if (found.state == JsonLookup::failed) return;
        if (found.state == JsonLookup::absent || !found.value->is_array()) {
            // An empty path means the root itself, which is replaced directly.
            if (steps->empty())
                engine_->root = JsonValue::array();
            else if (store_at(engine_->root, *steps, JsonValue::array()) != StoreResult::stored)
                return;
            // The value is looked up again, since the store replaced whatever was found before.
            found = look_up(engine_->root, *steps);
            if (found.state != JsonLookup::found || !found.value->is_array()) return;
        }
        // found.value points into this document's root, so casting away const appends in place.
        if (append) const_cast<JsonValue*>(found.value)->push_back(std::move(*element));
    } catch (...) {
    }
}

JsonDocument JsonDocument::get_element_document(int index, const std::string& path) const {
    JsonLookup found;
    try {
        if (engine_)
            if (auto steps = path_of(path, Joining::root_or_dot)) {
                // The index becomes one more step after the path, so on an object it names the
                // member keyed by the index.
                steps->push_back(index_step(index));
                found = look_up(engine_->root, *steps);
            }
    } catch (...) {
        found = {};
    }
    return JsonDocumentAccess::document_of(found);
}

std::string JsonDocument::get_element_text(int index, const std::string& path, bool as_json) const {
    if (!engine_) return {};
    try {
        auto steps = path_of(path, Joining::root_or_dot);
        if (!steps) return {};
        steps->push_back(index_step(index));
        return text_at(look_up(engine_->root, *steps), as_json);
    } catch (...) {
        return {};
    }
}

void JsonDocument::set_root_element(int index, const std::string& value, bool raw) {
    if (!engine_) return;
    try {
        // No path is joined; the single index step applies directly to the root.
        if (auto stored = value_of(value, raw)) store_at(engine_->root, JsonPath{index_step(index)}, std::move(*stored));
    } catch (...) {
    }
}

void JsonDocument::remove_root_element(int index) {
    // A root that is not an array is left alone.
    if (!engine_ || !engine_->root.is_array()) return;
    try {
        auto& root = engine_->root;
        const long long size = static_cast<long long>(root.size());
        // With size 3, index -1 removes element 2, index -5 clamps to 0 and removes the first
        // element, and index 3 or more removes nothing.
        long long start = index < 0 ? size + index : index;
        if (start < 0) start = 0;
        if (start < size) root.erase(root.begin() + start);
    } catch (...) {
    }
}

void JsonDocument::delete_member(const std::string& path) {
    if (!engine_) return;
    try {
        if (auto steps = path_of(path, Joining::dot)) erase_at(engine_->root, *steps);
    } catch (...) {
    }
}

void JsonDocument::reset_root(int type_code) {
    if (!engine_) return;
    // Code 0 also gives an empty object, so reset_root never makes the root null. Codes 2, 6 and
    // -1 change nothing.
    if (type_code == type_null || type_code == type_object)
        engine_->root = JsonValue::object();
    else if (type_code == type_array)
        engine_->root = JsonValue::array();
}

void JsonDocument::set_root_value(const std::string& value, bool raw) {
    if (!engine_) return;
    try {
        if (auto stored = value_of(value, raw)) engine_->root = std::move(*stored);
    } catch (...) {
    }
}

bool JsonDocument::exists(const std::string& path) const {
    if (!engine_) return false;
    try {
        auto steps = path_of(path, Joining::dot);
        if (!steps) return false;
        JsonLookup found = look_up(engine_->root, *steps);
        // A member set to null counts as not existing.
        return found.state == JsonLookup::found && !found.value->is_null();
    } catch (...) {
        return false;
    }
}

int JsonDocument::keys(std::vector<std::string>& list, const std::string& path) const {
    // Names are gathered aside so that `list` is replaced whole. It becomes empty on any failure,
    // or when the target is neither an object nor an array.
    std::vector<std::string> names;
    try {
        if (engine_)
            if (auto steps = path_of(path, Joining::root_or_dot)) {
                JsonLookup found = look_up(engine_->root, *steps);
                if (found.state == JsonLookup::found && found.value->is_object()) {
                    for (const auto& member : found.value->items()) names.push_back(to_local(member.key()));
                } else if (found.state == JsonLookup::found && found.value->is_array()) {
                    // Array indexes are given as decimal text, starting from "0".
                    for (size_t i = 0; i < found.value->size(); ++i) names.push_back(std::to_string(i));
                }
            }
    } catch (...) {
        names.clear();
    }
    list = std::move(names);
    return static_cast<int>(list.size());
}

int JsonDocument::type_of(const std::string& path) const {
    if (!engine_) return type_other;
    try {
        auto steps = path_of(path, Joining::root_or_dot);
        if (!steps) return type_other;
        JsonLookup found = look_up(engine_->root, *steps);
        if (found.state == JsonLookup::failed) return type_other;
        // Absent and null both report type_null, while a failed path reports type_other. true and
        // false also fall through to type_other.
        if (found.state == JsonLookup::absent || found.value->is_null()) return type_null;
        if (found.value->is_number()) return type_number;
        if (found.value->is_string()) return type_string;
        if (found.value->is_array()) return type_array;
        if (found.value->is_object()) return type_object;
        return type_other;
    } catch (...) {
        return type_other;
    }
}

void JsonDocument::clear_root() {
    // With no engine, clear_root does nothing.
    if (engine_) engine_->root = JsonValue::object();
}

} // namespace gw
