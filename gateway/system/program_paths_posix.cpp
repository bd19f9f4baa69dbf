/*
 * Finds the running program through the /proc/self/exe link, and turns local paths into UTF-8 file
 * names.
 */
#include "system/program_paths.h"

#include "system/code_page.h"

#include <system_error>

namespace gw {

std::filesystem::path executable_file_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read gives an empty path.
    return ec ? std::filesystem::path() : exe;
}

// File names on Linux are UTF-8.
std::filesystem::path to_native_path(std::string_view local_path) {
    return std::filesystem::path(gb18030_to_utf8(local_path));
}

} // namespace gw
