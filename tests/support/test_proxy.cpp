/*
 * Implements the loopback proxy. An acceptor thread takes each connection and starts a worker
 * thread running serve. serve reads and records the request head, picks a loopback upstream, and
 * then either answers 502 or relays bytes both ways until each side ends. One StopSignal is
 * watched by every wait, so the destructor can wake the acceptor and all workers and then join
 * them. The mutex guards the recorded requests and the worker list, which the acceptor appends to
 * while the destructor or requests() may read.
 */
#include "support/test_proxy.h"

#include "support/test_socket.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <thread>

namespace gw::test {
namespace {

// Reads up to the end of the head; what came after it stays in `rest`.
std::optional<std::string> read_head(TestSocket& socket, const StopSignal& stop, std::string& rest) {
    std::string data;
    char buffer[4096];
    for (;;) {
        // The blank line is looked for before each read. Bytes that came in past it go into rest,
        // so body or tunnel data sent along with the head is forwarded rather than lost.
        if (const auto end = data.find("\r\n\r\n"); end != std::string::npos) {
            rest = data.substr(end + 4);
            return data.substr(0, end + 4);
        }
        // A head longer than 64 KiB without its blank line ends the connection instead of letting
        // the buffer grow without bound.
        if (data.size() > 65536) return std::nullopt;
        // Accepted sockets are non-blocking, so would_block leads to a wait for readable data. The
        // end of the stream, an error, or a raised stop ends the read.
        const long n = socket.receive(buffer, sizeof buffer);
        if (n > 0) data.append(buffer, static_cast<size_t>(n));
        else if (n != TestSocket::would_block || !socket.wait(Readiness::readable, -1, &stop)) return std::nullopt;
    }
}

bool send_all(TestSocket& socket, std::string_view bytes, const StopSignal& stop) {
    while (!bytes.empty()) {
        // A partial send drops the bytes already sent and loops; would_block waits until the
        // socket is writable.
        const long n = socket.send(bytes);
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
        else if (n != TestSocket::would_block || !socket.wait(Readiness::writable, -1, &stop)) return false;
    }
    return true;
}

// Copies until the end of `from`'s stream, then ends `to`'s sending side.
void copy(TestSocket& from, TestSocket& to, const StopSignal& stop) {
    char buffer[16384];
    for (;;) {
        if (!from.wait(Readiness::readable, -1, &stop)) break;
        const long n = from.receive(buffer, sizeof buffer);
        // Readiness without data leads straight back to the wait.
        if (n == TestSocket::would_block) continue;
        if (n <= 0 || !send_all(to, std::string_view(buffer, static_cast<size_t>(n)), stop)) break;
    }
    // Half-closes, so the peer reads the end of the stream while the other direction can keep
    // copying.
    to.shutdown_send();
}

// "127.0.0.1:PORT" or "localhost:PORT"; 0 for any other authority.
uint16_t loopback_port(std::string_view authority, uint16_t default_port) {
    const auto colon = authority.rfind(':');
    const std::string_view host = authority.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") return 0;
    if (colon == std::string_view::npos) return default_port;
    uint16_t port = 0;
    const std::string_view digits = authority.substr(colon + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Empty digits, trailing characters, or a value above 65535 give 0, which serve answers with
    // 502.
    return ec == std::errc() && end == digits.data() + digits.size() ? port : 0;
}

MockRequest parse_head(const std::string& head) {
    MockRequest request;
    size_t at = head.find("\r\n");
    request.request_line = head.substr(0, at);
    // Each header runs from just after one CRLF to the next; an empty line (next == at + 2) ends
    // the head. For example, "GET / HTTP/1.1\r\nHost: x\r\n\r\n" gives the request line "GET /
    // HTTP/1.1" and one header, "Host: x".
    while (at + 2 < head.size()) {
        const size_t next = head.find("\r\n", at + 2);
        if (next == at + 2) break;
        request.header_lines.push_back(head.substr(at + 2, next - at - 2));
        at = next;
    }
    return request;
}

} // namespace

struct TestProxy::Impl {
    TestSocket listener;
    StopSignal stop;
    uint16_t port = 0;
    mutable std::mutex mutex;
    std::vector<MockRequest> requests;
    std::vector<std::thread> workers;
    std::thread acceptor;

    void serve(TestSocket client) {
        std::string rest;
        const std::optional<std::string> head = read_head(client, stop, rest);
        if (!head) return;
        const MockRequest request = parse_head(*head);
        {
            std::lock_guard lock(mutex);
            // The head is recorded before any upstream work, so a request answered with 502 is
            // still listed.
            requests.push_back(request);
        }
        const std::string method = request.method();
        const std::string target = request.target();
        std::string forward;  // what goes upstream first
        uint16_t upstream_port = 0;
        if (method == "CONNECT") {
            // For CONNECT, forward stays empty: only the bytes in rest, and later the tunnelled
            // stream, go upstream.
            upstream_port = loopback_port(target, 443);
        } else if (target.starts_with("http://")) {
            const std::string_view after = std::string_view(target).substr(7);
            const auto slash = after.find('/');
            upstream_port = loopback_port(after.substr(0, slash), 80);
            const std::string path = slash == std::string_view::npos ? "/" : std::string(after.substr(slash));
            forward = method + " " + path + request.request_line.substr(request.request_line.rfind(' ')) + "\r\n";
            for (const std::string& line : request.header_lines)
                if (!line.starts_with("Proxy-")) forward += line + "\r\n";
            forward += "\r\n";
        }
        // Any other method with a target that is not absolute leaves upstream_port at 0. That
        // gives an invalid socket, and the client gets 502.
        TestSocket upstream = upstream_port ? TestSocket::connect_loopback(upstream_port) : TestSocket();
        if (!upstream.valid()) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", stop);
            client.shutdown_send();
            return;
        }
        // The 200 goes out before any upstream bytes, so the client can begin its TLS handshake
        // through the tunnel.
        if (method == "CONNECT" && !send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n", stop)) return;
        if (!send_all(upstream, forward + rest, stop)) return;
        // The lambda captures both sockets by reference; joining before return keeps them alive
        // while it copies.
        std::thread back([&] { copy(upstream, client, stop); });
        copy(client, upstream, stop);
        back.join();
    }

    void accept_loop() {
        // The loop ends when stop is raised or the listener's wait fails.
        while (listener.wait(Readiness::readable, -1, &stop)) {
            TestSocket socket = listener.accept();
            if (!socket.valid()) continue;
            std::lock_guard lock(mutex);
            // Workers are only appended here; the lock is needed because the destructor swaps the
            // list away.
            workers.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
        }
    }
};

TestProxy::TestProxy() : impl_(std::make_unique<Impl>()) {
    // listen_loopback throws if it cannot listen, which makes this constructor throw; it writes
    // the chosen port into impl_->port.
    impl_->listener = TestSocket::listen_loopback(impl_->port);
    // A raw pointer is enough, because the destructor joins the acceptor before impl_ is freed.
    impl_->acceptor = std::thread([s = impl_.get()] { s->accept_loop(); });
}

TestProxy::~TestProxy() {
    Impl& s = *impl_;
    // Raising stop wakes the acceptor and every worker blocked in a wait on it.
    s.stop.raise();
    if (s.acceptor.joinable()) s.acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(s.mutex);
        workers.swap(s.workers);
    }
    for (std::thread& worker : workers) worker.join();
}

std::string TestProxy::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::vector<MockRequest> TestProxy::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

} // namespace gw::test
