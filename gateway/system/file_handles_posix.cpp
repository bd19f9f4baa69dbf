/*
 * Reads and raises the open-file soft limit through getrlimit and setrlimit, and keeps one
 * /dev/null handle in reserve to be closed and reopened.
 */
#include "system/file_handles.h"

#include <cstdint>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace gw {
namespace {

// RLIM_INFINITY, or a value too big for size_t, both become SIZE_MAX.
std::size_t as_size(rlim_t value) {
    if (value == RLIM_INFINITY || value > static_cast<rlim_t>(SIZE_MAX)) return SIZE_MAX;
    return static_cast<std::size_t>(value);
}

} // namespace

std::size_t raise_file_handle_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If setrlimit refuses, the old soft limit is the one reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return as_size(limit.rlim_cur);
}

std::size_t file_handle_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
    return as_size(limit.rlim_cur);
}

SpareHandle::SpareHandle() { take(); }

SpareHandle::~SpareHandle() { release(); }

bool SpareHandle::release() {
    if (fd_ < 0) return false;
    ::close(fd_);
    fd_ = -1;
    return true;
}

bool SpareHandle::take() {
    // A second take() keeps the held handle rather than opening another.
    if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

bool SpareHandle::held() const { return fd_ >= 0; }

} // namespace gw
