/*
 * Sets up one QApplication for the whole test run through a gtest global environment, builds each
 * test's main window from a Host filled with the fixture's fields, and offers helpers that talk to
 * the window's server. SetUp copies api_base_, clock_, log_file_ and profile_replacer_ into the
 * Host before the window exists, so tests must set them beforehand. TearDown destroys the window
 * before the host scope whose core it uses. send_request and join_while_serving hand their
 * blocking work to run_blocking instead of blocking the GUI thread directly.
 */
#include "window_test_support.h"

#include "app/window_runner.h"
#include "common/text_routines.h"
#include "mainwindow/log_view.h"
#include "system/blocking_runner.h"

#include <QApplication>

#include <memory>

namespace gw::test {
namespace {

// One QApplication for the whole run, offscreen unless told otherwise.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The offscreen platform is chosen only when QT_QPA_PLATFORM is empty, so a run can ask
        // for another one, and it has to be in place before the QApplication is built.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QApplication keeps the argc and argv it was given, so both live as members for as long as
    // app_ does.
    int argc_ = 1;
    char name_[16] = "test_mainwindow";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// The constant exists only so that the registration runs at static initialization, before the
// tests start; gtest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void WindowTest::SetUp() {
    auto hooks = std::make_shared<WindowHooks>();
    Host host;
    host.program_directory = home_.path();
    host.api_base = api_base_;
    host.clock = clock_;
    host.log_file = log_file_;
    host.profile_replacer = profile_replacer_;
    describe_window_host(host, hooks);
    host_ = std::make_unique<HostScope>(std::move(host));
    window_ = std::make_unique<MainWindow>(host_->core(), hooks);
    // The window is the Qt parent of the service and deletes it, so TearDown has no delete and
    // service_ dangles after window_.reset().
    service_ = new GatewayService(host_->core(), window_.get());
    window_->show();
}

void WindowTest::TearDown() {
    // The window goes first because it was built on host_'s core.
    window_.reset();
    host_.reset();
}

QString WindowTest::log_text() const { return window_->log_view()->toPlainText(); }

std::string verification_request(const std::string& token, const std::string& echostr) {
    // A fixed timestamp and nonce make the signature depend only on token.
    const std::string timestamp = "1700000000";
    const std::string nonce = "4815162342";
    // echostr stands before another parameter: its value ends at "&".
    return "GET /wx?signature=" + platform_signature(token, timestamp, nonce) + "&echostr=" + echostr +
           "&timestamp=" + timestamp + "&nonce=" + nonce + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

std::string send_request(quint16 port, const std::string& request) {
    std::string received;
    // The exchange runs inside run_blocking so the GUI thread can keep handling events while the
    // request waits for an answer.
    run_blocking([&] { received = http_exchange(port, request).response; });
    return received;
}

void join_while_serving(std::thread& thread) {
    run_blocking([&] { thread.join(); });
}

Response split_response(const std::string& bytes) {
    Response response;
    // Example: "HTTP/1.1 200 OK\r\nDate: X\r\n\r\nhi" gives before_date "HTTP/1.1 200 OK\r\nDate:
    // " (date + 6 keeps "Date: ") and body "hi"; if either mark is absent, both fields stay empty.
    size_t date = bytes.find("Date: ");
    size_t blank = bytes.find("\r\n\r\n");
    if (date == std::string::npos || blank == std::string::npos) return response;
    response.before_date = bytes.substr(0, date + 6);
    response.body = bytes.substr(blank + 4);
    return response;
}

} // namespace gw::test
