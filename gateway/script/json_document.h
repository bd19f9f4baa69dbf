#pragma once
// The JSON document: one JSON value, the root, read and changed by path.
//
// A path is written in JavaScript member syntax relative to the root:
// member names joined by "." and array indexes (from 0) in brackets, e.g.
// "menu.button[0].sub_button[1].name"; a bracket may also hold a quoted
// member name (["a.b"]). Each operation joins its path to the root in one
// of three ways, which decides what an empty path or a path starting with
// "[" means:
//   joining 1: "[..." follows the root directly, anything else after a
//              "."; an empty path is invalid (for `count`: the root);
//   joining 2: an empty path is the root, any other follows a ".";
//   joining 3: the path always follows a "." (empty is invalid).
// Member access on null or on an absent value fails; on a string, number
// or truth value it gives "absent".
//
// Texts in and out are local text (code page 936). Failures are values:
// "" for a text, 0 for a number, false for a truth value, and the root
// keeps its value. Nothing here evaluates script: `parse` and the raw
// forms of the setters accept JSON text only.
//
// Copies of a document share one root until one of them runs `initialise`
// or `parse`, which give it a root of its own; `get_member_document` and
// `get_element_document` give independent deep copies. A document and its
// copies belong to one thread.
#include <memory>
#include <string>
#include <vector>

namespace gw {

class JsonDocument {
public:
    // Type codes of `type_of`.
    enum TypeCode : int {
        type_null = 0,     // null, or a member absent from an existing value
        type_number = 2,
        type_object = 4,
        type_array = 5,
        type_string = 6,
        type_other = -1,   // true, false, or a path through an absent value
    };

    JsonDocument();  // the root is an empty object
    JsonDocument(const JsonDocument& other);
    JsonDocument& operator=(const JsonDocument& other);
    ~JsonDocument();

    // A root of its own, an empty object.
    void initialise();
    // A root of its own holding the parsed value; null when `json_text` is
    // no JSON. True when the root is then neither null nor absent.
    bool parse(const std::string& json_text);
    // Compact JSON of the root.
    std::string to_json() const;

    // Joining 3. Without `raw` the value is stored as a string, exactly as
    // given; with `raw` it is JSON text (empty: an empty object).
    void set_member(const std::string& path, const std::string& value, bool raw = false);
    // Joining 3. `json_text` is the value's JSON text.
    void set_member_expression(const std::string& path, const std::string& json_text);
    void set_member_number(const std::string& path, double number);
    // Joining 3. A number, or a string that reads wholly as one; true is 1.
    double get_number(const std::string& path) const;
    // Joining 3. Compact JSON of the value; "" when it is absent.
    std::string get_member_json(const std::string& path) const;
    // Joining 1. A string as it is, a number as its shortest decimal text,
    // null or absent as "", true/false as "true"/"false", objects and
    // arrays as compact JSON; `as_json` gives the JSON text of any value.
    std::string get_text(const std::string& path, bool as_json = false) const;
    // Joining 1. A deep copy; its root is null when the value is absent.
    JsonDocument get_member_document(const std::string& path) const;
    // Joining 1, an empty path counting the root: elements of an array,
    // members of an object, 0 for anything else and on failure.
    int count(const std::string& path = {}) const;
    // Joining 2. Makes the target an array when it is none, then appends
    // the value (a string, or with `raw` JSON text; raw and empty appends
    // nothing).
    void push(const std::string& value, const std::string& path = {}, bool raw = false);
    // Joining 2: element `index` of the target (of an object: the member
    // named by the index).
    JsonDocument get_element_document(int index, const std::string& path = {}) const;
    std::string get_element_text(int index, const std::string& path = {}, bool as_json = false) const;
    // On the root only.
    void set_root_element(int index, const std::string& value, bool raw = false);
    // Removes one element of a root array; a negative index counts from the
    // end.
    void remove_root_element(int index);
    // Joining 3. An array element becomes null; an object member goes.
    void delete_member(const std::string& path);
    // 0 or 4: an empty object; 5: an empty array; other codes: no change.
    void reset_root(int type_code);
    void set_root_value(const std::string& value, bool raw = false);
    // Joining 3. The value is there and not null.
    bool exists(const std::string& path) const;
    // Joining 2. Replaces `list` with the member names of an object (the
    // indexes of an array) and returns their number.
    int keys(std::vector<std::string>& list, const std::string& path = {}) const;
    // Joining 2.
    int type_of(const std::string& path = {}) const;
    // The root becomes an empty object.
    void clear_root();

private:
    struct Engine;
    friend struct JsonDocumentAccess;
    std::shared_ptr<Engine> engine_;
};

} // namespace gw
