#pragma once
// One start-up for every way the gateway runs: headless on Qt's event
// loop, headless on a plain loop (the build without Qt), and with the main
// window. The order is the same for all, and nothing is half-started on
// failure:
//   the --log file; the host's description and the host scope, which
//   builds the gateway's core; the host takes the core; the callback port (when it cannot be had, standard error says why and
//   nothing else starts); the host's own first step; "listening on port N";
//   the host attaches (the window shows, headless tells of an empty Token)
//   and refreshes the token once its loop runs, then every
//   kTokenRefreshPeriod.
// What differs between hosts is the small interface below.
#include "app/host_scope.h"
#include "app/options.h"
#include "server/listen_failure.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace gw {

class LogFileWriter;

// The period of the token refresh (the window's timer 时钟1).
inline constexpr std::chrono::minutes kTokenRefreshPeriod{10};

class GatewayHost {
public:
    virtual ~GatewayHost() = default;

    // The host's part of the description: its log sink, its blocking
    // runner and its plug-in list.
    virtual void describe(Host& host) = 0;
    // Where trouble with the --log file is told besides standard error:
    // the window's log. Never the host's log, which also goes to the file.
    virtual LogSink window_log() { return {}; }
    // The --log file, if any, is open: a host with signal handling reopens
    // it on SIGHUP, and ignores SIGHUP without one.
    virtual void log_file_opened(const Host& host) { (void)host; }
    // The core is built and the port not yet open: the host keeps the core
    // for what it serves with (the server, the window).
    virtual void before_listening(const std::shared_ptr<Core>& core) = 0;
    // Opens the callback port on every address (0: any free port), wired to
    // the handler, and gives the bound port; nothing when it cannot be had.
    virtual std::optional<std::uint16_t> listen(int port, ListenError* error) = 0;
    // The port is open, before "listening on port N" is said.
    virtual void after_listening() {}
    // After "listening on port N": the window shows and runs its own first
    // steps; headless says what the log says of an empty Token on standard
    // error too and calls `first_refresh` once its loop runs.
    virtual void attach(std::function<void()> first_refresh) = 0;
    // The gateway is ending: what uses the core (the server, the window)
    // ends here, before the host scope.
    virtual void detach() = 0;
};

// A started gateway: the host scope lives as long as this does, and the
// host's own objects end before it. The host outlives it.
class RunningGateway {
public:
    RunningGateway(Host description, GatewayHost& host) : host_(host), scope_(std::move(description)) {}
    ~RunningGateway() { host_.detach(); }
    RunningGateway(const RunningGateway&) = delete;
    RunningGateway& operator=(const RunningGateway&) = delete;

    std::uint16_t port() const { return port_; }
    const std::shared_ptr<Core>& core() const { return scope_.core(); }

private:
    friend std::unique_ptr<RunningGateway> start_gateway(const Options&, GatewayHost&);
    GatewayHost& host_;
    HostScope scope_;
    std::uint16_t port_ = 0;
};

// Null when the --log file or the port cannot be had; standard error says
// why, and the program ends with exit code 1.
std::unique_ptr<RunningGateway> start_gateway(const Options& options, GatewayHost& host);

} // namespace gw
