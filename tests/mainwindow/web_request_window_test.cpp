// While a background web request waits on the GUI thread, the window keeps
// repainting, timers keep firing and the callback server keeps answering;
// the wait still ends at its time-out.
#include "common/settings.h"
#include "http/web_request.h"
#include "support/mock_http_server.h"
#include "window_test_support.h"

#include <QEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace gw::test {
namespace {

using namespace std::chrono_literals;

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

using WebRequestWindow = WindowTest;

TEST_F(WebRequestWindow, WindowAndServerKeepWorkingWhileTheRequestWaits) {
    write_setting(core(), SettingKey::token, "tok");
    ASSERT_TRUE(start_service(0, nullptr));
    const quint16 port = service_port();
    MockHttpServer silent([](const MockRequest&) { return silent_reply(); });

    PaintCounter counter;
    window_->installEventFilter(&counter);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        window_->update();
    });
    timer.start();

    // The platform calls the callback port from outside while the GUI
    // thread is inside the wait.
    std::atomic<bool> waiting_done{false};
    std::atomic<bool> answered_during_wait{false};
    std::string answer;
    std::thread platform([&] {
        std::this_thread::sleep_for(200ms);
        answer = http_exchange(port, verification_request("tok", "echo123"), 5s).response;
        answered_during_wait = !waiting_done;
    });

    const auto start = std::chrono::steady_clock::now();
    WebResult result = web_request(WebRequest{.url = silent.base_url() + "/cgi-bin/menu/get", .timeout_seconds = 2});
    const auto waited = std::chrono::steady_clock::now() - start;
    waiting_done = true;
    const int paints_during_wait = counter.paints;
    const int ticks_during_wait = ticks;
    timer.stop();
    platform.join();

    EXPECT_EQ(result.body, "");
    EXPECT_TRUE(result.timed_out);
    // The timer fired all along, yet the wait ended at its time-out.
    EXPECT_GE(waited, 1900ms);
    EXPECT_GT(ticks_during_wait, 10);
    EXPECT_GT(paints_during_wait, 5);
    EXPECT_TRUE(answered_during_wait);
    EXPECT_EQ(body_of(answer), "echo123");
    window_->removeEventFilter(&counter);
}

} // namespace
} // namespace gw::test
