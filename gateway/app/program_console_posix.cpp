#include "app/program_console.h"

namespace gw {

// A terminal, a file or the journal reads what is printed.
void tell_user(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

// A terminal takes UTF-8 as it is.
bool write_to_console(std::FILE*, const std::string&) { return false; }

void release_own_console() {}

} // namespace gw
