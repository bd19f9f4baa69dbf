/*
 * Reads an HTTP date by widening its ASCII characters, parsing them with WinHttpTimeToSystemTime
 * and converting the result to a FILETIME. It then turns the 100-ns ticks since 1601 into seconds
 * since 1970. Non-ASCII or empty text, or any failed step, gives -1.
 */
#include "http/http_date.h"

#include <windows.h>
#include <winhttp.h>

namespace gw {

std::time_t parse_http_date(const std::string& text) {
    std::wstring wide;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return -1;  // dates are ASCII
        wide += static_cast<wchar_t>(c);
    }
    SYSTEMTIME st{};
    if (wide.empty() || !WinHttpTimeToSystemTime(wide.c_str(), &st)) return -1;
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return -1;
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    // 100-ns ticks since 1601 to seconds since 1970.
    constexpr unsigned long long kEpochTicks = 116444736000000000ULL;
    // A date before 1970 gives -1. A FILETIME of kEpochTicks + 10000000 ticks gives 1 second.
    if (ticks.QuadPart < kEpochTicks) return -1;
    return static_cast<std::time_t>((ticks.QuadPart - kEpochTicks) / 10000000ULL);
}

} // namespace gw
