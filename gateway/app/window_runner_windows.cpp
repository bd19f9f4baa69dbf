// The window of the Windows build: the main window on the system's own
// controls, hosting the gateway as the Qt window does on Linux. The
// callback server runs on its own I/O thread; the GUI thread runs the
// message loop, the timer 时钟1 and the window's events.
#include "app/window_runner.h"

#include "app/console_quit.h"
#include "app/gateway_start.h"
#include "app/headless_runner.h"
#include "app/program_console.h"
#include "callback/open_callback_port.h"
#include "mainwindow/main_window_windows.h"
#include "mainwindow/win32_blocking_runner_windows.h"
#include "menu/menu_data.h"
#include "server/callback_port.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace gw {
namespace {

class Win32WindowHost : public GatewayHost {
public:
    LogSink window_log() override {
        return [link = link_](const std::string& entry) { link->append_log(entry); };
    }
    void describe(Host& host) override {
        host.blocking_runner = win32_blocking_runner(GetCurrentThreadId());
        host.log = [link = link_](const std::string& local_text) { link->append_log(local_text); };
        host.plugin_list = [link = link_] { return link->plugin_names(); };
    }
    void before_listening(const std::shared_ptr<Core>& core) override {
        core_ = core;
        // Lives from before the main window until after it has gone.
        menu_data_ = std::make_unique<MenuDataScope>();
        window_ = std::make_unique<Win32MainWindow>(core, link_);
    }
    std::optional<std::uint16_t> listen(int port, ListenError* error) override {
        // Before the window shows: a gateway that cannot be reached is not
        // started at all.
        server_ = open_callback_port(core_, port, error);
        if (!server_) return std::nullopt;
        return server_->port();
    }
    // The window's own first steps make the plug-in directory, tell of an
    // empty Token and refresh the token, once the message loop runs.
    void attach(std::function<void()>) override { window_->start(); }
    // As the window ends, workers still running finish without it.
    void detach() override {
        window_.reset();
        server_.reset();
        menu_data_.reset();
    }

    HWND window() const { return window_ ? window_->handle() : nullptr; }

private:
    std::shared_ptr<Win32WindowLink> link_ = std::make_shared<Win32WindowLink>();
    std::shared_ptr<const Core> core_;
    std::unique_ptr<MenuDataScope> menu_data_;
    std::unique_ptr<Win32MainWindow> window_;
    std::unique_ptr<CallbackPort> server_;
};

// False when the session cannot show windows at all (Wine without a display
// driver, a service's desktop): the gateway then serves headless.
bool windows_can_be_created() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return true;
}

} // namespace

int run_window(const Options& options, int argc, char** argv) {
    if (!windows_can_be_created()) {
        std::fputs("gateway: no window can be shown here: running headless, the log goes to standard output\n", stderr);
        std::fflush(stderr);
        return run_headless(options, argc, argv);
    }
    // Started from Explorer, the window stands alone; start-up errors
    // then show in a message box.
    release_own_console();
    Win32WindowHost host;
    auto gateway = start_gateway(options, host);
    if (!gateway) return 1;
    HWND main = host.window();
    // Ctrl+C or a closed console closes the window, which ends the program.
    on_console_quit([main] { PostMessageW(main, WM_CLOSE, 0, 0); });
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsWindow(main) && IsDialogMessageW(main, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    on_console_quit({});
    return static_cast<int>(msg.wParam);
}

} // namespace gw
