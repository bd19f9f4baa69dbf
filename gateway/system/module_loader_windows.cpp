#include "system/module_loader_native.h"

#include "system/program_paths.h"

#include <windows.h>

namespace gw {

// Local text is code page 936 whatever the system's ANSI code page is, so
// the path goes to the wide call converted; LoadLibraryA would read those
// bytes in the ANSI code page and miss 测试.dll on a non-Chinese system.
void* open_native_module(std::string_view path) {
    std::filesystem::path native = to_native_path(path);
    native.make_preferred();
    return ::LoadLibraryW(native.c_str());
}

void* find_native_export(void* handle, const std::string& name_bytes) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name_bytes.c_str()));
}

} // namespace gw
