#pragma once
// `gateway menu ...`: the menu commands run with the host that --home,
// --api-base and --redis describe, without a window or a server.
#include "app/options.h"

namespace gw {

// The access token comes from --home's 配置.ini, or with --redis from the
// token that the account's gateways share there. The exit status of the
// command.
int run_menu_command_line(const Options& options);

} // namespace gw
