#pragma once
// Reader and writer of Windows-style profile (.ini) files, behaving as the
// Windows profile functions do for the calls this program makes:
// section and key names match without regard to ASCII letter case, a
// missing file, section or key reads as empty text, a value comes back with
// at most 10239 bytes, and writing keeps every other line of the file.
#include <functional>
#include <string>
#include <string_view>

namespace gw {

inline constexpr size_t kProfileValueLimit = 10239;

// All texts are local text; `file` is a local-text path.
std::string read_profile_string(std::string_view file, std::string_view section, std::string_view key);

// Creates the file and the section when missing. A value is written up to
// its first line break, which is all a reader could get back of it. The file is replaced in
// one step (a new file renamed over the old one), so a reader never sees it
// half-written; a new file is readable by its owner only. Returns false
// when the file could not be written; the old file then stays as it was,
// and `reason` gets the system's words for why (UTF-8).
bool write_profile_string(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view value, std::string* reason = nullptr);

// How a write puts the new file in place: replace_file (file_replace.h),
// unless a test stands in a file system that refuses (a full disk, a
// read-only folder). Empty: replace_file again. Any thread. Process-wide,
// as the file system it stands in for is.
using ProfileReplacer = std::function<bool(std::string_view file, const std::string& data, std::string* reason)>;
void set_profile_replacer(ProfileReplacer replacer);

} // namespace gw
