#pragma once
// The --admin listener: the callback server's machinery on an address of
// its own (loopback unless told otherwise), with its own I/O thread, small
// bounds, and one answer per connection.
#include "admin/admin_requests.h"
#include "server/listen_failure.h"

#include <functional>
#include <memory>
#include <string>

namespace gw {

class CallbackPort;

class AdminListener {
public:
    // Builds the whole response to a request for `page`; runs on the
    // listener's thread.
    using Answer = std::function<std::string(AdminPage page)>;
    explicit AdminListener(Answer answer);
    // Closes every connection and joins the thread.
    ~AdminListener();
    AdminListener(const AdminListener&) = delete;
    AdminListener& operator=(const AdminListener&) = delete;

    bool listen(const AdminAddress& address, ListenError* error);
    std::uint16_t port() const;

private:
    std::unique_ptr<CallbackPort> server_;
};

} // namespace gw
