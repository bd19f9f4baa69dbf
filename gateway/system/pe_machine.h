#pragma once
// Which processor a Windows module (a plug-in DLL) is built for, read from
// its PE header: a 64-bit gateway hands a 32-bit plug-in to a 32-bit host.
#include <filesystem>
#include <string_view>

namespace gw {

enum class PeMachine { unknown, x86, x64 };

// From the first bytes of the file (the DOS header, and the PE header it
// points to); unknown when they are not a PE image of either machine.
PeMachine pe_machine(std::string_view head);

// The same for a file; unknown when it cannot be read.
PeMachine pe_machine_of_file(const std::filesystem::path& path);

} // namespace gw
