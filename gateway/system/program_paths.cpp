#include "system/program_paths.h"

#include "system/code_page.h"

#include <mutex>
#include <system_error>

namespace gw {
namespace {

std::mutex g_mutex;
std::string g_directory;  // local text; empty until first asked or set

std::string executable_directory() {
    std::error_code ec;
    auto exe = executable_file_path();
    if (exe.empty()) return from_native_path(std::filesystem::current_path(ec));
    return from_native_path(exe.parent_path());
}

} // namespace

std::string from_native_path(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return utf8_to_cp936(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

std::string program_directory() {
    std::lock_guard lock(g_mutex);
    if (g_directory.empty()) g_directory = executable_directory();
    return g_directory;
}

void set_program_directory(const std::filesystem::path& dir) {
    if (dir.empty()) {
        std::lock_guard lock(g_mutex);
        g_directory.clear();  // found again on the next ask
        return;
    }
    std::error_code ec;
    auto absolute = std::filesystem::absolute(dir, ec);
    std::lock_guard lock(g_mutex);
    g_directory = from_native_path((ec ? dir : absolute).lexically_normal());
    // "a/b/" normalises to "a/b/": keep the joining rule (dir + "/" + name) clean.
    while (g_directory.size() > 1 && (g_directory.back() == '/' || g_directory.back() == '\\'))
        g_directory.pop_back();
}

std::string program_path(std::string_view name) {
    std::string path = program_directory();
    path += '/';
    path += name;
    return path;
}

} // namespace gw
