#pragma once
// What tells one state of a file from another without reading it: its
// device and inode, size, modification and change times. A file replaced by
// renaming gets a new inode; one written in place a new size or new times.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace gw {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    // Whether the last change lies far enough back that a further write
    // could not carry the same times: the file system's clock is coarse,
    // and a write within the same tick would look like no change.
    bool settled = false;

    bool same_state(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified_ns == other.modified_ns && changed_ns == other.changed_ns;
    }
};

// Nothing when the file cannot be looked at.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

} // namespace gw
