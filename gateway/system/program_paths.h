#pragma once
// system/: the operating system's services, the lowest layer: code pages,
// paths, files, modules, threads, the clock and the log writers; one
// *_posix / *_windows file pair where the systems differ.
//
// The program directory and the paths formed from it. Paths are local text
// (code page 936); `to_native_path` turns one into what the file system takes.
#include <filesystem>
#include <string>
#include <string_view>

namespace gw {

// The directory of the program file (a gateway's core may be given
// another: the --home option, tests).
std::string program_directory();

// The running program file; empty when the system cannot tell.
std::filesystem::path executable_file_path();

std::filesystem::path to_native_path(std::string_view local_path);
std::string from_native_path(const std::filesystem::path& path);

} // namespace gw
