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

// The directory of the program file, or the one set with
// set_program_directory (the --home option, tests); an empty path puts the
// program file's directory back.
std::string program_directory();
void set_program_directory(const std::filesystem::path& dir);

// The running program file; empty when the system cannot tell.
std::filesystem::path executable_file_path();

// program directory + "/" + name.
std::string program_path(std::string_view name);

std::filesystem::path to_native_path(std::string_view local_path);
std::string from_native_path(const std::filesystem::path& path);

} // namespace gw
