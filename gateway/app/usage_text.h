#pragma once
// What --help and --version print, and the short synopsis for a wrong
// command line.
#include <string>

namespace gw {

// `default_home` is the directory the program directory defaults to.
std::string usage_text(const std::string& default_home);
std::string version_text();
std::string synopsis_text();

} // namespace gw
