#pragma once
// Texts that the test sources write in UTF-8, turned into the bytes the
// program keeps.
#include "common/text_routines.h"
#include "system/code_page.h"

#include <string>
#include <string_view>

namespace gw::test {

// The program's local text.
inline std::string local(std::string_view utf8) { return utf8_to_local(utf8); }

// Code page 936, for the system layer below the local-text routines.
inline std::string cp936(std::string_view utf8) { return utf8_to_cp936(utf8); }

} // namespace gw::test
