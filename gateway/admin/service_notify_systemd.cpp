/*
 * Speaks systemd's notify protocol through libsystemd; a watchdog that is off or cannot be read
 * gives a zero period.
 */
#include "admin/service_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>

namespace gw {

bool service_manager_listens() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    // A variable that is set but empty counts as no manager.
    return socket && *socket;
}

void notify_service(const std::string& state) { sd_notify(0, state.c_str()); }

std::chrono::microseconds service_watchdog_period() {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec);
}

} // namespace gw
