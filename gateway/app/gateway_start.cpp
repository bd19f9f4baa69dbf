/*
 * Runs the shared start-up order against a host and returns null at the first failure; the partly
 * built RunningGateway is then destroyed, which detaches the host.
 */
#include "app/gateway_start.h"

#include "app/program_console.h"
#include "app/start_errors.h"
#include "platform/access_token.h"
#include "system/program_paths.h"

#include <cstdio>

namespace gw {

std::unique_ptr<RunningGateway> start_gateway(const Options& options, GatewayHost& host) {
    Host description = host_of(options);
    std::string log_error;
    if (!open_log_file(options, description, log_error, host.window_log())) {
        tell_user(stderr, "gateway: " + log_error + "\n");
        return nullptr;
    }
    host.log_file_opened(description);
    host.describe(description);
    auto running = std::make_unique<RunningGateway>(std::move(description), host);
    host.before_listening(running->core());
    std::string admin_error;
    running->operations_ = Operations::prepare(options.admin, options.port, *running->core(), admin_error);
    // Only a non-empty error stops the start; a null Operations without one just means nothing is
    // watched.
    if (!admin_error.empty()) {
        std::fprintf(stderr, "gateway: %s\n", admin_error.c_str());
        return nullptr;
    }

    ListenError error;
    const std::optional<std::uint16_t> port = host.listen(options.port, &error);
    if (!port) {
        // Nothing else has started; not even the plug-in directory is made.
        tell_user(stderr, listen_error_text(options.port, error, executable_file_path().string()));
        return nullptr;
    }
    running->port_ = *port;
    // The admin listener opens only after listening, since open needs the bound port: with --port
    // 0 it refuses an --admin port equal to the one actually bound.
    if (running->operations_ &&
        !running->operations_->open({*port, host.callback_server(), running->scope_.store(), kTokenRefreshPeriod,
                                     std::chrono::seconds(options.plugin_timeout_seconds)},
                                    admin_error)) {
        std::fprintf(stderr, "gateway: %s\n", admin_error.c_str());
        return nullptr;
    }
    host.after_listening();
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(*port));
    // READY=1 follows the "listening on port N" line.
    if (running->operations_) running->operations_->announce();
    // The core is captured by its shared pointer, so the first refresh can run after this function
    // returns.
    host.attach([core = running->core()] { refresh_access_token(*core, startup_wording()); });
    std::fflush(stderr);
    return running;
}

} // namespace gw
