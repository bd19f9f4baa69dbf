#pragma once
// server/: the callback TCP server (Asio, seen by this folder alone), the
// pure request framing it calls, and the client link the handler answers on.
//
// The callback TCP server. It runs its own I/O thread, delivers one
// data-arrival event per complete HTTP request on that thread, and closes
// connections that grow too large or get no response in time. A connection
// carries one request, as the platform sends them: what follows it is read
// and dropped. `link()` hands out the send/disconnect side, usable from any
// thread and safe to keep after the server is gone.
//
// The platform must always get in: when the connection cap or the process's
// file-handle limit is reached, the oldest connection that has not yet
// delivered a request is closed to make room for the newcomer.
#include "server/client_link.h"
#include "server/http_framing.h"
#include "server/listen_failure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gw {

class CallbackPort {
public:
    using DataArrived = std::function<void(ClientId client, const std::string& bytes)>;

    struct Limits {
        FramingLimits framing;
        std::chrono::milliseconds response_timeout{30000};
        std::size_t max_connections = 16384;
        // Handles kept free for what a request needs besides its socket
        // (the settings file, the log, a plug-in); the cap never lets
        // connections take them.
        std::size_t reserved_handles = 32;
        // What all connections together may hold of requests not yet whole.
        std::size_t max_buffered = 64 * 1024 * 1024;
        // The pause after an accept fails for a reason other than the
        // handle limit, so that a lasting failure never spins.
        std::chrono::milliseconds accept_backoff{50};
    };

    CallbackPort();
    // Closes every connection and joins the I/O thread.
    ~CallbackPort();
    CallbackPort(const CallbackPort&) = delete;
    CallbackPort& operator=(const CallbackPort&) = delete;

    // Both before `listen`.
    void set_limits(const Limits& limits);
    void on_data_arrived(DataArrived handler);

    // Listens on `address` ("" for every address, IPv6 and IPv4) at `port`
    // (0: any free port) and starts the I/O thread. False, with the reason
    // in `error`, when the port cannot be had.
    bool listen(const std::string& address, std::uint16_t port, ListenError* error = nullptr);
    std::uint16_t port() const;

    std::shared_ptr<ClientLink> link() const;

    // After `listen`: runs `task` on the I/O thread every `period` until the
    // port ends, so that what it does (a watchdog's ping) shows the thread
    // still turns.
    void repeat(std::chrono::milliseconds period, std::function<void()> task);

    // Counts kept by the I/O thread, readable from any thread.
    std::size_t open_connections() const;
    std::uint64_t evicted_connections() const;
    // Bytes held of requests not yet whole, all connections together.
    std::size_t buffered_bytes() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace gw
