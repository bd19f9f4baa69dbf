#include "app/program_console.h"

#include <mutex>
#include <string>

#include <windows.h>

namespace gw {
namespace {

// What the program found at its start; the process has one console at most,
// so this is the process's, not a gateway's.
struct ConsoleAtStart {
    bool own = false;       // a console no other program shares: started from Explorer
    bool out_shown = false; // standard output goes to that console
    bool err_shown = false;
};

bool is_console(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

const ConsoleAtStart& console_at_start() {
    static const ConsoleAtStart found = [] {
        ConsoleAtStart c;
        DWORD ids[2];
        // cmd.exe, PowerShell or a terminal share their console with us.
        c.own = GetConsoleWindow() != nullptr && GetConsoleProcessList(ids, 2) == 1;
        c.out_shown = c.own && is_console(STD_OUTPUT_HANDLE);
        c.err_shown = c.own && is_console(STD_ERROR_HANDLE);
        return c;
    }();
    return found;
}

std::wstring wide_from_utf8(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    return wide;
}

} // namespace

void tell_user(std::FILE* stream, const std::string& text) {
    const ConsoleAtStart& console = console_at_start();
    const bool error = stream == stderr;
    if (error ? console.err_shown : console.out_shown) {
        const UINT icon = error ? MB_ICONERROR : MB_ICONINFORMATION;
        if (MessageBoxW(nullptr, wide_from_utf8(text).c_str(), L"Tarnwell gateway", MB_OK | icon | MB_SETFOREGROUND) != 0)
            return;
        // No box could be shown (no desktop): print all the same.
    }
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

void release_own_console() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (console_at_start().own) FreeConsole();
    });
}

} // namespace gw
