#include "system/standard_output.h"

namespace gw {

// POSIX streams never translate line ends.
void use_binary_standard_output() {}

} // namespace gw
