#pragma once
// `gateway menu ...`: the account's menu seen and changed from the command
// line, for servers without a display. Plain C++; the requests take the
// path of every platform call (backup host, proxy, a refused token renewed
// once), with the access token the command line read.
#include <iosfwd>
#include <string>
#include <vector>

namespace gw {

struct Core;

// The lines that --help shows for these commands.
std::string menu_command_usage();

// Runs the words after "menu" ("get", "create FILE", ...) with `token`,
// at `core`'s API base.
// A refusal names the errcode, the platform's errmsg and what the code means.
// FILE "-" is read from `in`. What the platform returns goes to `out`,
// faults to `err`. 0 when the platform did it, 1 when it refused or a menu
// file was refused before any request, 2 for wrong words.
int run_menu_command(const Core& core, const std::vector<std::string>& words, const std::string& token, std::istream& in,
                     std::ostream& out, std::ostream& err);

} // namespace gw
