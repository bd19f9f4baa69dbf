/*
 * Opens the callback server in start and refreshes the token from a timer. The timer's interval is
 * set at construction, but it starts only once the port is open.
 */
#include "app/gateway_service.h"

#include "app/gateway_start.h"
#include "callback/open_callback_port.h"
#include "platform/access_token.h"
#include "server/callback_port.h"

#include <QTimer>

namespace gw {

GatewayService::GatewayService(std::shared_ptr<const Core> core, QObject* parent)
    : QObject(parent), core_(std::move(core)), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("服务器1"));
    timer_->setObjectName(QStringLiteral("时钟1"));
    timer_->setInterval(std::chrono::milliseconds(kTokenRefreshPeriod));
    // The task holds its own reference to the core rather than to this object.
    connect(timer_, &QTimer::timeout, this, [core = core_] { refresh_access_token(*core, timer_wording()); });
}

GatewayService::~GatewayService() = default;

bool GatewayService::start(int port, ListenError* error) {
    server_ = open_callback_port(core_, port, error);
    if (!server_) return false;
    timer_->start();
    return true;
}

quint16 GatewayService::port() const { return server_ ? server_->port() : 0; }

} // namespace gw
