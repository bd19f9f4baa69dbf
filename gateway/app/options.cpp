/*
 * Reads the command line into Options and turns those options into the Host that a scope is built
 * from. It also opens the --log file into that host and ties SIGHUP to reopening it. parse_options
 * reads one argument at a time and stops at the first it cannot use, with the reason in `error`.
 * host_of starts plug-in host processes only once main has set plugin_host_program.
 * reopen_log_on_hangup takes the writer from host.log_file, so open_log_file has to come first.
 */
#include "app/options.h"

#include "admin/service_notify.h"
#include "app/log_file_report.h"
#include "app/quit_on_signals.h"
#include "callback/hosted_plugins.h"
#include "shared_store/redis_address.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <cstring>
#include <utility>

namespace gw {

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the value by advancing `i`, so the loop skips it; a trailing
        // "--port" with nothing after it gives "--port needs a value".
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--port") {
            auto v = value("--port");
            if (!v) return std::nullopt;
            int port = -1;
            auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
            // The whole text has to be a number: "80x" stops early and is refused, "-1" parses but
            // is below 0, and "70000" is above 65535; 0 is accepted.
            if (ec != std::errc() || end != v->data() + v->size() || port < 0 || port > 65535) {
                error = "--port takes a number from 0 to 65535";
                return std::nullopt;
            }
            options.port = port;
        } else if (arg == "--home") {
            auto v = value("--home");
            if (!v) return std::nullopt;
            options.home = *v;
        } else if (arg == "--log") {
            auto v = value("--log");
            if (!v) return std::nullopt;
            // An empty name is refused because an empty log_file means no log file at all.
            if (v->empty()) {
                error = "--log needs a file name";
                return std::nullopt;
            }
            options.log_file = *v;
        } else if (arg == "--redis") {
            auto v = value("--redis");
            if (!v) return std::nullopt;
            std::string why;
            // The URL is checked here, so a bad one fails at start-up; the text is kept as it was
            // given.
            if (!parse_redis_url(*v, &why)) {
                error = "--redis: " + why;
                return std::nullopt;
            }
            options.redis_url = *v;
        } else if (arg == "--admin") {
            auto v = value("--admin");
            if (!v) return std::nullopt;
            options.admin = parse_admin_address(*v);
            if (!options.admin) {
                error = "--admin takes HOST:PORT or PORT, PORT from 0 to 65535";
                return std::nullopt;
            }
        } else if (arg == "--plugins-in-process") {
            options.plugins_in_process = true;
        } else if (arg == "--plugin-timeout") {
            auto v = value("--plugin-timeout");
            if (!v) return std::nullopt;
            int seconds = 0;
            auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), seconds);
            // The same whole-text check as --port: "30s" is refused, and so are 0 and anything
            // above 86400, a day.
            if (ec != std::errc() || end != v->data() + v->size() || seconds < 1 || seconds > 86400) {
                error = "--plugin-timeout takes a number of seconds from 1 to 86400";
                return std::nullopt;
            }
            options.plugin_timeout_seconds = seconds;
        } else if (arg == "--api-base") {
            auto v = value("--api-base");
            if (!v) return std::nullopt;
            options.api_base = *v;
        } else if (arg == "--api-backup") {
            auto v = value("--api-backup");
            if (!v) return std::nullopt;
            options.api_backup = *v;
        } else if (arg == "--proxy") {
            auto v = value("--proxy");
            if (!v) return std::nullopt;
            // Refused because an empty proxy would silently mean reaching the platform directly.
            if (v->empty()) {
                error = "--proxy needs a URL";
                return std::nullopt;
            }
            options.proxy = *v;
        } else if (arg == "--stable-token") {
            options.stable_token = true;
        } else if (options.menu && !arg.starts_with("--")) {
            options.menu_words.push_back(arg);
        } else if (arg == "menu" && !options.menu) {
            options.menu = true;
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return options;
}

Host host_of(const Options& options) {
    Host host;
    host.program_directory = options.home;
    host.api_base = options.api_base;
    host.redis_url = options.redis_url;
    host.api_backup = options.api_backup;
    host.proxy = options.proxy;
    host.stable_token = options.stable_token;
    // Always on for hosts built from options. The menu command line builds its own Host, which
    // leaves it off.
    host.customer_service = true;
    // plugin_caller stays null, so plug-ins run in this process, with --plugins-in-process or when
    // main has not set the host program.
    if (!options.plugins_in_process && !options.plugin_host_program.empty())
        host.plugin_caller = std::make_shared<HostedPlugins>(options.plugin_host_program,
                                                             std::chrono::seconds(options.plugin_timeout_seconds));
    return host;
}

bool open_log_file(const Options& options, Host& host, std::string& error, LogSink window_log) {
    // Nothing to open without --log, and that counts as success.
    if (options.log_file.empty()) return true;
    auto file = std::make_shared<LogFileWriter>();
    // The report uses the host's own clock when it has one, so the times of its window entries
    // match the host's. On failure `error` holds the reason and `host` is left without a file.
    if (!file->open(options.log_file, &error, log_file_report(options.log_file, stderr, std::move(window_log),
                                                                        host.clock ? host.clock : system_time_source())))
        return false;
    host.log_file = std::move(file);
    return true;
}

void reopen_log_on_hangup(QCoreApplication& app, const Host& host) {
    // The writer is captured as it is now; if called before open_log_file, the capture is null and
    // SIGHUP does nothing.
    reopen_on_hangup(app, [file = host.log_file] {
        if (!file) return;
        // The service manager is told a reload is under way, and afterwards that the service is
        // ready again, whether or not the reopen worked.
        notify_service("RELOADING=1");
        std::string error;
        const bool reopened = file->reopen(&error);
        notify_service("READY=1");
        if (reopened) return;
        // Reported on standard error only, with no entry in the log itself.
        std::fprintf(stderr, "gateway: cannot reopen the log file, writing on in the old one: %s\n", error.c_str());
        std::fflush(stderr);
    });
}

} // namespace gw
