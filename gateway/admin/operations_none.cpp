#include "admin/operations.h"

// The build without the admin listener (MinGW): --admin is refused at start
// and there is no service manager to tell.
namespace gw {

std::string admin_option_text() {
    return "  --admin HOST:PORT  not in this build (the Windows build has no admin listener)\n";
}

std::unique_ptr<Operations> Operations::prepare(const std::optional<AdminAddress>& admin, int, Core&,
                                                std::string& error) {
    if (admin) error = "--admin is not available in this build";
    return nullptr;
}

Operations::~Operations() = default;
bool Operations::open(const Serving&, std::string&) { return true; }
void Operations::announce() {}
std::uint16_t Operations::admin_port() const { return 0; }
std::string Operations::answer(AdminPage) const { return {}; }
std::string Operations::status_line() const { return {}; }

} // namespace gw
