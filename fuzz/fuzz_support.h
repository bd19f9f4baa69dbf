#pragma once
// What the fuzz targets share: a property check that stops the run (the
// fuzzer then keeps the input that broke it), and small helpers for the
// properties themselves.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::gw::fuzz::property_failed(#condition, __FILE__, __LINE__))

namespace gw::fuzz {

[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

// Local text (code page 936) walks one character at a time: a byte of 0x80
// or above begins a character of two bytes. True when `pos` is where a
// character begins (or the end).
inline bool on_character_boundary(std::string_view text, size_t pos) {
    size_t at = 0;
    while (at < pos) at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
    return at == pos;
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
inline bool is_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size()) return false;
        unsigned long cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        static constexpr unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// A directory of this process's own under the fastest temporary place
// (tmpfs where there is one), made once and left for the system to clear.
inline const std::filesystem::path& scratch_directory() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string name = "gateway-fuzz-XXXXXX";
        std::string templ = (base / name).string();
        if (!mkdtemp(templ.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_directory(), ignored);
        });
        return std::filesystem::path(templ);
    }();
    return dir;
}

} // namespace gw::fuzz
