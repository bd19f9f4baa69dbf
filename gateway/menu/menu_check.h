#pragma once
// The check of a menu file before it goes to the platform: the shape,
// the counts, the name lengths and each type's members, as the platform's
// menu creation documents them. Plain C++ over the JSON text.
#include <nlohmann/json.hpp>

#include <string>

namespace gw {

// Empty when `menu` may be sent; else what is wrong and where, as
// "button[1].sub_button[0].url: missing (type view needs it)".
// `conditional`: a personalised menu, which needs its "matchrule" too.
std::string menu_fault(const nlohmann::ordered_json& menu, bool conditional);

} // namespace gw
