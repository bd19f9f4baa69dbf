/*
 * Creates a uniquely named scratch directory under the system temp path for a test, and removes it
 * with everything in it when the object is destroyed. It also provides whole-file binary read and
 * write helpers.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <windows.h>

namespace gw::test {

// The Windows sibling of the mkdtemp directory: a name from the process id,
// a counter and the tick count, created exclusively.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    // Up to 100 names are tried before the constructor throws. The shared counter changes on every
    // attempt, so names stay distinct even within one process and one tick.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("gwtest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(::GetTickCount()));
        // CreateDirectoryW fails when the name already exists, so an existing directory is never
        // reused.
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("CreateDirectoryW failed");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and any failure is ignored.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // trunc discards any earlier content of the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace gw::test
