/*
 * Runs a loopback HTTP/1.1 server whose replies are scripted by a handler. The constructor opens
 * the listener and starts one acceptor thread, and accept_loop starts one worker thread per
 * connection. Each worker runs serve: an optional TLS handshake, read_request, recording the
 * request, calling the handler, writing the reply, then holding or finishing the connection. The
 * handler, the recorded requests, the connection count and the worker list are shared between
 * threads under one mutex. stop() raises the StopSignal that every socket wait watches, joins the
 * acceptor and then the workers, and closes the listener last.
 */
#include "support/mock_http_server.h"

#include "support/mock_tls.h"
#include "support/test_socket.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace gw::test {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares with ASCII case folding, so "content-length" matches "Content-Length"; names of
// different lengths are unequal at once.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Strips spaces and tabs from both ends, so the header value in "Content-Length:\t 42 " becomes
// "42".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One accepted connection, plain or TLS, on a non-blocking socket. Every
// wait also watches the server's stop signal.
class Connection {
public:
    // stop_ is a reference, so the StopSignal must outlive the connection; the Impl that owns it
    // outlives every worker.
    Connection(TestSocket socket, const StopSignal& stop) : socket_(std::move(socket)), stop_(stop) {}

    // On a failed handshake tls_ stays null and serve gives up, so the connection closes without a
    // reply.
    bool start_tls(TlsServerContext& context) {
        tls_ = context.accept(socket_, stop_);
        return tls_ != nullptr;
    }

    // >0 bytes read, 0 at the end of the stream, -1 on error, time-out or stop.
    long read(char* buffer, size_t size, int timeout_ms = -1) {
        if (tls_) return tls_->read(buffer, size, timeout_ms);
        // Retries after each would_block; returns on data, end of stream or an error, and returns
        // -1 when the readiness wait fails.
        for (;;) {
            long r = socket_.receive(buffer, size);
            if (r != TestSocket::would_block) return r;
            if (!socket_.wait(Readiness::readable, timeout_ms, &stop_)) return -1;
        }
    }

    bool write_all(std::string_view bytes) {
        if (tls_) return tls_->write_all(bytes);
        // A partial send drops the bytes already sent and loops; would_block waits for writability
        // with only the stop signal to end it.
        while (!bytes.empty()) {
            long r = socket_.send(bytes);
            if (r > 0) {
                bytes.remove_prefix(static_cast<size_t>(r));
            } else if (r != TestSocket::would_block || !socket_.wait(Readiness::writable, -1, &stop_)) {
                return false;
            }
        }
        return true;
    }

    // Ends our side and lets the peer read everything before the socket
    // goes, so that no reset overtakes the response.
    void finish() {
        // The TLS closing alert goes out first, while the socket can still send, and the
        // half-close follows it.
        if (tls_) tls_->shutdown();
        socket_.shutdown_send();
        char scratch[4096];
        // Drains what the peer still sends; the loop ends at its end of stream, an error, a 2000
        // ms silence or the stop signal.
        while (read(scratch, sizeof scratch, 2000) > 0) {}
    }

    // Says nothing until the peer goes away or the server stops.
    void hold() {
        char scratch[4096];
        // No time-out here, so only the peer closing or a raised stop ends it; stop() relies on
        // this to join held workers.
        while (read(scratch, sizeof scratch) > 0) {}
    }

private:
    TestSocket socket_;
    const StopSignal& stop_;
    std::unique_ptr<TlsSession> tls_;  // goes before the socket closes
};

// Reads one request: the head up to the empty line, then Content-Length
// bytes of body. Nothing when the peer goes first.
std::optional<MockRequest> read_request(Connection& connection) {
    std::string buffer;
    char chunk[4096];
    size_t head_end;
    // Reads until the blank line; any bytes after it already belong to the body.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        long n = connection.read(chunk, sizeof chunk);
        // A peer that closes before the head is complete yields nothing, and serve records no
        // request.
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    MockRequest request;
    std::string_view head(buffer.data(), head_end);
    size_t line_end = head.find("\r\n");
    request.request_line = std::string(head.substr(0, line_end));
    size_t content_length = 0;
    // Each pass takes the line after line_end, and the last line runs to the end of the head. For
    // example, "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 3" gives header lines "Host: a" and
    // "Content-Length: 3", and content_length 3.
    while (line_end != std::string_view::npos) {
        size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
        request.header_lines.emplace_back(line);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && same_name(trim(line.substr(0, colon)), "Content-Length"))
            content_length = std::stoul(std::string(trim(line.substr(colon + 1))));
    }
    // The buffer may already hold more than content_length bytes here; resize below cuts them off.
    request.body = buffer.substr(head_end + 4);
    while (request.body.size() < content_length) {
        long n = connection.read(chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        request.body.append(chunk, static_cast<size_t>(n));
    }
    // Without a Content-Length line the body ends up empty.
    request.body.resize(content_length);
    return request;
}

} // namespace

// The text before the first space, or the whole line when there is none.
std::string MockRequest::method() const { return request_line.substr(0, request_line.find(' ')); }

// The text between the first and second spaces: "GET /a?b HTTP/1.1" gives "/a?b". Without a second
// space it runs to the end of the line.
std::string MockRequest::target() const {
    size_t start = request_line.find(' ');
    if (start == std::string::npos) return {};
    size_t end = request_line.find(' ', start + 1);
    return request_line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::vector<std::string> MockRequest::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const std::string& line : header_lines) {
        size_t colon = line.find(':');
        if (colon != std::string::npos && same_name(trim(std::string_view(line).substr(0, colon)), name))
            values.emplace_back(trim(std::string_view(line).substr(colon + 1)));
    }
    return values;
}

std::string MockRequest::header(std::string_view name) const {
    auto values = header_values(name);
    return values.empty() ? std::string() : values.front();
}

// The caller's lines come after the status line and before the generated ones, so status "200 OK"
// with body "hi" ends with "Content-Length: 2" and "Connection: close".
MockReply http_reply(std::string_view status, std::string_view body, const std::vector<std::string>& header_lines) {
    std::string raw = "HTTP/1.1 ";
    raw += status;
    raw += "\r\n";
    for (const std::string& line : header_lines) raw += line + "\r\n";
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    raw += body;
    return {raw, false};
}

// Empty raw means nothing is written, and hold_open keeps the connection open until the peer
// leaves or the server stops.
MockReply silent_reply() { return {"", true}; }

uint16_t closed_loopback_port() {
    uint16_t port = 0;
    TestSocket::listen_loopback(port);  // closed again at once
    return port;
}

// Empty raw without hold_open makes serve finish at once, so the peer sees a close with no bytes.
MockReply dropped_reply() { return {"", false}; }

struct MockHttpServer::Impl {
    TestSocket listener;
    StopSignal stop;
    uint16_t port = 0;
    std::unique_ptr<TlsServerContext> tls;

    mutable std::mutex mutex;
    Handler handler;
    std::vector<MockRequest> requests;
    size_t connections = 0;
    std::vector<std::thread> workers;
    std::thread acceptor;
    bool stopped = false;

    // Runs on the connection's own worker thread.
    void serve(TestSocket socket) {
        Connection connection(std::move(socket), stop);
        if (tls && !connection.start_tls(*tls)) return;
        std::optional<MockRequest> request = read_request(connection);
        if (!request) return;
        // The handler is copied under the lock and called outside it, so a slow handler blocks
        // neither set_handler nor requests(), and it may call them itself.
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(*request);
            current = handler;
        }
        // Without a handler the reply is a 404 with an empty body.
        MockReply reply = current ? current(*request) : http_reply("404 Not Found", "");
        // After a failed write the worker returns, and destroying the Connection closes the
        // socket.
        if (!reply.raw.empty() && !connection.write_all(reply.raw)) return;
        if (reply.hold_open) connection.hold();
        else connection.finish();
    }

    void accept_loop() {
        // The wait fails once stop is raised, which ends the loop and lets stop() join this
        // thread.
        while (listener.wait(Readiness::readable, -1, &stop)) {
            TestSocket socket = listener.accept();
            if (!socket.valid()) continue;
            std::lock_guard lock(mutex);
            ++connections;
            // Appended under the mutex because stop() swaps the vector out under the same lock.
            workers.emplace_back([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); });
        }
    }
};

// make_tls_server_context may throw before any thread exists; listen_loopback writes the chosen
// port into s.port.
MockHttpServer::MockHttpServer(Handler handler, const TlsIdentity* tls) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.handler = std::move(handler);
    if (tls) s.tls = make_tls_server_context(*tls);
    s.listener = TestSocket::listen_loopback(s.port);
    // The socket listens from here on; the thread only accepts.
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

MockHttpServer::~MockHttpServer() { stop(); }

// The stopped flag turns a second call, such as the destructor after an explicit stop, into a
// no-op. The acceptor is joined before the swap, so no worker can be added after it.
void MockHttpServer::stop() {
    Impl& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    s.stop.raise();
    if (s.acceptor.joinable()) s.acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(s.mutex);
        workers.swap(s.workers);
    }
    for (std::thread& worker : workers) worker.join();
    s.listener = TestSocket();
}

uint16_t MockHttpServer::port() const { return impl_->port; }

std::string MockHttpServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// The scheme depends only on whether a TLS context was made.
std::string MockHttpServer::base_url() const { return (impl_->tls ? "https://" : "http://") + address(); }

void MockHttpServer::set_handler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

// Returns a copy, so the caller can iterate it while workers keep recording.
std::vector<MockRequest> MockHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t MockHttpServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

} // namespace gw::test
