// The Win32 main window, created hidden in this process and driven through
// window messages as a user's clicks and typing arrive: its controls stand
// where the description puts them, 保存配置 writes 配置.ini, 刷新 fills the
// list, and log lines from many threads reach 编辑框1 in order.
#include "mainwindow/main_window_windows.h"

#include "app/host_scope.h"
#include "common/settings.h"
#include "mainwindow/main_window_layout.h"
#include "support/local_text.h"
#include "support/mock_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace gw {
namespace {

// Runs every message waiting for this thread.
void pump() {
    // Dispatches queued messages without blocking and returns once the queue is empty, so work a
    // call posts has run before the test checks it.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The buffer starts zeroed, so a failed call yields an empty name and the comparison fails.
std::wstring class_name(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// GetWindowTextW needs room for the terminator, so the buffer is length+1; resizing to the count
// copied then drops it.
std::wstring text_of(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The place of a control in its window's client area.
RECT place_in(HWND window, HWND control) {
    // GetWindowRect gives screen coordinates; MapWindowPoints treats the RECT as two POINTs and
    // turns them into coordinates in the window's client area, as the layout gives them.
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The host's log and plug-in list go through link_, so other threads reach the window only via the
// link the window shares.
class Win32MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host host;
        host.program_directory = home_.path();
        host.api_base = platform_.base_url();
        // Each callback holds its own shared_ptr copy, so the link outlives the window, which
        // AfterTheWindowHasGone relies on.
        host.log = [link = link_](const std::string& text) { link->append_log(text); };
        host.plugin_list = [link = link_] { return link->plugin_names(); };
        scope_ = std::make_unique<HostScope>(std::move(host));
        window_ = std::make_unique<Win32MainWindow>(scope_->core(), link_, false);
        ASSERT_NE(window_->handle(), nullptr) << "no window: " << GetLastError();
    }
    // The window is destroyed first, the messages its destruction leaves are run, and only then
    // does the scope end.
    void TearDown() override {
        window_.reset();
        pump();
        scope_.reset();
    }
    HWND control(std::string_view name) const { return window_->control(name); }
    const Core& core() const { return *scope_->core(); }
    // BM_CLICK makes the button notify its parent, and pump then runs whatever that handling
    // posts.
    void click(std::string_view button) {
        SendMessageW(control(button), BM_CLICK, 0, 0);
        pump();
    }
    std::string log() const { return window_->log_text(); }

    test::MockHttpServer platform_{[](const test::MockRequest&) {
        return test::http_reply("200 OK", R"({"access_token":"T9","expires_in":7200})");
    }};
    test::TempDir home_;
    std::shared_ptr<Win32WindowLink> link_ = std::make_shared<Win32WindowLink>();
    std::unique_ptr<HostScope> scope_;
    std::unique_ptr<Win32MainWindow> window_;
};

TEST_F(Win32MainWindowTest, ControlsStandWhereTheDescriptionPutsThem) {
    const WindowLayout& layout = main_window_layout();
    // The window's caption is the layout's caption.
    EXPECT_EQ(text_of(window_->handle()), L"Tarnwell");
    RECT client;
    GetClientRect(window_->handle(), &client);
    // The client area, not the frame, has the layout's 954x481, while the frame's top-left corner
    // is at the layout's 50,50.
    EXPECT_EQ(client.right - client.left, 954);
    EXPECT_EQ(client.bottom - client.top, 481);
    RECT frame;
    GetWindowRect(window_->handle(), &frame);
    EXPECT_EQ(frame.left, 50);
    EXPECT_EQ(frame.top, 50);

    // Maps each kind to the system class expected for it; at() throws for a kind with no entry,
    // which would fail the test.
    const std::map<ControlKind, std::wstring> classes{
        {ControlKind::label, L"Static"},     {ControlKind::edit_box, L"Edit"},   {ControlKind::multi_line_box, L"Edit"},
        {ControlKind::log_box, L"Edit"},     {ControlKind::list_box, L"ListBox"}, {ControlKind::button, L"Button"},
    };
    for (const ControlLayout& c : layout.controls) {
        HWND h = control(c.name);
        ASSERT_NE(h, nullptr) << c.name;
        // Class names are compared without regard to case.
        EXPECT_EQ(_wcsicmp(class_name(h).c_str(), classes.at(c.kind).c_str()), 0) << c.name;
        const RECT r = place_in(window_->handle(), h);
        EXPECT_EQ(r.left, c.x) << c.name;
        EXPECT_EQ(r.top, c.y) << c.name;
        EXPECT_EQ(r.right - r.left, c.width) << c.name;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.name;
        // Captions are UTF-8 in the layout and wide text in the control.
        EXPECT_EQ(text_of(h), utf8_to_wide(c.caption)) << c.name;
    }
    // The log box must be multi-line and read-only, so the user can only read it.
    const LONG_PTR log_style = GetWindowLongPtrW(control(main_controls::log), GWL_STYLE);
    EXPECT_TRUE(log_style & ES_READONLY);
    EXPECT_TRUE(log_style & ES_MULTILINE);
}

TEST_F(Win32MainWindowTest, StartLoadsTheFormAndTheListThenSaveWritesTheBoxes) {
    ASSERT_TRUE(write_setting(core(), SettingKey::app_id, "wx7"));
    ASSERT_TRUE(write_setting(core(), SettingKey::follow_reply, test::local("欢迎关注")));
    // start loads the form and the list; pump runs what it posts before anything is checked.
    window_->start(false);
    pump();
    EXPECT_EQ(text_of(control(main_controls::app_id)), L"wx7");
    // A follow reply saved as local text shows as the same characters in the box.
    EXPECT_EQ(text_of(control(main_controls::follow_reply)), L"欢迎关注");
    // The empty Token is told, then the token refresh's outcome.
    const std::string shown = log();
    const size_t notice = shown.find(test::local("Token为空"));
    const size_t refreshed = shown.find(test::local("access_token成功：T9"));
    ASSERT_NE(notice, std::string::npos) << shown;
    ASSERT_NE(refreshed, std::string::npos) << shown;
    // The empty-token notice must come before the refresh's outcome in the log.
    EXPECT_LT(notice, refreshed);

    // Setting the text directly puts values into the boxes as a user's typing would.
    SetWindowTextW(control(main_controls::token), L"tok-1");
    SetWindowTextW(control(main_controls::app_secret), L"s3cret");
    SetWindowTextW(control(main_controls::search_failed_reply), L"没有找到");
    SetWindowTextW(control(main_controls::encoding_aes_key), L"aes");
    // Saving reads every box, so app_id and follow_reply keep the values loaded at start.
    click(main_controls::save_button);
    EXPECT_EQ(read_setting(core(), SettingKey::token), "tok-1");
    EXPECT_EQ(read_setting(core(), SettingKey::app_id), "wx7");
    EXPECT_EQ(read_setting(core(), SettingKey::app_secret), "s3cret");
    EXPECT_EQ(read_setting(core(), SettingKey::follow_reply), test::local("欢迎关注"));
    EXPECT_EQ(read_setting(core(), SettingKey::search_failed_reply), test::local("没有找到"));
    EXPECT_EQ(read_setting(core(), SettingKey::encoding_aes_key), "aes");
    // Code page 936 in the file, as on Linux.
    EXPECT_NE(test::read_file(home_ / "配置.ini").find(test::cp936("没有找到")), std::string::npos);
}

TEST_F(Win32MainWindowTest, RefreshShowsThePluginFilesToTheWindowAndTheWorkers) {
    window_->start(false);
    pump();
    HWND list = control(main_controls::plugins);
    // No plug-in directory exists yet, so the list starts empty.
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
    test::write_file(home_ / "plugin/测试.dll", "x");
    click(main_controls::refresh_button);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    wchar_t item[64] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, L"测试.dll");
    std::vector<std::string> names;
    // A worker thread reads the names the window last showed, in local text, through the link.
    std::thread worker([&] { names = link_->plugin_names(); });
    worker.join();
    EXPECT_EQ(names, std::vector<std::string>{test::local("测试.dll")});
}

// Four threads each append 50 numbered lines while the GUI thread handles no messages, then a
// single pump shows them all.
TEST_F(Win32MainWindowTest, LogLinesFromManyThreadsArriveInOrderWithoutWaiting) {
    constexpr int kThreads = 4, kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            for (int n = 0; n < kLines; ++n) link_->append_log("t" + std::to_string(t) + " n" + std::to_string(n) + "\n");
        });
    // The GUI thread handles no message meanwhile: no writer waits for it.
    for (std::thread& thread : threads) thread.join();
    // The lines reach the box only once the GUI thread handles its messages.
    pump();
    const std::string shown = log();
    for (int t = 0; t < kThreads; ++t) {
        size_t at = 0;
        for (int n = 0; n < kLines; ++n) {
            // Lines appended ending in "\n" are expected to appear ending in "\r\n".
            const std::string line = "t" + std::to_string(t) + " n" + std::to_string(n) + "\r\n";
            // Searching from the end of the previous match checks each thread's own order, while
            // lines of different threads may interleave.
            const size_t found = shown.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            at = found + line.size();
        }
    }
    // Nothing twice, nothing else: per thread ten lines of 7 characters and forty of 8.
    EXPECT_EQ(shown.size(), static_cast<size_t>(kThreads) * (10 * 7 + 40 * 8));
}

TEST_F(Win32MainWindowTest, AfterTheWindowHasGoneLinesAreDropped) {
    link_->append_log("before\r\n");
    pump();
    // Exactly the appended text is shown, with nothing added.
    EXPECT_EQ(log(), "before\r\n");
    window_.reset();
    // Once the window is gone, appending still returns, and the plug-in list through the link is
    // empty.
    link_->append_log("after\r\n");
    EXPECT_TRUE(link_->plugin_names().empty());
}

} // namespace
} // namespace gw
