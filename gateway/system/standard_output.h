#pragma once
// Standard output as the headless log uses it: bytes written as they are.

namespace gw {

// The log's lines end in CR LF already; where the C library would turn LF
// into CR LF on a text stream, standard output is switched to binary.
void use_binary_standard_output();

} // namespace gw
