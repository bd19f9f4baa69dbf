// A plug-in host on its own: what a Windows gateway of the other word size
// starts for a plug-in built for this one (a 64-bit gateway, a 32-bit DLL).
#include "callback/plugin_process.h"

#include <cstring>

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], gw::kPluginHostArgument) == 0) return gw::run_plugin_host(argc, argv);
    return 2;
}
