#include "system/program_paths.h"

#include "system/code_page.h"

#include <system_error>

namespace gw {
namespace {

std::string executable_directory() {
    std::error_code ec;
    auto exe = executable_file_path();
    if (exe.empty()) return from_native_path(std::filesystem::current_path(ec));
    return from_native_path(exe.parent_path());
}

} // namespace

std::string from_native_path(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return utf8_to_gb18030(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

std::string program_directory() {
    // Found once: the program file does not move while it runs.
    static const std::string* directory = new std::string(executable_directory());
    return *directory;
}

} // namespace gw
