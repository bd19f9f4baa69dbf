#include "app/window_runner.h"

#include "app/gateway_service.h"
#include "app/quit_on_signals.h"
#include "app/start_errors.h"
#include "mainwindow/main_window.h"
#include "mainwindow/window_hooks.h"
#include "menu/menu_data.h"
#include "system/program_paths.h"
#include "system/qt/qt_blocking_runner.h"

#include <QApplication>
#include <QFont>
#include <QTimer>

#include <cstdio>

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

int run_window(const Options& options, int argc, char** argv) {
    QApplication app(argc, argv);
    quit_on_signals(app);
    use_program_font(app);

    auto hooks = std::make_shared<WindowHooks>();
    Host host = host_of(options);
    std::string log_error;
    // Trouble with the file is told in the window's log itself, not
    // through the host's log, which also goes to the file.
    if (!open_log_file(options, host, log_error, [hooks](const std::string& entry) { hooks->append_log(entry); })) {
        std::fprintf(stderr, "gateway: %s\n", log_error.c_str());
        return 1;
    }
    reopen_log_on_hangup(app, host);
    describe_window_host(host, hooks);
    // Outlives the window: as it ends, workers still running finish
    // without it.
    HostScope scope(std::move(host));

    // Lives from before the main window until after it has gone.
    MenuDataScope menu_data;
    MainWindow window(hooks);
    auto* service = new GatewayService(&window);
    ListenError error;
    if (!service->start(options.port, &error)) {
        // Before the window shows: a gateway that cannot be reached is not
        // started at all.
        std::fputs(listen_error_text(options.port, error, executable_file_path().string()).c_str(), stderr);
        return 1;
    }
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(service->port()));
    std::fflush(stderr);
    window.show();
    // Inside the event loop, so that closing the window during the first
    // token refresh ends the program as it should.
    QTimer::singleShot(0, &window, [&window] { window.on_main_window_created(); });
    return app.exec();
}

} // namespace gw
