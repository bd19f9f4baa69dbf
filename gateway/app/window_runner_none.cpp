// A build without Qt has no window: the program serves headless and says so.
#include "app/headless_runner.h"
#include "app/window_runner.h"

#include <cstdio>

namespace gw {

int run_window(const Options& options, int argc, char** argv) {
    std::fputs("gateway: this build has no window: running headless, the log goes to standard output\n", stderr);
    std::fflush(stderr);
    return run_headless(options, argc, argv);
}

} // namespace gw
