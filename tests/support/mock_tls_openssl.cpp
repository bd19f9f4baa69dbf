/*
 * Implements the mock server's TLS side on OpenSSL. One context is built from the PEM certificate
 * and key held in memory, and accept gives each connection its own SSL object and runs the
 * handshake over the connection's non-blocking socket. Every OpenSSL call is retried in a loop:
 * WANT_READ and WANT_WRITE become socket waits that also watch the stop signal. Any other result
 * clears the OpenSSL error queue and reports failure. The deleter structs let unique_ptr free each
 * OpenSSL object on every path.
 */
#include "support/mock_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace gw::test {
namespace {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

class OpenSslSession : public TlsSession {
public:
    // Takes ownership of ssl; the socket and the stop signal are borrowed and must outlive the
    // session, which Connection ensures by declaring tls_ after socket_.
    OpenSslSession(SSL* ssl, TestSocket& socket, const StopSignal& stop) : ssl_(ssl), socket_(socket), stop_(stop) {}

    bool handshake() {
        if (SSL_set_fd(ssl_.get(), static_cast<int>(socket_.handle())) != 1) return false;
        for (;;) {
            int r = SSL_accept(ssl_.get());
            if (r == 1) return true;
            // A non-blocking SSL_accept keeps returning a non-positive value with a WANT error
            // until the handshake completes.
            if (!wait_for_ssl(r)) {
                ERR_clear_error();
                return false;
            }
        }
    }

    long read(char* buffer, size_t size, int timeout_ms) override {
        for (;;) {
            int r = SSL_read(ssl_.get(), buffer, static_cast<int>(size));
            if (r > 0) return r;
            // A received closing alert reads as 0, matching the plain end of stream.
            if (SSL_get_error(ssl_.get(), r) == SSL_ERROR_ZERO_RETURN) return 0;
            if (!wait_for_ssl(r, timeout_ms)) {
                ERR_clear_error();
                return -1;
            }
        }
    }

    bool write_all(std::string_view bytes) override {
        while (!bytes.empty()) {
            int r = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
            if (r > 0) {
                bytes.remove_prefix(static_cast<size_t>(r));
            } else if (!wait_for_ssl(r)) {
                ERR_clear_error();
                return false;
            }
        }
        return true;
    }

    void shutdown() override { SSL_shutdown(ssl_.get()); }

private:
    // Only the two WANT cases wait; every other error, including a peer that vanished without an
    // alert, returns false so the caller gives up.
    bool wait_for_ssl(int result, int timeout_ms = -1) {
        switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ: return socket_.wait(Readiness::readable, timeout_ms, &stop_);
        case SSL_ERROR_WANT_WRITE: return socket_.wait(Readiness::writable, timeout_ms, &stop_);
        default: return false;
        }
    }

    std::unique_ptr<SSL, SslFree> ssl_;
    TestSocket& socket_;
    const StopSignal& stop_;
};

class OpenSslContext : public TlsServerContext {
public:
    explicit OpenSslContext(const TlsIdentity& identity) : ctx_(SSL_CTX_new(TLS_server_method())) {
        if (!ctx_) throw std::runtime_error("SSL_CTX_new failed");
        // The BIOs read the PEM text in place from the identity strings.
        std::unique_ptr<BIO, BioFree> cert_bio(
            BIO_new_mem_buf(identity.certificate_pem.data(), static_cast<int>(identity.certificate_pem.size())));
        std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
        std::unique_ptr<BIO, BioFree> key_bio(
            BIO_new_mem_buf(identity.private_key_pem.data(), static_cast<int>(identity.private_key_pem.size())));
        std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
        // A PEM that fails to parse leaves a null pointer, which throws the same error as a
        // rejected certificate or key.
        if (!cert || !key || SSL_CTX_use_certificate(ctx_.get(), cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx_.get(), key.get()) != 1)
            throw std::runtime_error("cannot load the TLS identity");
    }

    std::unique_ptr<TlsSession> accept(TestSocket& socket, const StopSignal& stop) override {
        SSL* ssl = SSL_new(ctx_.get());
        if (!ssl) return nullptr;
        auto session = std::make_unique<OpenSslSession>(ssl, socket, stop);
        // On a failed handshake the session is destroyed, and its ssl_ frees the SSL object.
        if (!session->handshake()) return nullptr;
        return session;
    }

private:
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
};

} // namespace

std::unique_ptr<TlsServerContext> make_tls_server_context(const TlsIdentity& identity) {
    return std::make_unique<OpenSslContext>(identity);
}

} // namespace gw::test
