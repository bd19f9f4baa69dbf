// The Windows tests speak TLS to nobody: their TLS cases stay on Linux,
// where OpenSSL is.
#include "support/mock_tls.h"

#include <stdexcept>

namespace gw::test {

std::unique_ptr<TlsServerContext> make_tls_server_context(const TlsIdentity&) {
    throw std::runtime_error("the Windows mock server speaks no TLS");
}

} // namespace gw::test
