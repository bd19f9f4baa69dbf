#pragma once
// Command-line options shared by the window and the headless runner.
#include "app/host_scope.h"

#include <optional>
#include <string>

namespace gw {

struct Options {
    bool help = false;     // --help: print the usage and end
    bool version = false;  // --version: print the version and end
    bool headless = false;
    int port = 80;
    std::string home;      // empty: the directory of the executable
    std::string api_base;  // empty: the platform's own host
};

// Nothing when the arguments cannot be read; `error` then says why.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

// The host the options describe: --home and --api-base; the rest is the
// runner's to fill in.
Host host_of(const Options& options);

} // namespace gw
