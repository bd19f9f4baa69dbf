// On the event-loop thread a request keeps the loop turning while it waits.
#include "system/qt/qt_blocking_runner.h"

#include "common/text_routines.h"
#include "http/http_client.h"
#include "system/blocking_runner.h"
#include "support/mock_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace {

using namespace gw::test;

TEST(HttpRequestEventLoop, TimersFireWhileTheRequestWaits) {
    // One application per process; another test of this program may have made it.
    static int argc = 1;
    static char name[] = "test_system_qt";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> own;
    if (!QCoreApplication::instance()) own = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *QCoreApplication::instance();
    gw::resume_blocking_work();
    gw::set_blocking_runner(gw::qt_blocking_runner());

    MockHttpServer server([](const MockRequest&) { return silent_reply(); });
    bool fired = false;
    QTimer::singleShot(100, &app, [&fired] { fired = true; });

    gw::HttpResult reply = gw::http_request(gw::HttpRequest{.url = server.base_url() + "/", .timeout_seconds = 1});
    const std::string result = reply.text;
    const std::string status_text = reply.status_text.value_or("");

    // Nothing else runs the loop in this test: the timer can only have
    // fired inside the request.
    EXPECT_TRUE(fired);
    EXPECT_EQ(result, "");
    EXPECT_EQ(status_text, gw::utf8_to_local("712 服务器未响应!"));
    gw::set_blocking_runner(nullptr);
}

} // namespace
