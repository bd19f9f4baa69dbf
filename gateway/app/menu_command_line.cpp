#include "app/menu_command_line.h"

#include "app/host_scope.h"
#include "app/program_console.h"
#include "common/settings.h"
#include "menu/menu_commands.h"
#include "shared_store/shared_state.h"

#include <iostream>
#include <sstream>

namespace gw {

int run_menu_command_line(const Options& options) {
    Host host;
    host.program_directory = options.home;
    host.api_base = options.api_base;
    host.api_backup = options.api_backup;
    host.proxy = options.proxy;
    host.stable_token = options.stable_token;
    // Shared as the gateways share it: a token the platform refuses is
    // renewed through the same claim, not fetched behind their backs.
    host.redis_url = options.redis_url;
    HostScope scope(std::move(host));
    std::string token;
    if (options.redis_url.empty()) {
        token = read_setting(*scope.core(), SettingKey::access_token);
    } else {
        std::string error;
        std::optional<std::string> shared = read_shared_token(*scope.core(), options.redis_url, &error);
        if (!shared) {
            tell_user(stderr, "gateway menu: no shared access token: " + error + "\n");
            return 1;
        }
        token = std::move(*shared);
    }
    // Told as the program's other texts are, so that a console shows the
    // menu's Chinese and emoji whatever its code page.
    std::ostringstream out;
    std::ostringstream err;
    const int code = run_menu_command(*scope.core(), options.menu_words, token, std::cin, out, err);
    if (!out.str().empty()) tell_user(stdout, out.str());
    if (!err.str().empty()) tell_user(stderr, err.str());
    return code;
}

} // namespace gw
