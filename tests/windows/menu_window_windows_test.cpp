// Windows 2 and 3 on the system's own controls, against a loopback mock of
// the platform: the fetch fills the rows while the GUI thread keeps
// handling messages, window 3 opens modal from its button, shows the
// reply's sub-buttons and saves edits, and the submission posts the same
// bytes as the Qt windows for the same edits.
#include "menu/menu_window_windows.h"

#include "app/host_scope.h"
#include "common/settings.h"
#include "mainwindow/win32_blocking_runner_windows.h"
#include "menu/menu_data.h"
#include "menu/menu_window_layout.h"
#include "support/local_text.h"
#include "support/menu_texts.h"
#include "support/mock_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace gw {
namespace {

// A menu reply with three main buttons, where the second has no type and holds two sub-buttons.
const std::string kThreeButtonReply =
    R"({"menu":{"button":[{"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC","sub_button":[]},)"
    R"({"name":"菜单","sub_button":[{"type":"view","name":"搜索","url":"http://www.soso.com/","sub_button":[]},)"
    R"({"type":"click","name":"赞一下我们","key":"V1001_GOOD","sub_button":[]}]},)"
    R"({"type":"view","name":"官网","url":"http://v.qq.com/","sub_button":[]}]}})";

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Sends the WM_COMMAND with BN_CLICKED that a button sends its parent, so the handler runs before
// this call returns.
void click(HWND window, HWND button) {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// What a timer does once the modal loop of window 3 runs.
std::function<void()>* g_inside_modal = nullptr;
// Kills the timer first so it fires only once, then runs the step the test stored in
// g_inside_modal.
void CALLBACK run_inside_modal(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_inside_modal) (*g_inside_modal)();
}

// The blocking runner is bound to this thread, and access_token is set to TOKEN1, the token the
// mock's menu get matches.
class Win32MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host host;
        host.program_directory = home_.path();
        host.api_base = platform_.base_url();
        host.blocking_runner = win32_blocking_runner(GetCurrentThreadId());
        host.log = [this](const std::string& text) { log_ += text; };
        scope_ = std::make_unique<HostScope>(std::move(host));
        ASSERT_TRUE(write_setting(core(), SettingKey::access_token, "TOKEN1"));
    }
    void TearDown() override {
        pump();
        scope_.reset();
    }
    const Core& core() const { return *scope_->core(); }

    // Keeps the bodies of requests whose target starts with the menu create path; rfind at
    // position 0 is a prefix test.
    std::vector<std::string> created_bodies() const {
        std::vector<std::string> bodies;
        for (const test::MockRequest& r : platform_.requests())
            if (r.target().rfind("/cgi-bin/menu/create", 0) == 0) bodies.push_back(r.body);
        return bodies;
    }

    // The menu get with TOKEN1 gets the three-button reply; any other request gets errcode 0.
    test::MockHttpServer platform_{[](const test::MockRequest& r) {
        if (r.target().rfind("/cgi-bin/menu/get?access_token=TOKEN1", 0) == 0)
            return test::http_reply("200 OK", kThreeButtonReply);
        return test::http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
    }};
    test::TempDir home_;
    std::string log_;
    std::unique_ptr<HostScope> scope_;
    MenuDataScope menu_data_;
};

TEST_F(Win32MenuWindowTest, FetchFillsTheRowsAndWindowThreeEditsReachTheSubmission) {
    // A plain owner window, so the test can see it lose and regain input.
    HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    {
        // Inside its own block the menu window is destroyed before the owner is.
        Win32MenuWindow menu(core(), owner);
        ASSERT_NE(menu.handle(), nullptr);
        EXPECT_EQ(text_of(menu.handle()), L"设置自定义菜单");
        menu.start();
        EXPECT_FALSE(IsWindowEnabled(owner)) << "modal: the owner takes no input";
        pump();  // the fetch, waiting while messages are handled
        EXPECT_EQ(text_of(menu.control("编辑框1")), L"今日歌曲");
        EXPECT_EQ(text_of(menu.control("组合框1")), L"click");
        EXPECT_EQ(text_of(menu.control("编辑框4")), L"V1001_TODAY_MUSIC");
        EXPECT_EQ(text_of(menu.control("编辑框2")), L"菜单");
        // The second main button has no type in the reply, so its type box stays empty.
        EXPECT_EQ(text_of(menu.control("组合框2")), L"");
        EXPECT_EQ(text_of(menu.control("编辑框3")), L"官网");
        EXPECT_EQ(text_of(menu.control("编辑框6")), L"http://v.qq.com/");
        EXPECT_NE(log_.find(test::local("菜单获取成功！")), std::string::npos) << log_;

        // 按钮2 opens window 3 for main button 2, modal over window 2; the
        // user changes the second title, saves and closes it.
        std::wstring caption, first_title;
        bool menu_enabled = true;
        // Runs from the timer inside window 3's modal loop, since the click below returns only
        // once window 3 has closed.
        std::function<void()> inside = [&] {
            HWND sub = FindWindowW(L"TarnwellModalWindow", L"配置主菜单2的子菜单");
            ASSERT_NE(sub, nullptr);
            caption = text_of(sub);
            menu_enabled = IsWindowEnabled(menu.handle());
            HWND title1 = FindWindowExW(sub, nullptr, L"Edit", nullptr);
            first_title = text_of(title1);
            HWND second_title = GetDlgItem(sub, GetDlgCtrlID(title1) + 6);  // 编辑框2: one row of six further on
            SetWindowTextW(second_title, L"赞");
            HWND save = FindWindowExW(sub, nullptr, L"Button", L"保存");
            click(sub, save);
            // Escape, as IsDialogMessage hands it to the window.
            SendMessageW(sub, WM_COMMAND, IDCANCEL, 0);
        };
        g_inside_modal = &inside;
        // With no window the timer posts to this thread, and its message is handled by the modal
        // loop started by the click.
        SetTimer(nullptr, 0, 1, run_inside_modal);
        click(menu.handle(), menu.control("按钮2"));
        // inside is about to go out of scope, so the pointer is cleared.
        g_inside_modal = nullptr;
        EXPECT_EQ(caption, L"配置主菜单2的子菜单");
        EXPECT_FALSE(menu_enabled) << "window 2 takes no input while window 3 is open";
        // Window 2 takes input again once window 3 has closed.
        EXPECT_TRUE(IsWindowEnabled(menu.handle()));
        EXPECT_EQ(first_title, L"搜索");

        // A type typed in another letter case stays as typed.
        SetWindowTextW(menu.control("组合框3"), L"View");
        // rows()[2] is the third row, and it holds the type exactly as typed.
        EXPECT_EQ(menu.rows()[2].type, "View");
        // Set back to lower case so the submitted body below matches the expected text.
        SetWindowTextW(menu.control("组合框3"), L"view");

        click(menu.handle(), menu.control(kSubmitButton));
        // The second sub-button now carries 赞, the title edited in window 3, and everything else
        // is as fetched.
        const std::string expected =
            test::kMenuHead + test::plain_button_text("click", "今日歌曲", "key", "V1001_TODAY_MUSIC") + "," +
            test::parent_head_text("菜单") + test::sub_button_text("view", "搜索", "url", "http://www.soso.com/") + "," +
            test::sub_button_text("click", "赞", "key", "V1001_GOOD") + test::kMenuTail + "," +
            test::plain_button_text("view", "官网", "url", "http://v.qq.com/") + test::kMenuTail;
        // The submission makes exactly one create request.
        EXPECT_EQ(created_bodies(), std::vector<std::string>{expected});

        SendMessageW(menu.handle(), WM_CLOSE, 0, 0);
        // WM_CLOSE ends the window, and closing gives the owner its input back.
        EXPECT_TRUE(menu.closed());
        EXPECT_TRUE(IsWindowEnabled(owner)) << "closing gives the owner back its input";
    }
    DestroyWindow(owner);
}

// Window 3 opened on its own, its data taken from menu_data(): the reply in local text and a
// caption naming main button 2.
TEST_F(Win32MenuWindowTest, WindowThreeShowsTheReplysSubButtonsAndSavesTheTitledRows) {
    menu_data()->menu_reply = test::local(kThreeButtonReply);
    menu_data()->sub_menu_caption = sub_menu_caption(2);
    Win32SubMenuWindow sub(nullptr);
    ASSERT_NE(sub.handle(), nullptr);
    // main_button() gives 2, the main button named by the caption.
    EXPECT_EQ(sub.main_button(), 2);
    EXPECT_EQ(text_of(sub.control("编辑框1")), L"搜索");
    EXPECT_EQ(text_of(sub.control("组合框1")), L"view");
    EXPECT_EQ(text_of(sub.control("编辑框6")), L"http://www.soso.com/");
    EXPECT_EQ(text_of(sub.control("编辑框2")), L"赞一下我们");
    EXPECT_EQ(text_of(sub.control("编辑框7")), L"V1001_GOOD");
    // Main button 2 has only two sub-buttons, so the third row stays empty.
    EXPECT_EQ(text_of(sub.control("编辑框3")), L"");

    // Titles in rows 2 and 4 only.
    SetWindowTextW(sub.control("编辑框1"), L"");
    SetWindowTextW(sub.control("编辑框4"), L"链接");
    SetWindowTextW(sub.control("组合框4"), L"view");
    // The value is saved as typed, upper case included.
    SetWindowTextW(sub.control("编辑框9"), L"HTTP://EXAMPLE.COM/");
    click(sub.handle(), sub.control(kSaveButton));
    const MenuData& data = *menu_data();
    // Index 1 holds main button 2; only the titled rows 2 and 4 are kept, packed into two entries
    // in row order.
    EXPECT_EQ(data.sub_names[1], (std::vector<std::string>{test::local("赞一下我们"), test::local("链接")}));
    EXPECT_EQ(data.sub_types[1], (std::vector<std::string>{"click", "view"}));
    EXPECT_EQ(data.sub_values[1], (std::vector<std::string>{"V1001_GOOD", "HTTP://EXAMPLE.COM/"}));
    // Each type picks its member: click takes key, view takes url.
    EXPECT_EQ(data.sub_members[1], (std::vector<std::string>{"key", "url"}));
    // Main button 1 has no sub-buttons in the data.
    EXPECT_TRUE(data.sub_names[0].empty());
}

} // namespace
} // namespace gw
