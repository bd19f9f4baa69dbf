#pragma once
// Command-line options shared by the window and the headless runner.
#include "admin/admin_requests.h"
#include "app/host_scope.h"

#include <filesystem>
#include <optional>

class QCoreApplication;
#include <string>
#include <vector>

namespace gw {

struct Options {
    bool help = false;     // --help: print the usage and end
    bool version = false;  // --version: print the version and end
    bool headless = false;
    int port = 80;
    std::string home;      // empty: the directory of the executable
    std::string api_base;  // empty: the platform's own host
    std::string log_file;  // empty: the log goes only to the window or standard output
    std::string redis_url;  // empty: no store shared with other gateways
    bool plugins_in_process = false;  // --plugins-in-process: no host processes
    int plugin_timeout_seconds = 30;  // --plugin-timeout: a hosted call's deadline
    // The program started as a plug-in host: set by main, not by an option.
    // Empty: plug-ins run in this process.
    std::filesystem::path plugin_host_program;
    bool menu = false;      // `menu ...`: a menu command instead of the gateway
    std::vector<std::string> menu_words;  // the words after "menu"
    std::optional<AdminAddress> admin;  // --admin: /healthz and /metrics
    bool stable_token = false;  // --stable-token: the token from /cgi-bin/stable_token
    std::string api_backup;     // --api-backup URL; empty: the platform's backup host for the default base
    std::string proxy;          // --proxy URL; empty: the platform is reached directly
};

// Nothing when the arguments cannot be read; `error` then says why.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

// The host the options describe: --home, --api-base, how the platform is
// reached, --redis and the plug-in hosts; the rest is the runner's to fill in.
Host host_of(const Options& options);

// Opens the --log file into `host`; false, with the reason in `error`, when
// it cannot be opened for appending. Nothing to do without --log. Writes
// that fail later, and their end, are told on standard error and in
// `window_log` (the window's own log, never the file) where there is one.
bool open_log_file(const Options& options, Host& host, std::string& error, LogSink window_log = {});

// SIGHUP makes the host's --log file start anew at its path (logrotate has
// moved it); a new file that cannot be opened is reported on standard error
// and the old one kept. Without --log SIGHUP is ignored.
void reopen_log_on_hangup(QCoreApplication& app, const Host& host);

} // namespace gw
