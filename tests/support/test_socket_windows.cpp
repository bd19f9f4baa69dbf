/*
 * Implements TestSocket and StopSignal over Winsock. Winsock is started once, by a function-local
 * static, before the first socket is created, and cleaned up at program exit. The StopSignal is
 * only an atomic flag, so wait polls the socket in 50 ms slices and checks the flag between them;
 * a raise can take up to one slice to be seen. Accepted sockets are made non-blocking with
 * FIONBIO.
 */
#include "support/test_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace gw::test {
namespace {

void start_winsock() {
    struct Winsock {
        Winsock() {
            WSADATA data;
            ::WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Winsock() { ::WSACleanup(); }
    };
    // The static is built on the first call only, which C++ makes thread-safe, and its destructor
    // calls WSACleanup at exit.
    static Winsock winsock;
}

SOCKET native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// WSAEINTR is treated like WSAEWOULDBLOCK, so callers wait and retry instead of failing.
bool no_data_yet() {
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

} // namespace

// Winsock has no pipe to poll beside a socket: waits look at the flag
// between short slices instead.
struct StopSignal::Impl {
    std::atomic<bool> raised{false};
};

StopSignal::StopSignal() : impl_(std::make_unique<Impl>()) {}
StopSignal::~StopSignal() = default;
void StopSignal::raise() { impl_->raised = true; }
bool StopSignal::raised() const { return impl_->raised; }

TestSocket::~TestSocket() { close(); }

TestSocket::TestSocket(TestSocket&& other) noexcept : handle_(std::exchange(other.handle_, invalid_handle)) {}

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
    if (this != &other) {
        // Without the self-move guard, close() would drop the very handle being moved in.
        close();
        handle_ = std::exchange(other.handle_, invalid_handle);
    }
    return *this;
}

void TestSocket::close() {
    if (valid()) ::closesocket(native(handle_));
    handle_ = invalid_handle;
}

TestSocket TestSocket::listen_loopback(uint16_t& port) {
    start_winsock();
    // A failed socket() returns INVALID_SOCKET, which becomes -1 when cast to intptr_t, the same
    // as invalid_handle.
    TestSocket s(static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!s.valid()) throw std::runtime_error("socket failed");
    sockaddr_in addr = loopback(0);
    int length = sizeof addr;
    const SOCKET handle = native(s.handle_);
    if (::bind(handle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(handle, 16) != 0 ||
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    return s;
}

TestSocket TestSocket::connect_loopback(uint16_t port) {
    start_winsock();
    TestSocket s(static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
    if (!s.valid()) return s;
    sockaddr_in addr = loopback(port);
    if (::connect(native(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) s.close();
    return s;
}

TestSocket TestSocket::accept() const {
    TestSocket s(static_cast<std::intptr_t>(::accept(native(handle_), nullptr, nullptr)));
    u_long non_blocking = 1;
    // A socket that cannot be made non-blocking is closed and returned invalid.
    if (s.valid() && ::ioctlsocket(native(s.handle_), FIONBIO, &non_blocking) != 0) s.close();
    return s;
}

long TestSocket::receive(char* buffer, size_t size) {
    // recv takes an int length, so size is narrowed.
    int r = ::recv(native(handle_), buffer, static_cast<int>(size), 0);
    if (r >= 0) return r;
    return no_data_yet() ? would_block : -1;
}

long TestSocket::send(std::string_view bytes) {
    int r = ::send(native(handle_), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (r >= 0) return r;
    return no_data_yet() ? would_block : -1;
}

bool TestSocket::wait(Readiness readiness, int timeout_ms, const StopSignal* stop) const {
    constexpr int slice_ms = 50;
    int waited = 0;
    for (;;) {
        if (stop && stop->raised()) return false;
        WSAPOLLFD p{};
        p.fd = native(handle_);
        p.events = readiness == Readiness::readable ? POLLRDNORM : POLLWRNORM;
        // With no limit, each slice is 50 ms; with a limit, the last slice shrinks to what
        // remains. A limit of 120 waits 50, 50, then 20; a limit of 0 polls once and returns
        // false.
        int slice = timeout_ms < 0 ? slice_ms : std::min(slice_ms, timeout_ms - waited);
        int r = ::WSAPoll(&p, 1, slice);
        // WSAPoll also returns a positive count for an error or hangup, which the next receive or
        // send then reports.
        if (r > 0) return true;
        if (r < 0) return false;
        waited += slice;
        // waited counts the slices requested, not the time measured.
        if (timeout_ms >= 0 && waited >= timeout_ms) return false;
    }
}

void TestSocket::shutdown_send() { ::shutdown(native(handle_), SD_SEND); }

} // namespace gw::test
