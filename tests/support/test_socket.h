#pragma once
// The little of TCP that the test helpers need, on loopback only: BSD
// sockets on POSIX, Winsock on Windows (test_socket_posix.cpp and
// test_socket_windows.cpp). The HTTP of the mock server and of the raw
// client is written once above it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace gw::test {

// Raised once to wake every wait that watches it, so that a server's
// threads end without closing sockets under each other's feet.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    bool raised() const;

private:
    friend class TestSocket;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

enum class Readiness { readable, writable };

// One owned socket; closed when the object goes.
class TestSocket {
public:
    // receive() and send() say so when a non-blocking socket has nothing to give or take now.
    static constexpr long would_block = -2;

    TestSocket() = default;
    ~TestSocket();
    TestSocket(TestSocket&& other) noexcept;
    TestSocket& operator=(TestSocket&& other) noexcept;
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    // Listens on 127.0.0.1 at a free port and writes that port; throws when it cannot.
    static TestSocket listen_loopback(uint16_t& port);
    // A blocking connection to 127.0.0.1:port; an invalid socket when refused.
    static TestSocket connect_loopback(uint16_t port);

    bool valid() const { return handle_ != invalid_handle; }
    // The system's handle, for libraries that take one (OpenSSL's SSL_set_fd).
    std::intptr_t handle() const { return handle_; }

    // A waiting connection of a listening socket, made non-blocking; invalid when there is none.
    TestSocket accept() const;
    // Bytes read (>0), 0 at the end of the stream, -1 on an error, or would_block.
    long receive(char* buffer, size_t size);
    // Bytes written (>0), -1 on an error, or would_block. Never raises SIGPIPE.
    long send(std::string_view bytes);
    // True when the socket is ready; false once timeout_ms (-1: no limit)
    // passes, on an error, or when `stop` is raised.
    bool wait(Readiness readiness, int timeout_ms = -1, const StopSignal* stop = nullptr) const;
    // Ends our sending side; the peer reads the end of the stream.
    void shutdown_send();

private:
    static constexpr std::intptr_t invalid_handle = -1;
    explicit TestSocket(std::intptr_t handle) : handle_(handle) {}
    void close();

    std::intptr_t handle_ = invalid_handle;
};

} // namespace gw::test
