#pragma once
// The plug-in list as a gateway's core sees it: the file names shown in
// the host's list, in list order. The host gives the reader; any thread may
// call it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

using PluginListReader = std::function<std::vector<std::string>()>;

// The file names (local text) of the files matching "*.dll" in `dir_local`,
// sorted by name; directories are passed over.
std::vector<std::string> scan_plugin_directory(const std::string& dir_local);

// Creates the directory `dir_local` when it is not an existing directory.
void ensure_plugin_directory(const std::string& dir_local);

} // namespace gw
