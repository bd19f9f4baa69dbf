#include "app/headless_runner.h"

#include "app/gateway_service.h"
#include "app/gateway_start.h"
#include "app/quit_on_signals.h"
#include "callback/token_notice.h"
#include "common/text_routines.h"
#include "system/log_writer.h"
#include "system/plugin_list.h"
#include "system/qt/qt_blocking_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace gw {
namespace {

// Headless on Qt's event loop: the log goes to standard output through a
// buffered writer, and the plug-in list is read once at start, as the
// window fills its list at creation.
class HeadlessHost : public GatewayHost {
public:
    explicit HeadlessHost(QCoreApplication& app) : app_(app) {}
    // The writer outlives the scope, whose end waits for the workers that
    // still log; a worker that holds a copy of the sink longer writes its
    // line itself.
    ~HeadlessHost() override { out_->close(); }

    void log_file_opened(const Host& host) override { reopen_log_on_hangup(app_, host); }
    void describe(Host& host) override {
        host.blocking_runner = qt_blocking_runner();
        // Buffered: a log line costs the caller no write of its own.
        host.log_utf8 = [out = out_](const std::string& utf8) { out->write(utf8); };
        host.plugin_list = [plugins = plugins_] { return *plugins; };
    }
    // Filled once the program directory is known and before any worker can
    // read it.
    void before_listening(const std::shared_ptr<Core>& core) override {
        core_ = core;
        *plugins_ = scan_plugin_directory(core->plugin_directory());
    }
    std::optional<std::uint16_t> listen(int port, ListenError* error) override {
        service_ = std::make_unique<GatewayService>(core_);
        if (!service_->start(port, error)) return std::nullopt;
        return service_->port();
    }
    CallbackPort* callback_server() override { return service_ ? service_->server() : nullptr; }
    void after_listening() override { ensure_plugin_directory(core_->plugin_directory()); }
    void attach(std::function<void()> first_refresh) override {
        if (log_if_token_empty(*core_)) std::fputs(kEmptyTokenNotice, stderr);
        QTimer::singleShot(0, &app_, std::move(first_refresh));
    }
    // Stops the server and joins its I/O thread.
    void detach() override { service_.reset(); }

private:
    QCoreApplication& app_;
    std::shared_ptr<LogWriter> out_ = std::make_shared<LogWriter>(stdout);
    std::shared_ptr<std::vector<std::string>> plugins_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<const Core> core_;
    std::unique_ptr<GatewayService> service_;
};

} // namespace

int run_headless(const Options& options, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quit_on_signals(app);
    // Outlives the gateway: its writer takes the last lines.
    HeadlessHost host(app);
    auto gateway = start_gateway(options, host);
    if (!gateway) return 1;
    return app.exec();
}

} // namespace gw
