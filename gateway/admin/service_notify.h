#pragma once
// Tells the service manager how the gateway is: READY=1, STATUS=...,
// WATCHDOG=1, RELOADING=1, STOPPING=1 (systemd's sd_notify). Without
// NOTIFY_SOCKET in the environment, and on systems without such a manager,
// nothing is sent.
#include <chrono>
#include <string>

namespace gw {

bool service_manager_listens();
void notify_service(const std::string& state);
// The watchdog's period as the manager set it (WATCHDOG_USEC); zero: none.
std::chrono::microseconds service_watchdog_period();

} // namespace gw
