#pragma once
// The TLS side of the mock HTTP server, over an accepted non-blocking
// socket: OpenSSL on Linux (mock_tls_openssl.cpp); the Windows tests have
// no TLS server (mock_tls_windows.cpp).
#include "support/mock_http_server.h"
#include "support/test_socket.h"

#include <memory>
#include <string_view>

namespace gw::test {

// One TLS connection. Reads and writes wait as the plain ones do, and give
// up when the server stops.
class TlsSession {
public:
    virtual ~TlsSession() = default;
    // >0 bytes read, 0 at the end of the stream, -1 on an error, time-out or stop.
    virtual long read(char* buffer, size_t size, int timeout_ms) = 0;
    virtual bool write_all(std::string_view bytes) = 0;
    // Sends the closing alert.
    virtual void shutdown() = 0;
};

class TlsServerContext {
public:
    virtual ~TlsServerContext() = default;
    // Runs the server's handshake on `socket`; nothing when it fails.
    virtual std::unique_ptr<TlsSession> accept(TestSocket& socket, const StopSignal& stop) = 0;
};

// Throws when the identity does not load, and where the tests have no TLS.
std::unique_ptr<TlsServerContext> make_tls_server_context(const TlsIdentity& identity);

} // namespace gw::test
