/*
 * Creates and removes uniquely named test directories, and reads or writes whole files in binary
 * mode.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace gw::test {

// A random name, created only when nobody has it yet (create_directory
// says false for a directory that was there).
TempDir::TempDir() {
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "gwtest-";
        // Each name gets ten characters, each drawn from the 36 in the alphabet.
        for (int i = 0; i < 10; ++i) name += alphabet[random() % 36];
        std::error_code ec;
        // The error_code form reports a failure through ec instead of throwing, so the loop simply
        // tries another name.
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = base / name;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing, even if the directory is already
    // gone.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // trunc replaces any earlier content; binary mode writes the bytes unchanged on Windows.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace gw::test
