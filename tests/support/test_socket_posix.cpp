/*
 * Implements TestSocket and StopSignal over BSD sockets and poll. A StopSignal is a pipe: raising
 * it writes one byte that is never read, so the read end stays readable and every wait polling it
 * beside a socket wakes at once, now and later. Sockets are close-on-exec. Accepted sockets are
 * non-blocking and report would_block, while connected sockets block. A move transfers the
 * descriptor and leaves the source invalid.
 */
#include "support/test_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace gw::test {

// A pipe whose reading end turns readable when the signal is raised, so
// that poll() wakes at once.
struct StopSignal::Impl {
    int pipe[2] = {-1, -1};
    std::atomic<bool> raised{false};
};

StopSignal::StopSignal() : impl_(std::make_unique<Impl>()) {
    if (::pipe2(impl_->pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

StopSignal::~StopSignal() {
    ::close(impl_->pipe[0]);
    ::close(impl_->pipe[1]);
}

void StopSignal::raise() {
    // exchange lets only the first raise write; later calls return at once.
    if (impl_->raised.exchange(true)) return;
    char byte = 1;
    // The write is retried only when a signal interrupts it.
    while (::write(impl_->pipe[1], &byte, 1) < 0 && errno == EINTR) {}
}

bool StopSignal::raised() const { return impl_->raised; }

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

} // namespace

TestSocket::~TestSocket() { close(); }

TestSocket::TestSocket(TestSocket&& other) noexcept : handle_(std::exchange(other.handle_, invalid_handle)) {}

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
    // Without the self-move guard, close() would drop the very handle being moved in.
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, invalid_handle);
    }
    return *this;
}

void TestSocket::close() {
    if (valid()) ::close(static_cast<int>(handle_));
    handle_ = invalid_handle;
}

TestSocket TestSocket::listen_loopback(uint16_t& port) {
    // A peer that hangs up mid-write must not end the test program: TLS
    // writes go through write(), which has no MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    // SOCK_CLOEXEC keeps the socket out of child processes the tests start.
    TestSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) throw std::runtime_error("socket failed");
    sockaddr_in addr = loopback(0);
    socklen_t length = sizeof addr;
    const int fd = static_cast<int>(s.handle_);
    // The backlog is 16. getsockname reads the port the kernel chose for port 0. If the code
    // throws, s's destructor closes the socket.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(addr.sin_port);
    return s;
}

TestSocket TestSocket::connect_loopback(uint16_t port) {
    TestSocket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return s;
    sockaddr_in addr = loopback(port);
    // Closing on failure makes valid() false, which callers treat as a refused connection.
    if (::connect(static_cast<int>(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) s.close();
    return s;
}

TestSocket TestSocket::accept() const {
    // A failed accept4 returns -1, which is invalid_handle, so the result is an invalid socket.
    return TestSocket(::accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

long TestSocket::receive(char* buffer, size_t size) {
    for (;;) {
        ssize_t r = ::recv(static_cast<int>(handle_), buffer, size, 0);
        // 0 means the peer ended its stream.
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? would_block : -1;
    }
}

long TestSocket::send(std::string_view bytes) {
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE, which is returned as -1 instead of a
        // signal.
        ssize_t r = ::send(static_cast<int>(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (r >= 0) return static_cast<long>(r);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? would_block : -1;
    }
}

bool TestSocket::wait(Readiness readiness, int timeout_ms, const StopSignal* stop) const {
    const short events = readiness == Readiness::readable ? POLLIN : POLLOUT;
    // Without a stop, poll looks only at the first entry.
    pollfd fds[2] = {{static_cast<int>(handle_), events, 0}, {stop ? stop->impl_->pipe[0] : -1, POLLIN, 0}};
    for (;;) {
        int r = ::poll(fds, stop ? 2 : 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        // A readable pipe means stop was raised, and that wins even if the socket is ready too. A
        // timeout (r == 0) or a poll error gives false. An error or hangup on the socket counts as
        // ready, so the next receive or send reports it.
        return r > 0 && !(fds[1].revents & POLLIN);
    }
}

void TestSocket::shutdown_send() { ::shutdown(static_cast<int>(handle_), SHUT_WR); }

} // namespace gw::test
