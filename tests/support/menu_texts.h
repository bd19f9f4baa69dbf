#pragma once
// The pieces of the menu text as the platform receives them (UTF-8),
// written out by hand, for tests that compare menu texts byte for byte.
#include <string>

namespace gw::test {

inline const std::string kMenuHead = "{\r\n    \"button\": [";
inline const std::string kMenuTail = "    ]\r\n}";

inline std::string plain_button_text(const std::string& type, const std::string& name, const std::string& member,
                                     const std::string& value) {
    return "{    \r\n          \"type\":\"" + type + "\",\r\n          \"name\":\"" + name + "\",\r\n          \"" +
           member + "\":\"" + value + "\"\r\n      }\r\n";
}

inline std::string sub_button_text(const std::string& type, const std::string& name, const std::string& member,
                                   const std::string& value) {
    return "         {    \r\n               \"type\":\"" + type + "\",\r\n               \"name\":\"" + name +
           "\",\r\n               \"" + member + "\":\"" + value + "\"\r\n            }";
}

inline std::string parent_head_text(const std::string& name) {
    return "{\r\n           \"name\":\"" + name + "\",\r\n           \"sub_button\":[";
}

} // namespace gw::test
