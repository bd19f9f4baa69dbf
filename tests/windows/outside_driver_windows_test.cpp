// gateway.exe driven from outside, as a user drives it: the test finds the
// main window by its caption and each control by its place and class (from
// the window's description), types with WM_SETTEXT, clicks with BM_CLICK
// and reads back with WM_GETTEXT and LB_GETTEXT, all across the process
// boundary; the platform's verification comes over the callback port.
#include "mainwindow/main_window_layout.h"
#include "support/local_text.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <windows.h>

namespace gw {
namespace {

std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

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

struct MainWindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK take_main_window(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<MainWindowSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t caption[32] = {};
    GetWindowTextW(window, caption, 32);
    if (pid == s->pid && std::wstring(caption) == L"Tarnwell" && IsWindowVisible(window)) {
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
    RunningGatewayExe(const std::filesystem::path& home, std::filesystem::path output_file)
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
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --port 0 --home \"" + home.wstring() + L"\"";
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
    HWND main_window() const {
        MainWindowSearch search{process_.dwProcessId, nullptr};
        EnumWindows(take_main_window, reinterpret_cast<LPARAM>(&search));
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
    HWND found;
};

BOOL CALLBACK take_control(HWND child, LPARAM param) {
    auto* s = reinterpret_cast<ControlSearch*>(param);
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, s->window, reinterpret_cast<POINT*>(&r), 2);
    if (r.left == s->layout->x && r.top == s->layout->y && r.right - r.left == s->layout->width &&
        r.bottom - r.top == s->layout->height && class_of(child) == class_for(s->layout->kind)) {
        s->found = child;
        return FALSE;
    }
    return TRUE;
}

HWND control_at(HWND window, std::string_view name) {
    const ControlLayout* layout = main_window_layout().find(name);
    if (!layout) return nullptr;
    ControlSearch search{window, layout, nullptr};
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

TEST(OutsideDriver, SettingsVerificationAndPluginListAsAUserDrivesThem) {
    test::TempDir home;
    std::filesystem::create_directories(home.path() / "plugin");
    std::filesystem::copy_file(wide(GATEWAY_SAMPLE_PLUGIN), home / "plugin/测试.dll");

    test::TempDir scratch;
    RunningGatewayExe gateway(home.path(), scratch / "output.txt");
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
}

} // namespace
} // namespace gw
