#include "app/headless_runner.h"

#include "app/gateway_service.h"
#include "app/quit_on_signals.h"
#include "app/start_errors.h"
#include "common/text_routines.h"
#include "callback/token_notice.h"
#include "platform/access_token.h"
#include "system/log_writer.h"
#include "system/program_paths.h"
#include "system/qt/qt_blocking_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace gw {

int run_headless(const Options& options, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quit_on_signals(app);

    Host host = host_of(options);
    std::string log_error;
    if (!open_log_file(options, host, log_error)) {
        std::fprintf(stderr, "gateway: %s\n", log_error.c_str());
        return 1;
    }
    reopen_log_on_hangup(app, host);
    host.blocking_runner = qt_blocking_runner();
    // Buffered: a log line costs the caller no write of its own. The writer
    // outlives the scope, whose end waits for the workers that still log;
    // a worker that holds a copy of the sink longer writes its line itself.
    auto out = std::make_shared<LogWriter>(stdout);
    host.log = [out](const std::string& local_text) { out->write(local_to_utf8(local_text)); };
    struct CloseAtEnd {
        std::shared_ptr<LogWriter> writer;
        ~CloseAtEnd() { writer->close(); }
    } close_at_end{out};
    // The list is read once at start, as the window fills its list at
    // creation; it is filled in below, once the program directory is known
    // and before any worker can read it.
    auto plugins = std::make_shared<std::vector<std::string>>();
    host.plugin_list = [plugins] { return *plugins; };
    HostScope scope(std::move(host));
    *plugins = scan_plugin_directory(plugin_directory());

    GatewayService service;
    ListenError error;
    if (!service.start(options.port, &error)) {
        // Nothing else has started; not even the plug-in directory is made.
        std::fputs(listen_error_text(options.port, error, executable_file_path().string()).c_str(), stderr);
        return 1;
    }
    ensure_plugin_directory();
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(service.port()));
    if (log_if_token_empty()) std::fputs(kEmptyTokenNotice, stderr);
    std::fflush(stderr);
    QTimer::singleShot(0, &app, [] { refresh_access_token(startup_wording()); });
    return app.exec();
}

} // namespace gw
