#include "system/append_file.h"

namespace gw {

// File names are UTF-8 bytes here.
std::FILE* open_for_append(const std::string& utf8_path) { return std::fopen(utf8_path.c_str(), "ab"); }

} // namespace gw
