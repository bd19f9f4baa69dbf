#pragma once
// What the window and the headless runner share: the callback server
// 服务器1 wired to the handler, and the timer 时钟1 that refreshes the
// access token every ten minutes. The window runner makes it a child of
// the main window. The server runs on its own I/O thread; the handler runs
// there too.
#include "server/listen_failure.h"

#include <QObject>

#include <memory>

class QTimer;

namespace gw {

class CallbackPort;
struct Core;

class GatewayService : public QObject {
    Q_OBJECT
public:
    // Serves `core`, which it keeps while it lives.
    explicit GatewayService(std::shared_ptr<const Core> core, QObject* parent = nullptr);
    // Stops the server and joins its thread.
    ~GatewayService() override;

    // Listens on every address at `port` (0: any free port) and starts the
    // timer. When the port cannot be had nothing is started and the reason
    // is in `error`.
    bool start(int port, ListenError* error);
    quint16 port() const;

    // Null until `start` has opened the port.
    CallbackPort* server() const { return server_.get(); }
    QTimer* timer() const { return timer_; }

private:
    std::shared_ptr<const Core> core_;
    std::unique_ptr<CallbackPort> server_;
    QTimer* timer_;
};

} // namespace gw
