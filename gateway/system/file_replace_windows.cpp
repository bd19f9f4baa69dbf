#include "system/file_replace.h"

#include "system/program_paths.h"

#include <filesystem>
#include <fstream>

namespace gw {

bool replace_file(std::string_view local_path, const std::string& data) {
    auto target = to_native_path(local_path);
    auto temp = target;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out.write(data.data(), static_cast<std::streamsize>(data.size()))) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);  // replaces an existing target
    return !ec;
}

} // namespace gw
