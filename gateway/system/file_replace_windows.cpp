#include "system/file_replace.h"

#include "system/program_paths.h"

#include <algorithm>
#include <string>

#include <windows.h>

namespace gw {
namespace {

// The system's words for `code`, in UTF-8, without the line end that
// FormatMessage puts after them.
std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0)
            ::WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    }
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return text;
}

} // namespace

bool replace_file(std::string_view local_path, const std::string& data, std::string* reason) {
    const auto target = to_native_path(local_path);
    auto temp = target;
    temp += ".tmp";
    // A fresh file each time, shared with no one while it is written. The
    // new file takes the folder's permissions, as every file of a user's
    // folder does on Windows.
    ::DeleteFileW(temp.c_str());
    DWORD error = 0;  // of the first step that failed
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
    } else {
        size_t written = 0;
        while (!error && written < data.size()) {
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - written, 1u << 30));
            DWORD n = 0;
            if (!::WriteFile(file, data.data() + written, chunk, &n, nullptr)) error = ::GetLastError();
            else if (n == 0) error = ERROR_WRITE_FAULT;
            written += n;
        }
        if (!error && !::FlushFileBuffers(file)) error = ::GetLastError();
        if (!::CloseHandle(file) && !error) error = ::GetLastError();
        if (!error &&
            !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = ::GetLastError();
        if (error) ::DeleteFileW(temp.c_str());
    }
    if (error && reason) *reason = error_text(error);
    return error == 0;
}

} // namespace gw
