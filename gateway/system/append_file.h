#pragma once
// Opening a file for appending by its UTF-8 name: created when missing,
// never truncated.
#include <cstdio>
#include <string>

namespace gw {

// Null when the file cannot be opened. The caller closes it with fclose.
std::FILE* open_for_append(const std::string& utf8_path);

} // namespace gw
