#include "system/file_handles.h"

#include <cstdint>

namespace gw {

// Windows limits sockets by memory, not by a per-process count of handles.
std::size_t raise_file_handle_limit() { return SIZE_MAX; }

std::size_t file_handle_limit() { return SIZE_MAX; }

SpareHandle::SpareHandle() = default;

SpareHandle::~SpareHandle() = default;

bool SpareHandle::release() { return false; }

bool SpareHandle::take() { return false; }

bool SpareHandle::held() const { return false; }

} // namespace gw
