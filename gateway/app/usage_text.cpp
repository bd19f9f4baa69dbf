/*
 * Builds the texts the command line prints: the synopsis, shown alone for a wrong command line and
 * at the head of the help; the full help, with notes on options, menu commands, files,
 * environment, signals and exit status; and the version line. The help is mostly string literals,
 * with three pieces spliced in: the admin option lines and the menu command usage come from their
 * own modules, and the caller passes in the default home directory. The version comes from
 * GATEWAY_VERSION at compile time, and the build stops with an error when the macro is not
 * defined.
 */
#include "app/usage_text.h"

#include "admin/operations.h"
#include "menu/menu_commands.h"

#ifndef GATEWAY_VERSION
#error "GATEWAY_VERSION comes from the project version in CMake"
#endif

namespace gw {

// The continuation lines are indented by fifteen spaces, the width of "usage: gateway ", so their
// bracketed options line up under those of the first line. Keep this width if the program name or
// the prefix changes.
std::string synopsis_text() {
    return "usage: gateway [--headless] [--port N] [--home DIR] [--api-base URL] [--log FILE] [--redis URL] [--help]\n"
           "               [--version] [--admin HOST:PORT] [--stable-token] [--api-backup URL]\n"
           "               [--proxy URL] [--plugin-timeout SECONDS] [--plugins-in-process]\n";
}

// The result is one std::string built with operator+. Once the first operand is a std::string,
// each later + appends, so runs of adjacent literals can sit between the spliced pieces. A run
// placed before any std::string operand would need joining by adjacency alone, because two bare
// literals cannot be added.
std::string usage_text(const std::string& default_home) {
    // Starting with synopsis_text keeps the help and the wrong-command-line message showing the
    // same option list. An option added to one appears in both.
    return synopsis_text() +
           "\n"
           "Back-end for one WeChat Official Account: answers the platform's callbacks,\n"
           "hands text messages to plug-ins, keeps the access token fresh and edits the\n"
           "custom menu. Opens the main window, or runs headless without a display.\n"
           "\n"
           "Options:\n"
           "  --headless      no window; the log goes to standard output (default: the window\n"
           "                  when there is a display, headless when there is none)\n"
           "  --port N        the callback port; 0 takes any free port (default: 80)\n"
           "  --home DIR      the program directory, holding 配置.ini and plugin/\n"
           "                  (default: the program's own directory, " + default_home + ")\n"
           "  --api-base URL  where the platform's API is reached (default: https://api.weixin.qq.com)\n"
           "  --api-backup URL  asked once when the API base gives no answer at all (default:\n"
           "                  https://api2.weixin.qq.com for the default base, none for --api-base)\n"
           "  --proxy URL     every call to the platform through this HTTP proxy, https through\n"
           "                  CONNECT: [http://][user:password@]host:port (default: direct)\n"
           "  --stable-token  take the access token from /cgi-bin/stable_token, which does not\n"
           "                  end the token another system of the account holds (default:\n"
           "                  /cgi-bin/token)\n"
           "  --log FILE      every log line is also appended to FILE in UTF-8, in the window\n"
           "                  and headless alike; FILE is created when missing, never truncated\n" +
           "  --plugin-timeout SECONDS\n"
           "                  a plug-in call not returned after SECONDS ends its host process and\n"
           "                  counts as no reply (default: 30)\n"
           "  --plugins-in-process\n"
           "                  load plug-ins into the gateway itself instead of one host process\n"
           "                  each: a little faster, but a crashing or hanging plug-in then takes\n"
           "                  the whole gateway with it\n" +
           admin_option_text() +
           "  --help          print this help and end\n"
           "  --version       print the version and end\n"
           "\n"
           "Menu commands, without a window or a server (the access token from DIR/配置.ini,\n"
           "or with --redis the token the account's gateways share; exit status 0 when the\n"
           "platform did it, 1 when it refused or the menu file was refused before sending):\n" +
           menu_command_usage() +
           "\n"
           "Files:\n"
           "  DIR/配置.ini        the settings (section 公众号配置; GB18030, which keeps code page\n"
           "                     936's bytes): read at every use; written by 保存配置 and by every\n"
           "                     token refresh, replaced in one step and readable by its owner\n"
           "                     only (it holds the AppSecret)\n"
           "  DIR/plugin/*.dll   the plug-ins, listed at start (and on 刷新), offered every text\n"
           "                     message, and every other message and event when they export\n"
           "                     处理收到消息; DIR/plugin is created when missing\n"
           "  standard output    the log, when headless (UTF-8)\n"
           "  FILE of --log      the log again (UTF-8), appended, written within 100 ms\n"
           "  standard error     start-up errors and notices, and \"listening on port N\"\n"
           "\n"
           "Environment: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM tell whether there is a\n"
           "display; GATEWAY_CA_FILE names a CA bundle to use instead of the system's.\n"
           "Signals: SIGINT and SIGTERM end the program cleanly; SIGHUP starts the --log FILE\n"
           "anew at its path (for logrotate).\n"
           "Exit status: 0 at a normal end, 1 when the gateway cannot start, 2 for a wrong\n"
           "command line.\n";
}

// GATEWAY_VERSION has to expand to a string literal, because it is joined to its neighbours by
// adjacent-literal concatenation, not by +. A version X gives "gateway X\n", and any other kind of
// token fails to compile.
std::string version_text() { return "gateway " GATEWAY_VERSION "\n"; }

} // namespace gw
