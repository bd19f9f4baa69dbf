#include "app/program_console.h"

namespace gw {

// A terminal, a file or the journal reads what is printed.
void tell_user(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

void release_own_console() {}

} // namespace gw
