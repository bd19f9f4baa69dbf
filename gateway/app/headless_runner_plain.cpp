// The headless runner of a build without Qt (the MinGW build): the same
// start as with Qt, with the main thread as its own small event loop that
// refreshes the access token every ten minutes until the console asks the
// program to end. The callback server has its own I/O thread either way.
#include "app/headless_runner.h"

#include "app/console_quit.h"
#include "app/start_errors.h"
#include "callback/callback_handler.h"
#include "common/text_routines.h"
#include "callback/token_notice.h"
#include "platform/access_token.h"
#include "server/callback_port.h"
#include "system/log_writer.h"
#include "system/plugin_list.h"
#include "system/program_paths.h"
#include "system/standard_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace gw {
namespace {

// The token refresh period of the window's timer 时钟1.
constexpr std::chrono::minutes kRefreshPeriod{10};

struct QuitRequest {
    std::mutex mutex;
    std::condition_variable signal;
    bool requested = false;

    void request() {
        {
            std::lock_guard lock(mutex);
            requested = true;
        }
        signal.notify_all();
    }
    // True when the program is to end; false when `period` has passed.
    bool wait(std::chrono::steady_clock::duration period) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, period, [this] { return requested; });
    }
};

} // namespace

int run_headless(const Options& options, int, char**) {
    auto quit = std::make_shared<QuitRequest>();
    on_console_quit([quit] { quit->request(); });

    Host host = host_of(options);
    std::string log_error;
    if (!open_log_file(options, host, log_error)) {
        std::fprintf(stderr, "gateway: %s\n", log_error.c_str());
        return 1;
    }
    use_binary_standard_output();
    // Blocking work runs inline: nothing else waits on this thread.
    auto out = std::make_shared<LogWriter>(stdout);
    host.log = [out](const std::string& local_text) { out->write(local_to_utf8(local_text)); };
    struct CloseAtEnd {
        std::shared_ptr<LogWriter> writer;
        ~CloseAtEnd() { writer->close(); }
    } close_at_end{out};
    auto plugins = std::make_shared<std::vector<std::string>>();
    host.plugin_list = [plugins] { return *plugins; };
    HostScope scope(std::move(host));
    *plugins = scan_plugin_directory(plugin_directory());

    // Ends, and joins its I/O thread, before the scope ends.
    CallbackPort server;
    auto link = server.link();
    server.on_data_arrived([link](ClientId client, const std::string& bytes) { handle_callback(link, client, bytes); });
    ListenError error;
    if (!server.listen(std::string(), static_cast<std::uint16_t>(options.port), &error)) {
        std::fputs(listen_error_text(options.port, error, executable_file_path().string()).c_str(), stderr);
        return 1;
    }
    ensure_plugin_directory();
    std::fprintf(stderr, "listening on port %u\n", static_cast<unsigned>(server.port()));
    if (log_if_token_empty()) std::fputs(kEmptyTokenNotice, stderr);
    std::fflush(stderr);

    refresh_access_token(startup_wording());
    while (!quit->wait(kRefreshPeriod)) refresh_access_token(timer_wording());
    return 0;
}

} // namespace gw
