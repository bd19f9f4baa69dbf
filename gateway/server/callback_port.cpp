#include "server/callback_port.h"

#include "system/file_handles.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    Clock::time_point deadline;  // the whole exchange ends by then
    std::string buffer;          // the request so far
    std::size_t resume_at = 0;   // where framing goes on searching
    bool delivered = false;      // its one request has been handed over
    bool peer_done = false;      // the peer has half-closed: nothing more to read
    std::string out;             // response bytes the socket has not taken yet
    bool closing = false;        // disconnect asked: close once `out` is written
};

bool is_handle_limit(const std::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system;
}

bool would_block(const std::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

} // namespace

class CallbackPort::Impl {
public:
    // What the links share with the port: once the port is gone, a link
    // finds no I/O context and does nothing.
    struct LinkState {
        std::mutex mutex;
        asio::io_context* io = nullptr;
        Impl* port = nullptr;
    };

    class Link : public ClientLink {
    public:
        explicit Link(std::shared_ptr<LinkState> state) : state_(std::move(state)) {}

        void send(ClientId client, std::string bytes) override {
            std::lock_guard lock(state_->mutex);
            if (!state_->io) return;
            Impl* port = state_->port;
            if (state_->io->get_executor().running_in_this_thread()) {
                port->send_now(client, bytes);
                return;
            }
            // Posts from one thread run in the order they were made, so a
            // send followed by a disconnect keeps its order.
            asio::post(*state_->io, [port, client, b = std::move(bytes)] { port->send_now(client, b); });
        }

        void disconnect(ClientId client) override {
            std::lock_guard lock(state_->mutex);
            if (!state_->io) return;
            Impl* port = state_->port;
            if (state_->io->get_executor().running_in_this_thread()) {
                port->disconnect_now(client);
                return;
            }
            asio::post(*state_->io, [port, client] { port->disconnect_now(client); });
        }

    private:
        std::shared_ptr<LinkState> state_;
    };

    Impl() : acceptor_(io_), sweep_timer_(io_), accept_timer_(io_), state_(std::make_shared<LinkState>()) {
        state_->io = &io_;
        state_->port = this;
        link_ = std::make_shared<Link>(state_);
    }

    ~Impl() {
        {
            std::lock_guard lock(state_->mutex);
            state_->io = nullptr;
            state_->port = nullptr;
        }
        io_.stop();
        if (thread_.joinable()) thread_.join();
        // The I/O thread is gone: what is left is closed here.
        connections_.clear();
        std::error_code ignored;
        acceptor_.close(ignored);
    }

    bool listen(const std::string& address, std::uint16_t port, ListenError* error) {
        std::error_code ec;
        if (address.empty()) {
            // Every address: IPv6 with IPv4 mapped, or IPv4 alone.
            if (!open_acceptor(tcp::endpoint(tcp::v6(), port), true, ec))
                open_acceptor(tcp::endpoint(tcp::v4(), port), false, ec);
        } else {
            auto ip = asio::ip::make_address(address, ec);
            if (!ec) open_acceptor(tcp::endpoint(ip, port), false, ec);
        }
        if (ec) {
            if (error) {
                if (ec == asio::error::access_denied) error->kind = ListenFailure::needs_privilege;
                else if (ec == asio::error::address_in_use) error->kind = ListenFailure::in_use;
                else error->kind = ListenFailure::other;
                error->detail = ec.message();
            }
            return false;
        }
        port_ = acceptor_.local_endpoint(ec).port();
        // The cap leaves the reserved handles free; a lower limit than that
        // still leaves half of it to connections.
        const std::size_t handles = file_handle_limit();
        const std::size_t for_connections =
            handles > 2 * limits_.reserved_handles ? handles - limits_.reserved_handles : std::max<std::size_t>(handles / 2, 1);
        cap_ = std::max<std::size_t>(std::min(limits_.max_connections, for_connections), 1);
        start_accept();
        start_sweeping();
        thread_ = std::thread([this] { run(); });
        return true;
    }

    Limits limits_;
    DataArrived handler_;
    std::uint16_t port_ = 0;
    std::atomic<std::size_t> open_{0};
    std::atomic<std::uint64_t> evicted_{0};
    std::shared_ptr<Link> link_;

private:
    bool open_acceptor(const tcp::endpoint& endpoint, bool dual_stack, std::error_code& ec) {
        std::error_code ignored;
        acceptor_.close(ignored);
        ec.clear();
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec && dual_stack) acceptor_.set_option(asio::ip::v6_only(false), ec);
        if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        // The handle-limit path accepts synchronously; it must never block.
        if (!ec) acceptor_.non_blocking(true, ec);
        if (ec) acceptor_.close(ignored);
        return !ec;
    }

    void run() {
        auto work = asio::make_work_guard(io_);
        for (;;) {
            try {
                io_.run();
                return;
            } catch (...) {
                // Nothing may end the I/O thread but the port's end.
            }
        }
    }

    // --- accepting --------------------------------------------------------

    void start_accept() {
        acceptor_.async_accept([this](const std::error_code& ec, tcp::socket socket) {
            on_accept(ec, std::move(socket));
        });
    }

    void on_accept(const std::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (!ec) {
            admit(std::move(socket));
            start_accept();
            return;
        }
        if (is_handle_limit(ec) && spare_.release()) {
            // The spare handle makes room for one accept; the oldest waiting
            // connection then gives its handle back for a new spare.
            tcp::socket newcomer(io_);
            std::error_code accept_error;
            acceptor_.accept(newcomer, accept_error);
            if (!accept_error) {
                if (evict_one()) admit(std::move(newcomer));
                else newcomer.close(accept_error);
            }
            spare_.take();
            if (would_block(accept_error)) {
                // Nobody was waiting: at the limit an accept fails even so,
                // so wait for the next peer before trying again.
                acceptor_.async_wait(tcp::acceptor::wait_read, [this](const std::error_code& wait_error) {
                    if (!wait_error) start_accept();
                });
                return;
            }
            start_accept();
            return;
        }
        // Anything else (no memory, no buffers, no spare handle) may last:
        // try again after a pause rather than spin on it.
        accept_timer_.expires_after(limits_.accept_backoff);
        accept_timer_.async_wait([this](const std::error_code& wait_error) {
            if (!wait_error) start_accept();
        });
    }

    void admit(tcp::socket socket) {
        std::error_code ec;
        socket.non_blocking(true, ec);
        if (ec) return;
        if (connections_.size() >= cap_ && !evict_one()) return;  // the newcomer's socket closes here
        const ClientId id = next_id_++;
        auto connection = std::make_unique<Connection>(std::move(socket));
        connection->deadline = Clock::now() + limits_.response_timeout;
        Connection& c = *connection;
        connections_.emplace(id, std::move(connection));
        undelivered_.insert(id);
        open_.store(connections_.size(), std::memory_order_relaxed);
        // The request often arrives with the connection: read it at once.
        read_from(id, c);
    }

    // Closes the oldest connection that has not delivered a request; when
    // every one has, the oldest of all (one whose answer is furthest
    // overdue). False when there is none.
    bool evict_one() {
        ClientId victim;
        if (!undelivered_.empty()) victim = *undelivered_.begin();
        else if (!connections_.empty()) victim = connections_.begin()->first;
        else return false;
        drop(victim);
        evicted_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // --- reading ----------------------------------------------------------

    void wait_for_input(ClientId id, Connection& c) {
        c.socket.async_wait(tcp::socket::wait_read, [this, id](const std::error_code& ec) {
            if (ec) return;  // closed meanwhile
            auto it = connections_.find(id);
            if (it != connections_.end()) read_from(id, *it->second);
        });
    }

    // Reads what is there. A short read has emptied the socket, so the next
    // bytes to arrive wake the wait again.
    void read_from(ClientId id, Connection& c) {
        for (;;) {
            std::error_code ec;
            const std::size_t n = c.socket.read_some(asio::buffer(scratch_), ec);
            if (would_block(ec)) break;
            if (ec == asio::error::eof) {
                // Half-closed: the request it sent still gets its answer
                // until the deadline; one that cannot be whole now never will.
                if (!c.delivered) drop(id);
                else c.peer_done = true;
                return;
            }
            if (ec) {
                drop(id);
                return;
            }
            if (c.delivered) {
                // One request a connection; the rest is read and dropped.
                if (n < scratch_.size()) break;
                continue;
            }
            c.buffer.append(scratch_.data(), n);
            buffered_ += n;
            const Framing framing = frame_http_request(c.buffer, limits_.framing, c.resume_at);
            c.resume_at = framing.resume_at;
            if (framing.state == Framing::State::too_large ||
                (framing.state == Framing::State::incomplete && buffered_ > limits_.max_buffered)) {
                drop(id);
                return;
            }
            if (framing.state == Framing::State::complete) {
                deliver(id, c, framing.length);
                // The handler may have answered and closed it.
                auto it = connections_.find(id);
                if (it == connections_.end() || it->second->closing) return;
                wait_for_input(id, *it->second);
                return;
            }
            if (n < scratch_.size()) break;
        }
        wait_for_input(id, c);
    }

    void deliver(ClientId id, Connection& c, std::size_t length) {
        std::string request = std::move(c.buffer);
        buffered_ -= request.size();
        c.buffer = std::string();
        c.delivered = true;
        undelivered_.erase(id);
        request.resize(length);
        try {
            if (handler_) handler_(id, request);
        } catch (...) {
            // Nothing may escape into the I/O loop; the deadline closes the
            // connection if the handler left it open.
        }
    }

    // --- writing and closing ----------------------------------------------

public:
    void send_now(ClientId id, const std::string& bytes) {
        auto it = connections_.find(id);
        if (it == connections_.end() || it->second->closing) return;
        Connection& c = *it->second;
        if (!c.out.empty()) {
            c.out += bytes;
            return;
        }
        c.out = bytes;
        write_out(id, c);
    }

    void disconnect_now(ClientId id) {
        auto it = connections_.find(id);
        if (it == connections_.end() || it->second->closing) return;
        Connection& c = *it->second;
        if (c.out.empty()) {
            drop(id);
            return;
        }
        // Closes once the rest is written, or at the deadline.
        c.closing = true;
        undelivered_.erase(id);
    }

private:
    void write_out(ClientId id, Connection& c) {
        std::size_t written = 0;
        while (written < c.out.size()) {
            std::error_code ec;
            const std::size_t n = c.socket.write_some(asio::buffer(c.out.data() + written, c.out.size() - written), ec);
            if (would_block(ec)) break;
            if (ec) {
                drop(id);  // the peer is gone: a send to it does nothing
                return;
            }
            written += n;
        }
        c.out.erase(0, written);
        if (c.out.empty()) {
            c.out = std::string();
            if (c.closing) drop(id);
            return;
        }
        c.socket.async_wait(tcp::socket::wait_write, [this, id](const std::error_code& ec) {
            if (ec) return;
            auto found = connections_.find(id);
            if (found != connections_.end()) write_out(id, *found->second);
        });
    }

    void drop(ClientId id) {
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        buffered_ -= it->second->buffer.size();
        undelivered_.erase(id);
        // Closing the socket ends its pending waits; their handlers find
        // the id gone.
        connections_.erase(it);
        open_.store(connections_.size(), std::memory_order_relaxed);
    }

    // --- deadlines --------------------------------------------------------

    // One timer for every deadline: a timer per connection costs more than
    // the request itself. Deadlines follow the order of the ids.
    void start_sweeping() {
        const auto period = std::clamp(limits_.response_timeout / 4, std::chrono::milliseconds(10),
                                       std::chrono::milliseconds(1000));
        sweep_timer_.expires_after(period);
        sweep_timer_.async_wait([this](const std::error_code& ec) {
            if (ec) return;
            sweep();
            start_sweeping();
        });
    }

    void sweep() {
        const auto now = Clock::now();
        while (!connections_.empty() && connections_.begin()->second->deadline <= now) drop(connections_.begin()->first);
    }

    asio::io_context io_{1};
    tcp::acceptor acceptor_;
    asio::steady_timer sweep_timer_;
    asio::steady_timer accept_timer_;
    SpareHandle spare_;
    std::shared_ptr<LinkState> state_;
    std::thread thread_;

    std::map<ClientId, std::unique_ptr<Connection>> connections_;  // in order of arrival
    std::set<ClientId> undelivered_;                               // in order of arrival
    std::size_t cap_ = 1;
    ClientId next_id_ = 1;
    std::size_t buffered_ = 0;  // sum of the connections' buffers
    std::array<char, 64 * 1024> scratch_{};
};

CallbackPort::CallbackPort() : impl_(std::make_unique<Impl>()) {}

CallbackPort::~CallbackPort() = default;

void CallbackPort::set_limits(const Limits& limits) { impl_->limits_ = limits; }

void CallbackPort::on_data_arrived(DataArrived handler) { impl_->handler_ = std::move(handler); }

bool CallbackPort::listen(const std::string& address, std::uint16_t port, ListenError* error) {
    return impl_->listen(address, port, error);
}

std::uint16_t CallbackPort::port() const { return impl_->port_; }

std::shared_ptr<ClientLink> CallbackPort::link() const { return impl_->link_; }

std::size_t CallbackPort::open_connections() const { return impl_->open_.load(std::memory_order_relaxed); }

std::uint64_t CallbackPort::evicted_connections() const { return impl_->evicted_.load(std::memory_order_relaxed); }

} // namespace gw
