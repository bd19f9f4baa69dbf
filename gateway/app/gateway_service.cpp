#include "app/gateway_service.h"

#include "app/gateway_start.h"
#include "callback/callback_handler.h"
#include "platform/access_token.h"
#include "server/callback_port.h"

#include <QTimer>

namespace gw {

GatewayService::GatewayService(std::shared_ptr<const Core> core, QObject* parent)
    : QObject(parent), server_(std::make_unique<CallbackPort>()), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("服务器1"));
    timer_->setObjectName(QStringLiteral("时钟1"));
    timer_->setInterval(std::chrono::milliseconds(kTokenRefreshPeriod));
    auto link = server_->link();
    server_->on_data_arrived([core, link](ClientId client, const std::string& bytes) {
        handle_callback(*core, link, client, bytes);
    });
    connect(timer_, &QTimer::timeout, this, [core] { refresh_access_token(*core, timer_wording()); });
}

GatewayService::~GatewayService() = default;

bool GatewayService::start(int port, ListenError* error) {
    if (!server_->listen(std::string(), static_cast<quint16>(port), error)) return false;
    timer_->start();
    return true;
}

quint16 GatewayService::port() const { return server_->port(); }

} // namespace gw
