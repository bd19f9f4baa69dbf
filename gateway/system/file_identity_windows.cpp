#include "system/file_identity.h"

#include <chrono>
#include <system_error>

namespace gw {

// Windows keeps no inode to be had without opening the file; size and
// modification time are what is known, and a file replaced by renaming
// carries its new time.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    FileIdentity id;
    id.size = size;
    id.modified_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    const auto age = std::filesystem::file_time_type::clock::now() - modified;
    id.settled = age >= std::chrono::seconds(2);
    return id;
}

} // namespace gw
