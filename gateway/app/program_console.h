#pragma once
// Where the program's own texts for its user go: --help, --version, a wrong
// command line, start-up errors. From a console, or with the output sent
// elsewhere, they print as they are. A Windows program started from
// Explorer gets a console of its own that closes with it, unread: there
// they show in a message box instead, and the window gives that console up.
#include <cstdio>
#include <string>

namespace gw {

// `text` is UTF-8; `stream` is stdout, or stderr for an error.
void tell_user(std::FILE* stream, const std::string& text);

// Where `stream` (stdout or stderr) is a Windows console, which shows bytes
// in its own code page, writes the UTF-8 `text` to it as UTF-16 and says
// true; false, with nothing written, anywhere else.
bool write_to_console(std::FILE* stream, const std::string& text);

// The main window is about to show: a console of the program's own (one
// that no other program shares) closes; texts after it go to message boxes.
void release_own_console();

} // namespace gw
