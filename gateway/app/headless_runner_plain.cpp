// The headless runner of a build without Qt (the MinGW build): the same
// start as with Qt, with the main thread as its own small event loop that
// refreshes the access token every ten minutes until the console asks the
// program to end. The callback server has its own I/O thread either way.
#include "app/headless_runner.h"

#include "app/console_quit.h"
#include "app/gateway_start.h"
#include "callback/open_callback_port.h"
#include "callback/token_notice.h"
#include "common/text_routines.h"
#include "platform/access_token.h"
#include "server/callback_port.h"
#include "system/log_writer.h"
#include "system/plugin_list.h"
#include "system/standard_output.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace gw {
namespace {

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

// Blocking work runs inline: nothing else waits on this thread.
class PlainHost : public GatewayHost {
public:
    PlainHost() { use_binary_standard_output(); }
    ~PlainHost() override { out_->close(); }

    void describe(Host& host) override {
        host.log_utf8 = [out = out_](const std::string& utf8) { out->write(utf8); };
        host.plugin_list = [plugins = plugins_] { return *plugins; };
    }
    void before_listening(const std::shared_ptr<Core>& core) override {
        core_ = core;
        *plugins_ = scan_plugin_directory(core->plugin_directory());
    }
    std::optional<std::uint16_t> listen(int port, ListenError* error) override {
        server_ = open_callback_port(core_, port, error);
        if (!server_) return std::nullopt;
        return server_->port();
    }
    void after_listening() override { ensure_plugin_directory(core_->plugin_directory()); }
    void attach(std::function<void()> first_refresh) override {
        if (log_if_token_empty(*core_)) std::fputs(kEmptyTokenNotice, stderr);
        first_refresh_ = std::move(first_refresh);
    }
    CallbackPort* callback_server() override { return server_.get(); }
    void detach() override { server_.reset(); }

    // The main thread's loop, until the console asks the program to end.
    void run(QuitRequest& quit) {
        first_refresh_();
        while (!quit.wait(kTokenRefreshPeriod)) refresh_access_token(*core_, timer_wording());
    }

private:
    std::shared_ptr<LogWriter> out_ = std::make_shared<LogWriter>(stdout);
    std::shared_ptr<std::vector<std::string>> plugins_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<const Core> core_;
    std::unique_ptr<CallbackPort> server_;
    std::function<void()> first_refresh_;
};

} // namespace

int run_headless(const Options& options, int, char**) {
    auto quit = std::make_shared<QuitRequest>();
    on_console_quit([quit] { quit->request(); });
    PlainHost host;
    auto gateway = start_gateway(options, host);
    if (!gateway) return 1;
    host.run(*quit);
    return 0;
}

} // namespace gw
