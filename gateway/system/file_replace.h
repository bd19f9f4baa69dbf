#pragma once
// Replacing a whole file in one step.
#include <string>
#include <string_view>

namespace gw {

// Writes `data` to a new file beside `local_path` and renames it over the
// old one, so a reader sees either the old or the new file, never half of
// one. A file created here is readable by its owner only. False when the
// file could not be written; the old file then stays as it was, and
// `reason` gets the system's words for the step that failed (UTF-8).
bool replace_file(std::string_view local_path, const std::string& data, std::string* reason = nullptr);

} // namespace gw
