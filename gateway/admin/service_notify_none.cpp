#include "admin/service_notify.h"

namespace gw {

// No service manager here speaks this protocol.
bool service_manager_listens() { return false; }
void notify_service(const std::string&) {}
std::chrono::microseconds service_watchdog_period() { return std::chrono::microseconds(0); }

} // namespace gw
