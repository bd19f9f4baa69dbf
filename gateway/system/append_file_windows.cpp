/*
 * Goes through the UTF-16 name, so a non-ASCII UTF-8 name reaches the system unchanged.
 */
#include "system/append_file.h"

#include <filesystem>

namespace gw {

std::FILE* open_for_append(const std::string& utf8_path) {
    const std::u8string name(utf8_path.begin(), utf8_path.end());
    return _wfopen(std::filesystem::path(name).c_str(), L"ab");
}

} // namespace gw
