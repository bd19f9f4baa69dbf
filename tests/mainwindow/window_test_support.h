#pragma once
// Shared by the window tests: a QApplication for the whole run (see
// window_test_support.cpp), a fixture with a fresh program directory and a
// main window, and helpers that speak to the window's server as the
// platform does while the GUI thread keeps serving.
#include "app/gateway_service.h"
#include "app/host_scope.h"
#include "mainwindow/main_window.h"
#include "mainwindow/window_hooks.h"
#include "menu/menu_data.h"
#include "support/local_text.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <thread>

namespace gw::test {

// The window as the program runs it: a host wired to the window, and the
// service (服务器1, 时钟1) inside it.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts 服务器1 on `port` (0: any free port) and 时钟1.
    bool start_service(int port, ListenError* error) { return service_->start(port, error); }
    quint16 service_port() const { return service_->port(); }

    template <class T>
    T* control(const char* name) const {
        return window_->findChild<T*>(QString::fromUtf8(name));
    }
    // The gateway's core the window serves.
    Core& core() const { return *host_->core(); }
    // The whole text of 编辑框1.
    QString log_text() const;

    TempDir home_;
    // Where the platform is reached; nothing listens at the default, so a
    // token refresh fails at once. Set before SetUp to point elsewhere.
    std::string api_base_ = "http://127.0.0.1:1";
    // Set before SetUp: the clock of the log lines, a --log file, and a
    // stand-in for the file system when 配置.ini is written.
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<LogFileWriter> log_file_;
    ProfileReplacer profile_replacer_;
    std::unique_ptr<HostScope> host_;
    MenuDataScope menu_data_;
    std::unique_ptr<MainWindow> window_;
    GatewayService* service_ = nullptr;  // owned by the window
};

// A verification GET signed with `token`.
std::string verification_request(const std::string& token, const std::string& echostr);

// Sends `request` to 127.0.0.1:`port` from a helper thread while this
// (GUI) thread keeps handling events, and returns all bytes received until
// the server closed the connection.
std::string send_request(quint16 port, const std::string& request);

// Joins `thread` while this (GUI) thread keeps handling events, so that
// calls the thread carries to the GUI thread get done.
void join_while_serving(std::thread& thread);

struct Response {
    std::string before_date;  // status line and headers up to "Date: "
    std::string body;         // after the blank line
};
Response split_response(const std::string& bytes);

} // namespace gw::test
