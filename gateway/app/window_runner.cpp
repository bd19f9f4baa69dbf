#include "app/window_runner.h"

#include "app/gateway_service.h"
#include "app/gateway_start.h"
#include "app/quit_on_signals.h"
#include "mainwindow/main_window.h"
#include "mainwindow/window_hooks.h"
#include "menu/menu_data.h"
#include "system/qt/qt_blocking_runner.h"

#include <QApplication>
#include <QFont>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace gw {
namespace {

// The places and sizes of the controls are pixels laid out for a 12-pixel
// font (9 points on a 96-dpi screen), so the font size is fixed in pixels.
// The Chinese fonts come first so that captions never fall back to boxes
// on a machine whose default font has no Chinese glyphs.
void use_program_font(QApplication& app) {
    QFont font = app.font();
    const QString fallback = font.family();
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), fallback});
    font.setPixelSize(12);
    app.setFont(font);
}

} // namespace

void describe_window_host(Host& host, const std::shared_ptr<WindowHooks>& hooks) {
    host.blocking_runner = qt_blocking_runner();
    host.log = [hooks](const std::string& local_text) { hooks->append_log(local_text); };
    host.plugin_list = [hooks] { return hooks->plugin_names(); };
}

namespace {

// The main window as the gateway's host: the log and the plug-in list are
// the window's, the server 服务器1 and the timer 时钟1 live inside it.
class WindowHost : public GatewayHost {
public:
    explicit WindowHost(QApplication& app) : app_(app) {}

    LogSink window_log() override {
        return [hooks = hooks_](const std::string& entry) { hooks->append_log(entry); };
    }
    void log_file_opened(const Host& host) override { reopen_log_on_hangup(app_, host); }
    void describe(Host& host) override { describe_window_host(host, hooks_); }
    void before_listening(const std::shared_ptr<Core>& core) override {
        // Lives from before the main window until after it has gone.
        menu_data_ = std::make_unique<MenuDataScope>();
        window_ = std::make_unique<MainWindow>(core, hooks_);
        service_ = new GatewayService(core, window_.get());
    }
    std::optional<std::uint16_t> listen(int port, ListenError* error) override {
        // Before the window shows: a gateway that cannot be reached is not
        // started at all.
        if (!service_->start(port, error)) return std::nullopt;
        return service_->port();
    }
    CallbackPort* callback_server() override { return service_ ? service_->server() : nullptr; }
    // The window's own first steps make the plug-in directory, tell of an
    // empty Token and refresh the token; inside the event loop, so that
    // closing the window during the first refresh ends the program.
    void attach(std::function<void()>) override {
        window_->show();
        QTimer::singleShot(0, window_.get(), [window = window_.get()] { window->on_main_window_created(); });
    }
    // As the window ends, workers still running finish without it.
    void detach() override {
        window_.reset();
        menu_data_.reset();
    }

private:
    QApplication& app_;
    std::shared_ptr<WindowHooks> hooks_ = std::make_shared<WindowHooks>();
    std::unique_ptr<MenuDataScope> menu_data_;
    std::unique_ptr<MainWindow> window_;
    GatewayService* service_ = nullptr;  // owned by the window
};

} // namespace

int run_window(const Options& options, int argc, char** argv) {
    QApplication app(argc, argv);
    quit_on_signals(app);
    use_program_font(app);

    WindowHost host(app);
    auto gateway = start_gateway(options, host);
    if (!gateway) return 1;
    return app.exec();
}

} // namespace gw
