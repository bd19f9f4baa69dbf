#pragma once
// The gateway as a service: its counters in the core, the --admin listener
// with /healthz and /metrics, and what the service manager is told
// (READY=1 once the port listens, STATUS=, WATCHDOG=1 from the callback
// server's own thread, STOPPING=1). Start-up owns it; it ends before the
// callback server does.
#include "admin/admin_requests.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace gw {

class AdminListener;
class CallbackPort;
class GatewayMetrics;
class SharedStore;
struct Core;

class Operations {
public:
    // Before the callback port opens. Null when nobody watches (no --admin,
    // no service manager): nothing is counted then. Null with `error` set
    // when --admin asks for the callback port, which the platform reaches.
    static std::unique_ptr<Operations> prepare(const std::optional<AdminAddress>& admin, int callback_port,
                                               Core& core, std::string& error);
    ~Operations();
    Operations(const Operations&) = delete;
    Operations& operator=(const Operations&) = delete;

    struct Serving {
        std::uint16_t port = 0;           // the callback port as bound
        CallbackPort* server = nullptr;   // its server: connection counts, the watchdog's timer
        std::shared_ptr<const SharedStore> store;  // null: none
        std::chrono::seconds refresh_period{600};
        std::chrono::seconds plugin_deadline{30};  // a plug-in call running longer is stuck
    };
    // The callback port is open: opens the --admin listener, if asked for.
    // False, with `error` said, when it cannot be had.
    bool open(const Serving& serving, std::string& error);
    // After "listening on port N": "admin listening on port M" on standard
    // error, READY=1 and the watchdog.
    void announce();

    std::uint16_t admin_port() const;
    // What the admin listener answers for `page`: a whole response.
    std::string answer(AdminPage page) const;
    // The STATUS= line: "listening on port 80, token 3 min old".
    std::string status_line() const;

private:
    Operations(std::shared_ptr<const Core> core, std::optional<AdminAddress> admin);

    std::shared_ptr<const Core> core_;
    std::optional<AdminAddress> admin_;
    std::shared_ptr<GatewayMetrics> metrics_;
    Serving serving_;
    std::shared_ptr<AdminListener> listener_;  // shared, so that the build without a listener need not know its type
};

// The --admin line of --help, as this build has it.
std::string admin_option_text();

} // namespace gw
