// The Windows sibling of mock_http_server.cpp: the same loopback server on
// Winsock, plain HTTP only (TLS tests stay on Linux, where OpenSSL is).
#include "support/mock_http_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace gw::test {
namespace {

// Each instance pairs one WSAStartup with one WSACleanup, so Winsock stays initialised while it
// lives; Impl holds one per server and closed_loopback_port keeps a static one for the whole run.
struct Winsock {
    Winsock() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { ::WSACleanup(); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case is folded only for ASCII letters, so "content-LENGTH" matches "Content-Length" but other
// bytes must be equal; different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Strips only spaces and tabs at both ends, e.g. " 12\t" gives "12"; an all-blank view becomes
// empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One accepted connection. Every wait wakes up now and then to see
// whether the server stops.
class Connection {
public:
    Connection(SOCKET s, const std::atomic<bool>& stopping) : s_(s), stopping_(stopping) {}
    ~Connection() { ::closesocket(s_); }

    // >0 bytes read, 0 at the end of the stream, -1 on error, time-out or stop.
    long read(char* buffer, size_t size, int timeout_ms = -1) {
        if (!wait(POLLRDNORM, timeout_ms)) return -1;
        int r = ::recv(s_, buffer, static_cast<int>(size), 0);
        return r >= 0 ? r : -1;
    }

    // send may take fewer bytes than offered, so the view advances by what was taken; a zero or
    // negative result stops with false and the rest is not sent.
    bool write_all(std::string_view bytes) {
        while (!bytes.empty()) {
            int r = ::send(s_, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (r <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(r));
        }
        return true;
    }

    // Ends our side and lets the peer read everything before the socket
    // goes, so that no reset overtakes the response.
    void finish() {
        ::shutdown(s_, SD_SEND);
        // After our side is shut, incoming bytes are drained until the peer closes, errs, or stays
        // silent for 2000 ms, and only then does the destructor close the socket.
        char scratch[4096];
        while (read(scratch, sizeof scratch, 2000) > 0) {}
    }

    // No time-out here: it returns only when the peer closes, a read fails, or the server stops,
    // which keeps a silent reply's connection open.
    void hold() {
        char scratch[4096];
        while (read(scratch, sizeof scratch) > 0) {}
    }

private:
    // Polls in 50 ms slices so the stop flag is seen within about 50 ms; with timeout_ms 2000 it
    // gives up after 40 empty slices, and a negative timeout never gives up on its own.
    bool wait(short events, int timeout_ms) {
        int waited = 0;
        for (;;) {
            if (stopping_) return false;
            WSAPOLLFD p{};
            p.fd = s_;
            p.events = events;
            int r = ::WSAPoll(&p, 1, 50);
            if (r > 0) return true;
            if (r < 0) return false;
            waited += 50;
            if (timeout_ms >= 0 && waited >= timeout_ms) return false;
        }
    }

    SOCKET s_;
    // Refers to Impl::stopping, so a Connection must not outlive its server; serve keeps it on a
    // worker thread that stop joins.
    const std::atomic<bool>& stopping_;
};

// Reads one request: the head up to the empty line, then Content-Length
// bytes of body. Nothing when the peer goes first.
std::optional<MockRequest> read_request(Connection& connection) {
    std::string buffer;
    char chunk[4096];
    size_t head_end;
    // The buffer can hold body bytes past the blank line as well as the head, and those are reused
    // below.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
        long n = connection.read(chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    MockRequest request;
    std::string_view head(buffer.data(), head_end);
    size_t line_end = head.find("\r\n");
    request.request_line = std::string(head.substr(0, line_end));
    size_t content_length = 0;
    while (line_end != std::string_view::npos) {
        size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        // For the last header line find gives npos, and npos as the length takes the rest of the
        // head.
        std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
        request.header_lines.emplace_back(line);
        size_t colon = line.find(':');
        // Each matching line overwrites content_length, so the last Content-Length header wins;
        // without one the body is taken as empty.
        if (colon != std::string_view::npos && same_name(trim(line.substr(0, colon)), "Content-Length"))
            content_length = std::stoul(std::string(trim(line.substr(colon + 1))));
    }
    // The body starts after the four bytes of the blank line; with Content-Length 3 and "abcXY"
    // already read, the resize below keeps "abc".
    request.body = buffer.substr(head_end + 4);
    while (request.body.size() < content_length) {
        long n = connection.read(chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        request.body.append(chunk, static_cast<size_t>(n));
    }
    request.body.resize(content_length);
    return request;
}

} // namespace

// With no space the whole request line is returned, since find gives npos.
std::string MockRequest::method() const { return request_line.substr(0, request_line.find(' ')); }

std::string MockRequest::target() const {
    size_t start = request_line.find(' ');
    if (start == std::string::npos) return {};
    size_t end = request_line.find(' ', start + 1);
    // For "GET /x HTTP/1.1" start is 3 and end 6, giving a length of 2 and "/x"; with no second
    // space it takes the rest.
    return request_line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

// Keeps every matching line in arrival order, so repeated headers all appear, each value trimmed.
std::vector<std::string> MockRequest::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const std::string& line : header_lines) {
        size_t colon = line.find(':');
        if (colon != std::string::npos && same_name(trim(std::string_view(line).substr(0, colon)), name))
            values.emplace_back(trim(std::string_view(line).substr(colon + 1)));
    }
    return values;
}

// An absent header and an empty one both give an empty string.
std::string MockRequest::header(std::string_view name) const {
    auto values = header_values(name);
    return values.empty() ? std::string() : values.front();
}

MockReply http_reply(std::string_view status, std::string_view body, const std::vector<std::string>& header_lines) {
    std::string raw = "HTTP/1.1 ";
    raw += status;
    raw += "\r\n";
    for (const std::string& line : header_lines) raw += line + "\r\n";
    // Content-Length and Connection: close are always appended after the caller's lines, so the
    // caller should not pass them too.
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    raw += body;
    return {raw, false};
}

// Nothing is written and the connection stays open until the client closes or the server stops.
MockReply silent_reply() { return {"", true}; }

// Nothing is written and finish closes the connection at once.
MockReply dropped_reply() { return {"", false}; }

// Binding port 0 lets the system pick a free port, which is read back and released, so nothing
// listened on it when this returned.
uint16_t closed_loopback_port() {
    static Winsock winsock;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    ::closesocket(s);
    return ntohs(addr.sin_port);
}

struct MockHttpServer::Impl {
    Winsock winsock;
    SOCKET listener = INVALID_SOCKET;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};

    // Guards handler, requests, connections and workers; stopping is atomic and read without it.
    mutable std::mutex mutex;
    Handler handler;
    std::vector<MockRequest> requests;
    size_t connections = 0;
    std::vector<std::thread> workers;
    std::thread acceptor;
    bool stopped = false;

    void serve(SOCKET s) {
        Connection connection(s, stopping);
        std::optional<MockRequest> request = read_request(connection);
        if (!request) return;
        // The handler is copied under the lock and called outside it, so set_handler during a call
        // affects only later requests; the request is recorded before any reply.
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(*request);
            current = handler;
        }
        MockReply reply = current ? current(*request) : http_reply("404 Not Found", "");
        // An empty reply skips the write; a failed write returns without finish.
        if (!reply.raw.empty() && !connection.write_all(reply.raw)) return;
        if (reply.hold_open) connection.hold();
        else connection.finish();
    }

    void accept_loop() {
        while (!stopping) {
            WSAPOLLFD p{};
            p.fd = listener;
            p.events = POLLRDNORM;
            // The 50 ms poll lets the loop see stopping; time-outs and poll errors just loop
            // again.
            if (::WSAPoll(&p, 1, 50) <= 0) continue;
            SOCKET s = ::accept(listener, nullptr, nullptr);
            if (s == INVALID_SOCKET) continue;
            std::lock_guard lock(mutex);
            // Counts every accepted socket, even ones whose request never completes.
            ++connections;
            workers.emplace_back([this, s] { serve(s); });
        }
    }
};

MockHttpServer::MockHttpServer(Handler handler, const TlsIdentity* tls) : impl_(std::make_unique<Impl>()) {
    if (tls) throw std::runtime_error("the Windows mock server speaks no TLS");
    Impl& s = *impl_;
    s.handler = std::move(handler);
    s.listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s.listener == INVALID_SOCKET) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof addr;
    // Port 0 lets the system choose; getsockname then yields the chosen port for port() and
    // base_url().
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.listener, 16) != 0 ||
        ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::closesocket(s.listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    s.port = ntohs(addr.sin_port);
    // Captures Impl by reference, which stays put in impl_ until the destructor has run stop.
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

MockHttpServer::~MockHttpServer() { stop(); }

void MockHttpServer::stop() {
    Impl& s = *impl_;
    if (s.stopped) return;
    s.stopped = true;
    s.stopping = true;
    // The acceptor is joined first so no worker can be added after the swap; the workers then end
    // within their next 50 ms poll because stopping is set, and the listener is closed last.
    if (s.acceptor.joinable()) s.acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(s.mutex);
        workers.swap(s.workers);
    }
    for (std::thread& worker : workers) worker.join();
    ::closesocket(s.listener);
}

uint16_t MockHttpServer::port() const { return impl_->port; }

std::string MockHttpServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::string MockHttpServer::base_url() const { return std::string("http://") + address(); }

void MockHttpServer::set_handler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

// Returns a copy taken under the lock, so later requests do not change it.
std::vector<MockRequest> MockHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

size_t MockHttpServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

} // namespace gw::test
