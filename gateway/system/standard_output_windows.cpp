/*
 * Switches standard output to binary mode, so the C library writes each LF byte unchanged.
 */
#include "system/standard_output.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace gw {

void use_binary_standard_output() {
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace gw
