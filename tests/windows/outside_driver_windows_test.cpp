// gateway.exe driven from outside, as a user drives it: the test finds each
// window by its caption and each control by its place and class (from the
// window's description), types with WM_SETTEXT, clicks with BM_CLICK and
// reads back with WM_GETTEXT and LB_GETTEXT, all across the process
// boundary; the platform's verification comes over the callback port, and
// the menu editor talks to a loopback mock of the platform.
#include "app/host_scope.h"
#include "common/settings.h"
#include "mainwindow/main_window_layout.h"
#include "menu/menu_window_layout.h"
#include "support/local_text.h"
#include "support/menu_texts.h"
#include "support/mock_http_server.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"
#include "support/wide_strings_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <windows.h>

namespace gw {
namespace {

using test::utf8;
using test::wide;

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The class a control of this kind has on Windows.
const wchar_t* class_for(ControlKind kind) {
    switch (kind) {
    case ControlKind::edit_box:
    case ControlKind::multi_line_box:
    case ControlKind::log_box: return L"Edit";
    case ControlKind::list_box: return L"ListBox";
    case ControlKind::button:
    case ControlKind::group_box: return L"Button";
    case ControlKind::label: return L"Static";
    case ControlKind::type_box: return L"ComboBox";
    }
    return L"";
}

// Keeps asking until `done` says yes; false when it never does. A bound
// for a slow Wine, not a measure of anything.
bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

struct WindowSearch {
    DWORD pid;
    std::wstring caption;
    HWND found;
};

BOOL CALLBACK take_window(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    if (pid == s->pid && caption == s->caption && IsWindowVisible(window)) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

// gateway.exe with its output in a file, as a script starts it: the window
// opens and its start-up lines go to the file. (A file, not a pipe: the
// plug-in hosts it starts could hold a pipe open past its end.)
class RunningGatewayExe {
public:
    RunningGatewayExe(const std::filesystem::path& home, std::filesystem::path output_file, const std::string& api_base)
        : output_file_(std::move(output_file)) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE out = CreateFileW(output_file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) return;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        wchar_t exe[MAX_PATH];
        GetFullPathNameW(wide(GATEWAY_EXE).c_str(), MAX_PATH, exe, nullptr);
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --port 0 --api-base " + wide(api_base) + L" --home \"" + home.wstring() + L"\"";
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process_);
        CloseHandle(out);
    }
    ~RunningGatewayExe() {
        if (!started_) return;
        // As the user closes it; ended by force only if it hangs.
        if (HWND w = main_window()) PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 10000);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }

    bool started() const { return started_ != FALSE; }
    std::string output() const {
        return std::filesystem::exists(output_file_) ? test::read_file(output_file_) : std::string();
    }
    // The port from "listening on port N"; 0 before it is said.
    int port() const {
        const std::string out = output();
        const std::string said = "listening on port ";
        const auto at = out.find(said);
        if (at == std::string::npos || out.find('\n', at) == std::string::npos) return 0;
        return std::atoi(out.c_str() + at + said.size());
    }
    // The top-level window of this process captioned "Tarnwell".
    HWND main_window() const { return window(L"Tarnwell"); }
    // A visible top-level window of this process with this caption.
    HWND window(const std::wstring& caption) const {
        WindowSearch search{process_.dwProcessId, caption, nullptr};
        EnumWindows(take_window, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    std::filesystem::path output_file_;
    PROCESS_INFORMATION process_{};
    BOOL started_ = FALSE;
};

// The control of `window` that stands where the description puts `name`
// and has the class of its kind; null when there is none.
struct ControlSearch {
    HWND window;
    const ControlLayout* layout;
    int x, y;  // in the window's client area
    HWND found;
};

BOOL CALLBACK take_control(HWND child, LPARAM param) {
    auto* s = reinterpret_cast<ControlSearch*>(param);
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, s->window, reinterpret_cast<POINT*>(&r), 2);
    // A combo box's height follows its font and list.
    const bool height_fits = s->layout->kind == ControlKind::type_box || r.bottom - r.top == s->layout->height;
    if (r.left == s->x && r.top == s->y && r.right - r.left == s->layout->width && height_fits &&
        class_of(child) == class_for(s->layout->kind)) {
        s->found = child;
        return FALSE;
    }
    return TRUE;
}

HWND control_at(HWND window, std::string_view name, const WindowLayout& described = main_window_layout()) {
    const ControlLayout* layout = described.find(name);
    if (!layout) return nullptr;
    // A control of a group box is placed in the box.
    ControlSearch search{window, layout, layout->x, layout->y, nullptr};
    if (const ControlLayout* group = layout->parent.empty() ? nullptr : described.find(layout->parent)) {
        search.x += group->x;
        search.y += group->y;
    }
    EnumChildWindows(window, take_control, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string text_of(HWND control) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 30000, &length);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 30000,
                        &got);
    text.resize(static_cast<size_t>(got));
    return utf8(text);
}

void type_into(HWND control, const std::string& text) {
    const std::wstring w = wide(text);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()), SMTO_ABORTIFHUNG, 30000, &ignored);
}

// For a button whose event opens a modal window or waits on the network:
// the click is queued, and the caller watches for what it does.
void click_later(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void click(HWND button) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 30000, &ignored);
}

std::vector<std::string> list_items(HWND list) {
    std::vector<std::string> items;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0) continue;
        std::wstring item(static_cast<size_t>(length) + 1, L'\0');
        const LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()));
        item.resize(got > 0 ? static_cast<size_t>(got) : 0);
        items.push_back(utf8(item));
    }
    return items;
}

const std::string kThreeButtonReply =
    R"({"menu":{"button":[{"type":"click","name":"今日歌曲","key":"V1001_TODAY_MUSIC","sub_button":[]},)"
    R"({"name":"菜单","sub_button":[{"type":"view","name":"搜索","url":"http://www.soso.com/","sub_button":[]},)"
    R"({"type":"click","name":"赞一下我们","key":"V1001_GOOD","sub_button":[]}]},)"
    R"({"type":"view","name":"官网","url":"http://v.qq.com/","sub_button":[]}]}})";

TEST(OutsideDriver, MainWindowAndMenuEditorAsAUserDrivesThem) {
    // The platform: the access token, the menu of three buttons, and
    // whatever is submitted.
    test::MockHttpServer platform{[](const test::MockRequest& r) {
        if (r.target().rfind("/cgi-bin/token", 0) == 0)
            return test::http_reply("200 OK", R"({"access_token":"TOKEN1","expires_in":7200})");
        if (r.target().rfind("/cgi-bin/menu/get?access_token=TOKEN1", 0) == 0)
            return test::http_reply("200 OK", kThreeButtonReply);
        return test::http_reply("200 OK", R"({"errcode":0,"errmsg":"ok"})");
    }};
    test::TempDir home;
    std::filesystem::create_directories(home.path() / "plugin");
    std::filesystem::copy_file(wide(GATEWAY_SAMPLE_PLUGIN), home / "plugin/测试.dll");
    {
        // An access token from an earlier run.
        Host host;
        host.program_directory = home.path();
        HostScope scope(std::move(host));
        ASSERT_TRUE(write_setting(*scope.core(), SettingKey::access_token, "TOKEN1"));
    }

    test::TempDir scratch;
    RunningGatewayExe gateway(home.path(), scratch / "output.txt", platform.base_url());
    ASSERT_TRUE(gateway.started()) << "error " << GetLastError();
    HWND main = nullptr;
    ASSERT_TRUE(eventually([&] { return gateway.port() != 0 && (main = gateway.main_window()) != nullptr; }))
        << gateway.output();

    // Every control of the description stands where it says, as its kind.
    for (const ControlLayout& c : main_window_layout().controls) {
        if (c.kind == ControlKind::label || c.kind == ControlKind::group_box) continue;
        EXPECT_NE(control_at(main, c.name), nullptr) << c.name;
    }
    HWND token_box = control_at(main, main_controls::token);
    HWND follow_box = control_at(main, main_controls::follow_reply);
    HWND save = control_at(main, main_controls::save_button);
    HWND log = control_at(main, main_controls::log);
    HWND list = control_at(main, main_controls::plugins);
    HWND refresh = control_at(main, main_controls::refresh_button);
    ASSERT_TRUE(token_box && follow_box && save && log && list && refresh);
    // The window's first steps, once its loop runs, fill the form from
    // 配置.ini and tell of the empty Token: typing starts after them.
    ASSERT_TRUE(eventually([&] { return !text_of(log).empty(); }));

    // 保存配置 writes what was typed, the Chinese reply in code page 936.
    type_into(token_box, "outsideToken7");
    type_into(follow_box, "欢迎关注");
    click(save);
    const auto ini = home / "配置.ini";
    ASSERT_TRUE(eventually([&] {
        const std::string bytes = std::filesystem::exists(ini) ? test::read_file(ini) : std::string();
        return bytes.find("outsideToken7") != std::string::npos && bytes.find(test::cp936("欢迎关注")) != std::string::npos;
    })) << (std::filesystem::exists(ini) ? test::read_file(ini) : std::string("no 配置.ini"));

    // The platform's verification with the saved Token: answered, and told
    // in the log box.
    // In the platform's order: the echo text before the time and the nonce.
    const std::string request = "GET /wx?signature=" + test::platform_signature("outsideToken7", "1514160000", "1234567890") +
                                "&echostr=outside42&timestamp=1514160000&nonce=1234567890 HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n\r\n";
    const test::Exchange exchange = test::http_exchange(gateway.port(), request);
    EXPECT_EQ(test::body_of(exchange.response), "outside42") << exchange.response;
    EXPECT_TRUE(eventually([&] {
        const std::string shown = text_of(log);
        return shown.find("收到Token验证") != std::string::npos && shown.find("验证成功") != std::string::npos;
    })) << text_of(log);

    // 刷新 lists the plug-in directory.
    click(refresh);
    std::vector<std::string> items;
    EXPECT_TRUE(eventually([&] {
        items = list_items(list);
        return items == std::vector<std::string>{"测试.dll"};
    })) << items.size();

    // 菜单定义 opens window 2, filled from the platform's menu.
    click_later(control_at(main, main_controls::menu_button));
    HWND menu = nullptr;
    ASSERT_TRUE(eventually([&] { return (menu = gateway.window(L"设置自定义菜单")) != nullptr; }));
    const WindowLayout& menu_layout = menu_window_layout();
    const std::vector<std::string> titles = {"今日歌曲", "菜单", "官网"};
    EXPECT_TRUE(eventually([&] {
        for (size_t i = 0; i < titles.size(); ++i) {
            HWND box = control_at(menu, kMenuRows[i].title_box, menu_layout);
            if (!box || text_of(box) != titles[i]) return false;
        }
        return true;
    }));
    EXPECT_EQ(text_of(control_at(menu, kMenuRows[0].value_box, menu_layout)), "V1001_TODAY_MUSIC");
    EXPECT_FALSE(IsWindowEnabled(main)) << "window 2 is modal";

    // Window 3 for button 2: the second title changed, saved, closed.
    click_later(control_at(menu, kMenuRows[1].sub_menu_button, menu_layout));
    HWND sub = nullptr;
    ASSERT_TRUE(eventually([&] { return (sub = gateway.window(L"配置主菜单2的子菜单")) != nullptr; }));
    const WindowLayout& sub_layout = sub_menu_window_layout();
    HWND second_title = control_at(sub, kSubMenuRows[1].title_box, sub_layout);
    ASSERT_NE(second_title, nullptr);
    EXPECT_EQ(text_of(control_at(sub, kSubMenuRows[0].title_box, sub_layout)), "搜索");
    type_into(second_title, "赞");
    click(control_at(sub, kSaveButton, sub_layout));
    PostMessageW(sub, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return !IsWindow(sub); }));

    // 提交 posts the menu: the bytes the Linux build posts for these edits.
    click_later(control_at(menu, kSubmitButton, menu_layout));
    auto created = [&] {
        std::vector<std::string> bodies;
        for (const test::MockRequest& r : platform.requests())
            if (r.target().rfind("/cgi-bin/menu/create", 0) == 0) bodies.push_back(r.body);
        return bodies;
    };
    ASSERT_TRUE(eventually([&] { return !created().empty(); }));
    const std::string expected =
        test::kMenuHead + test::plain_button_text("click", "今日歌曲", "key", "V1001_TODAY_MUSIC") + "," +
        test::parent_head_text("菜单") + test::sub_button_text("view", "搜索", "url", "http://www.soso.com/") + "," +
        test::sub_button_text("click", "赞", "key", "V1001_GOOD") + test::kMenuTail + "," +
        test::plain_button_text("view", "官网", "url", "http://v.qq.com/") + test::kMenuTail;
    EXPECT_EQ(created(), std::vector<std::string>{expected});

    PostMessageW(menu, WM_CLOSE, 0, 0);
    EXPECT_TRUE(eventually([&] { return !IsWindow(menu) && IsWindowEnabled(main); }));
}

} // namespace
} // namespace gw
