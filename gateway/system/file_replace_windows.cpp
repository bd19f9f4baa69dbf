#include "system/file_replace.h"

#include "system/program_paths.h"

#include <algorithm>

#include <windows.h>

namespace gw {

bool replace_file(std::string_view local_path, const std::string& data) {
    const auto target = to_native_path(local_path);
    auto temp = target;
    temp += ".tmp";
    // A fresh file each time, shared with no one while it is written. The
    // new file takes the folder's permissions, as every file of a user's
    // folder does on Windows.
    ::DeleteFileW(temp.c_str());
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t written = 0;
    while (ok && written < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - written, 1u << 30));
        DWORD n = 0;
        ok = ::WriteFile(file, data.data() + written, chunk, &n, nullptr) && n > 0;
        written += n;
    }
    ok = ok && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    if (ok) ok = ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

} // namespace gw
