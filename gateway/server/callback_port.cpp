/*
 * Accepts TCP clients, reads each until a whole request is buffered, hands it to the handler and
 * writes the answer back, all on one I/O thread that alone touches the acceptor, the sockets and
 * the ConnectionTable. Other threads reach that thread only through the Link, which posts work
 * into the io_context under the LinkState mutex, or runs it inline when already on the I/O thread.
 * The table decides admission, framing, output and closing; this code does the socket I/O its
 * answers call for. Limits and handler must be set before listen, which builds the table from
 * limits_ and starts the thread that calls handler_.
 */
#include "server/callback_port.h"

#include "server/connection_table.h"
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
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;

// Covers both the process's own handle limit and the system-wide one; on either, on_accept falls
// back to the spare handle instead of just pausing.
bool is_handle_limit(const std::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system;
}

// Both names are checked because they may be distinct codes; either means a non-blocking socket
// has nothing more to give or take, not a failure.
bool would_block(const std::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

} // namespace

class CallbackPort::Impl {
public:
    // What the links share with the port: once the port is gone, a link
    // finds no I/O context and does nothing.
    struct LinkState {
        // Held across each post, so the destructor cannot clear `io` halfway through one; once
        // cleared, no post can reach a stopped context.
        std::mutex mutex;
        asio::io_context* io = nullptr;
        Impl* port = nullptr;
    };

    class Link : public ClientLink {
    public:
        explicit Link(std::shared_ptr<LinkState> state) : state_(std::move(state)) {}

        // On the I/O thread the bytes are queued before send returns, so a following call from the
        // handler sees them already queued.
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

        void send_and_close(ClientId client, std::string bytes) override {
            std::lock_guard lock(state_->mutex);
            if (!state_->io) return;
            Impl* port = state_->port;
            // Queuing the answer and the close in one function means no other posted work can come
            // between them; disconnect_now then leaves the close to the table, which may wait for
            // the write to finish.
            auto both = [port, client, b = std::move(bytes)] {
                port->send_now(client, b);
                port->disconnect_now(client);
            };
            if (state_->io->get_executor().running_in_this_thread()) {
                both();
                return;
            }
            // One hand-over to the I/O thread for the answer and the close.
            asio::post(*state_->io, std::move(both));
        }

    private:
        std::shared_ptr<LinkState> state_;
    };

    // io_ is declared first, so it is built before the acceptor and timers that bind to it and
    // destroyed after them.
    Impl() : acceptor_(io_), sweep_timer_(io_), accept_timer_(io_), state_(std::make_shared<LinkState>()) {
        state_->io = &io_;
        state_->port = this;
        link_ = std::make_shared<Link>(state_);
    }

    // Order matters: the LinkState is cleared first so held links stop posting, then the thread is
    // joined, and only then are sockets and acceptor closed, with no handler left running against
    // them.
    ~Impl() {
        {
            std::lock_guard lock(state_->mutex);
            state_->io = nullptr;
            state_->port = nullptr;
        }
        io_.stop();
        if (thread_.joinable()) thread_.join();
        // The I/O thread is gone: what is left is closed here.
        sockets_.clear();
        std::error_code ignored;
        acceptor_.close(ignored);
    }

    // With an empty address, IPv6 dual-stack is tried first; if that fails, IPv4 alone is tried
    // and its error is the one reported.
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
        // Read back from the socket, so a requested port 0 yields the port the system chose.
        port_ = acceptor_.local_endpoint(ec).port();
        ConnectionTable::Limits table_limits;
        // connection_cap computes the cap from max_connections, the process's handle limit and the
        // handles kept in reserve.
        table_limits.cap = connection_cap(limits_.max_connections, file_handle_limit(), limits_.reserved_handles);
        table_limits.lifetime = limits_.response_timeout;
        table_limits.framing = limits_.framing;
        table_limits.max_buffered = limits_.max_buffered;
        table_ = ConnectionTable(table_limits);
        start_accept();
        start_sweeping();
        // Started last: the accept and sweep operations queued above wait in io_ until this thread
        // runs it.
        thread_ = std::thread([this] { run(); });
        return true;
    }

    // Posted so that timers_ is only ever touched on the I/O thread; each task gets its own timer,
    // held in timers_ until the port ends.
    void repeat(std::chrono::milliseconds period, std::function<void()> task) {
        asio::post(io_, [this, period, task = std::move(task)]() mutable {
            timers_.push_back(std::make_unique<asio::steady_timer>(io_));
            run_every(*timers_.back(), period, std::make_shared<std::function<void()>>(std::move(task)));
        });
    }

    Limits limits_;
    DataArrived handler_;
    std::uint16_t port_ = 0;
    // Written only by the I/O thread and read relaxed elsewhere: recent counts, with no ordering
    // against other state.
    std::atomic<std::size_t> open_{0};
    std::atomic<std::uint64_t> evicted_{0};
    std::atomic<std::size_t> buffered_{0};
    std::shared_ptr<Link> link_;

private:
    // Closes any earlier attempt first, so the IPv4 fallback reuses the same acceptor; on failure
    // it leaves the acceptor closed with `ec` set.
    bool open_acceptor(const tcp::endpoint& endpoint, bool dual_stack, std::error_code& ec) {
        std::error_code ignored;
        acceptor_.close(ignored);
        ec.clear();
        acceptor_.open(endpoint.protocol(), ec);
        // Lets IPv4 clients arrive on the IPv6 socket as mapped addresses.
        if (!ec && dual_stack) acceptor_.set_option(asio::ip::v6_only(false), ec);
        if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        // The handle-limit path accepts synchronously; it must never block.
        if (!ec) acceptor_.non_blocking(true, ec);
        if (ec) acceptor_.close(ignored);
        return !ec;
    }

    // The work guard keeps run from returning while idle; after a handler throws the loop runs io_
    // again, and it returns only once io_.stop is called.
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
        // operation_aborted comes when the acceptor is closed in the destructor; no new accept is
        // armed then.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        AcceptOutcome outcome = AcceptOutcome::failed;
        if (!ec) {
            admit(std::move(socket));
            outcome = AcceptOutcome::accepted;
        } else if (is_handle_limit(ec) && spare_.release()) {
            // The spare handle makes room for one accept; the connection
            // that makes room then gives its handle back for a new spare.
            tcp::socket newcomer(io_);
            std::error_code accept_error;
            // On a non-blocking acceptor this returns would_block at once when no client is
            // queued.
            acceptor_.accept(newcomer, accept_error);
            if (!accept_error) {
                // The newcomer is admitted only when the table names a connection to evict;
                // otherwise it is closed at once.
                if (const auto victim = table_.eviction_victim()) {
                    evict(*victim);
                    admit(std::move(newcomer));
                } else {
                    newcomer.close(accept_error);
                }
            }
            spare_.take();
            // Any result other than would_block, a failed accept included, counts as room made.
            outcome = would_block(accept_error) ? AcceptOutcome::nobody_waiting : AcceptOutcome::room_made;
        }
        // next_accept maps the outcome to the next step: accept again at once, wait until a client
        // is queued, or pause for accept_backoff.
        switch (next_accept(outcome)) {
        case NextAccept::at_once:
            start_accept();
            return;
        case NextAccept::when_readable:
            acceptor_.async_wait(tcp::acceptor::wait_read, [this](const std::error_code& wait_error) {
                if (!wait_error) start_accept();
            });
            return;
        case NextAccept::after_pause:
            accept_timer_.expires_after(limits_.accept_backoff);
            accept_timer_.async_wait([this](const std::error_code& wait_error) {
                if (!wait_error) start_accept();
            });
            return;
        }
    }

    void admit(tcp::socket socket) {
        std::error_code ec;
        // Needed because read_from and write_out loop on read_some/write_some until would_block;
        // on failure the socket closes when it goes out of scope.
        socket.non_blocking(true, ec);
        if (ec) return;
        const auto admission = table_.admission();
        // The eviction happens even when the newcomer is then turned away.
        if (admission.evict) evict(*admission.evict);
        if (!admission.enter) return;  // the newcomer's socket closes here
        const ClientId id = table_.add(Clock::now());
        // References into an unordered_map survive rehashing, so `s` stays valid as other sockets
        // are added.
        tcp::socket& s = sockets_.emplace(id, std::move(socket)).first->second;
        open_.store(table_.size(), std::memory_order_relaxed);
        // The request often arrives with the connection: read it at once.
        read_from(id, s);
    }

    void evict(ClientId victim) {
        drop(victim);
        evicted_.fetch_add(1, std::memory_order_relaxed);
    }

    // --- reading ----------------------------------------------------------

    void wait_for_input(ClientId id, tcp::socket& s) {
        // Waiting for readability rather than reading keeps no buffer per connection; the read
        // itself uses the shared scratch_.
        s.async_wait(tcp::socket::wait_read, [this, id](const std::error_code& ec) {
            if (ec) return;  // closed meanwhile
            auto it = sockets_.find(id);
            if (it != sockets_.end()) read_from(id, it->second);
        });
    }

    // Reads what is there. A short read has emptied the socket, so the next
    // bytes to arrive wake the wait again.
    void read_from(ClientId id, tcp::socket& s) {
        // A full 64 KiB read means more may be waiting, so it reads again: with 100 KiB pending,
        // 65536 bytes are read, then 36864, which is short and ends the loop.
        for (;;) {
            std::error_code ec;
            const std::size_t n = s.read_some(asio::buffer(scratch_), ec);
            if (would_block(ec)) break;
            if (ec == asio::error::eof) {
                // Half-closed: the request it sent still gets its answer
                // until the deadline.
                if (table_.close_at_peer_end(id)) drop(id);
                return;
            }
            if (ec) {
                drop(id);
                return;
            }
            // The view points into scratch_, which the next read_some overwrites.
            ConnectionTable::Arrival arrival = table_.received(id, std::string_view(scratch_.data(), n));
            buffered_.store(table_.buffered(), std::memory_order_relaxed);
            if (arrival.step == ConnectionTable::Arrival::Step::close) {
                drop(id);
                return;
            }
            if (arrival.step == ConnectionTable::Arrival::Step::deliver) {
                deliver(id, arrival.request);
                // The handler may have answered and closed it.
                auto it = sockets_.find(id);
                // No new wait unless the table still reads this connection.
                if (it != sockets_.end() && table_.reading(id)) wait_for_input(id, it->second);
                return;
            }
            if (n < scratch_.size()) break;
        }
        wait_for_input(id, s);
    }

    // The handler runs on the I/O thread, so while it runs no other connection is served.
    void deliver(ClientId id, const std::string& request) {
        try {
            if (handler_) handler_(id, request);
        } catch (...) {
            // Nothing may escape into the I/O loop; the deadline closes the
            // connection if the handler left it open.
        }
    }

    // --- writing and closing ----------------------------------------------

public:
    // write_out starts only when the table says so, which keeps a connection to one write loop at
    // a time.
    void send_now(ClientId id, const std::string& bytes) {
        if (table_.queue_output(id, bytes) == ConnectionTable::Queued::start_writing) write_out(id);
    }

    void disconnect_now(ClientId id) {
        // Otherwise it closes once the rest is written, or at the deadline.
        if (table_.disconnect(id) == ConnectionTable::Disconnect::close_now) drop(id);
    }

private:
    // Writes until the socket would block, then reports the count; with 10000 bytes queued and
    // 8192 taken, wrote(id, 8192) gives `more` and the rest waits for writability, after which the
    // output is fetched afresh from the table.
    void write_out(ClientId id) {
        auto it = sockets_.find(id);
        if (it == sockets_.end()) return;
        tcp::socket& s = it->second;
        const std::string_view out = table_.output(id);
        std::size_t written = 0;
        while (written < out.size()) {
            std::error_code ec;
            const std::size_t n = s.write_some(asio::buffer(out.data() + written, out.size() - written), ec);
            if (would_block(ec)) break;
            if (ec) {
                drop(id);  // the peer is gone: a send to it does nothing
                return;
            }
            written += n;
        }
        switch (table_.wrote(id, written)) {
        case ConnectionTable::Written::all: return;
        case ConnectionTable::Written::all_then_close: drop(id); return;
        case ConnectionTable::Written::more: break;
        }
        s.async_wait(tcp::socket::wait_write, [this, id](const std::error_code& ec) {
            if (!ec) write_out(id);
        });
    }

    // The table entry goes first; the erase then closes the socket, and its pending waits return
    // with an error code.
    void drop(ClientId id) {
        table_.remove(id);
        // Closing the socket ends its pending waits; their handlers find
        // the id gone.
        sockets_.erase(id);
        open_.store(table_.size(), std::memory_order_relaxed);
        buffered_.store(table_.buffered(), std::memory_order_relaxed);
    }

    // `timer` is held by timers_ for the port's life, so the captured reference outlives every
    // wait; the task is re-armed even after it throws.
    void run_every(asio::steady_timer& timer, std::chrono::milliseconds period,
                   std::shared_ptr<std::function<void()>> task) {
        timer.expires_after(period);
        timer.async_wait([this, &timer, period, task](const std::error_code& ec) {
            if (ec) return;
            try {
                (*task)();
            } catch (...) {
                // Nothing may escape into the I/O loop.
            }
            run_every(timer, period, task);
        });
    }

    // --- deadlines --------------------------------------------------------

    // One timer for every deadline: a timer per connection costs more than
    // the request itself.
    void start_sweeping() {
        // A quarter of the response timeout, kept between 10 ms and 1 s: the default 30000 ms
        // gives 7500, clamped to 1000 ms, so a connection may outlive its deadline by up to one
        // period.
        const auto period = std::clamp(limits_.response_timeout / 4, std::chrono::milliseconds(10),
                                       std::chrono::milliseconds(1000));
        sweep_timer_.expires_after(period);
        sweep_timer_.async_wait([this](const std::error_code& ec) {
            if (ec) return;
            for (ClientId id : table_.expired(Clock::now())) drop(id);
            start_sweeping();
        });
    }

    // The concurrency hint 1 matches the single thread that runs it.
    asio::io_context io_{1};
    tcp::acceptor acceptor_;
    asio::steady_timer sweep_timer_;
    asio::steady_timer accept_timer_;
    std::vector<std::unique_ptr<asio::steady_timer>> timers_;  // of `repeat`
    SpareHandle spare_;
    std::shared_ptr<LinkState> state_;
    std::thread thread_;

    ConnectionTable table_;
    std::unordered_map<ClientId, tcp::socket> sockets_;
    // One buffer serves every read, since all reads run on the one I/O thread.
    std::array<char, 64 * 1024> scratch_{};
};

CallbackPort::CallbackPort() : impl_(std::make_unique<Impl>()) {}

CallbackPort::~CallbackPort() = default;

// Written without a lock, so only before listen starts the thread that reads it.
void CallbackPort::set_limits(const Limits& limits) { impl_->limits_ = limits; }

void CallbackPort::on_data_arrived(DataArrived handler) { impl_->handler_ = std::move(handler); }

bool CallbackPort::listen(const std::string& address, std::uint16_t port, ListenError* error) {
    return impl_->listen(address, port, error);
}

std::uint16_t CallbackPort::port() const { return impl_->port_; }

// Holders share the LinkState, so a kept link outlives the port and its calls then do nothing.
std::shared_ptr<ClientLink> CallbackPort::link() const { return impl_->link_; }

void CallbackPort::repeat(std::chrono::milliseconds period, std::function<void()> task) {
    impl_->repeat(period, std::move(task));
}

std::size_t CallbackPort::open_connections() const { return impl_->open_.load(std::memory_order_relaxed); }

std::uint64_t CallbackPort::evicted_connections() const { return impl_->evicted_.load(std::memory_order_relaxed); }

std::size_t CallbackPort::buffered_bytes() const { return impl_->buffered_.load(std::memory_order_relaxed); }

} // namespace gw
