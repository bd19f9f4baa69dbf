/*
 * Fills a FileIdentity from stat, with nanosecond modification and change times, and judges
 * settledness against the real-time clock.
 */
#include "system/file_identity.h"

#include <ctime>

#include <sys/stat.h>

namespace gw {
namespace {

constexpr std::int64_t kSettleNs = 2'000'000'000;

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat st {};
    // Anything but a regular file gives nothing, as does a failed stat.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.modified_ns = nanoseconds(st.st_mtim);
    id.changed_ns = nanoseconds(st.st_ctim);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t latest = id.modified_ns > id.changed_ns ? id.modified_ns : id.changed_ns;
    // Settled once two seconds have passed since the later of the two times: changed at 10.0 s and
    // read at 11.5 s gives 1.5 s, not settled.
    id.settled = nanoseconds(now) - latest >= kSettleNs;
    return id;
}

} // namespace gw
