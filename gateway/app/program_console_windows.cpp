#include "app/program_console.h"

#include <algorithm>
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
    return wide;
}

std::wstring without_final_line_ends(std::wstring text) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    return text;
}

} // namespace

// Written as UTF-16, which a console shows whatever its code page.
bool write_to_console(std::FILE* stream, const std::string& text) {
    HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!h || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    std::fflush(stream);
    const std::wstring wide = wide_from_utf8(text);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16 * 1024));
        if (!WriteConsoleW(h, wide.data() + done, chunk, &wrote, nullptr) || wrote == 0) return done > 0;
        done += wrote;
    }
    return true;
}

void tell_user(std::FILE* stream, const std::string& text) {
    const ConsoleAtStart& console = console_at_start();
    const bool error = stream == stderr;
    if (error ? console.err_shown : console.out_shown) {
        const UINT icon = error ? MB_ICONERROR : MB_ICONINFORMATION;
        if (MessageBoxW(nullptr, without_final_line_ends(wide_from_utf8(text)).c_str(), L"Tarnwell gateway",
                        MB_OK | icon | MB_SETFOREGROUND) != 0)
            return;
        // No box could be shown (no desktop): print all the same.
    }
    if (write_to_console(stream, text)) return;
    // A pipe or a file takes the UTF-8 as it is.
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
