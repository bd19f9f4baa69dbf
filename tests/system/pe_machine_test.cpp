// The machine of a PE image, from its first bytes.
#include "system/pe_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace gw {
namespace {

// A DOS header pointing at a PE header at `at` with `machine`.
std::string image(std::uint16_t machine, std::uint32_t at = 0x80) {
    std::string bytes(at + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
    bytes.replace(at, 4, std::string("PE\0\0", 4));
    bytes[at + 4] = static_cast<char>(machine & 0xFF);
    bytes[at + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST(PeMachine, ReadsTheMachineOfEitherWordSize) {
    std::string no_signature = image(0x014C);
    no_signature[0x80] = 'X';
    std::string pointing_past_the_end = image(0x8664);
    pointing_past_the_end[0x3C] = static_cast<char>(0xF0);
    const std::pair<std::string, PeMachine> cases[] = {
        {image(0x014C), PeMachine::x86},
        {image(0x8664), PeMachine::x64},
        {image(0x8664, 0x40), PeMachine::x64},
        {image(0xAA64), PeMachine::unknown},  // ARM64
        {no_signature, PeMachine::unknown},
        {pointing_past_the_end, PeMachine::unknown},
        {image(0x8664).substr(0, 0x84), PeMachine::unknown},  // cut inside the PE header
        {std::string("\x7f" "ELF", 4) + std::string(100, '\0'), PeMachine::unknown},
        {"", PeMachine::unknown},
    };
    int n = 0;
    for (const auto& [bytes, machine] : cases) EXPECT_EQ(pe_machine(bytes), machine) << "case " << n++;
}

TEST(PeMachine, AFileThatCannotBeReadIsUnknown) {
    EXPECT_EQ(pe_machine_of_file("/nonexistent/plug-in.dll"), PeMachine::unknown);
}

} // namespace
} // namespace gw
