/*
 * Reads which processor a PE image is built for. pe_machine checks the DOS header, follows the
 * offset stored at 0x3C to the "PE\0\0" signature and maps the 2-byte machine field after it.
 * pe_machine_of_file passes it at most the file's first 4096 bytes, so a PE header placed past
 * that reads as unknown.
 */
#include "system/pe_machine.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace gw {
namespace {

// Assembles `size` bytes starting at `at`, lowest byte first; the caller keeps at + size within
// `bytes`.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace

PeMachine pe_machine(std::string_view head) {
    // "MZ", and at 0x3C the offset of "PE\0\0", followed by the machine.
    if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return PeMachine::unknown;
    const std::uint32_t pe = little_endian(head, 0x3C, 4);
    // The header needs 6 bytes at `pe` (4 for the signature, 2 for the machine); testing pe > size
    // first keeps the subtraction from wrapping.
    if (pe > head.size() || head.size() - pe < 6 || head.substr(pe, 4) != std::string_view("PE\0\0", 4))
        return PeMachine::unknown;
    switch (little_endian(head, pe + 4, 2)) {
    case 0x014C: return PeMachine::x86;
    case 0x8664: return PeMachine::x64;
    default: return PeMachine::unknown;
    }
}

PeMachine pe_machine_of_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return PeMachine::unknown;
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    return pe_machine(head);
}

} // namespace gw
