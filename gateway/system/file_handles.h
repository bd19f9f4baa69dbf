#pragma once
// The process's file-handle limit and the spare handle that lets a server
// at that limit still accept a connection in order to make room.
#include <cstddef>

namespace gw {

// Raises the soft limit on open file handles to the hard limit. Returns the
// limit now in force; SIZE_MAX where the system sets none.
std::size_t raise_file_handle_limit();

// The soft limit now in force; SIZE_MAX where the system sets none.
std::size_t file_handle_limit();

// One handle held in reserve. Where handles are not limited per process
// (Windows sockets) it holds nothing and reports so.
class SpareHandle {
public:
    SpareHandle();
    ~SpareHandle();
    SpareHandle(const SpareHandle&) = delete;
    SpareHandle& operator=(const SpareHandle&) = delete;

    // Gives the handle back to the system; true when one was held.
    bool release();
    // Takes one again; false when none could be had.
    bool take();
    bool held() const;

private:
    int fd_ = -1;
};

} // namespace gw
