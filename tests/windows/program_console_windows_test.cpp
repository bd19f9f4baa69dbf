// gateway.exe started three ways: as Explorer starts it (a console of its
// own, which closes unread with the program), from a console it shares
// (cmd.exe), and with its output in a pipe (a script, a service wrapper).
// --help, --version, a wrong command line and a port in use show in a
// message box the first way and print the other two; the exit code is the
// same every way.
#include "app/program_console.h"
#include "support/temp_dir.h"
#include "support/wide_strings_windows.h"
#include "support/test_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

namespace gw {
namespace {

enum class StartedFrom { explorer, console, script };

const char* name_of(StartedFrom from) {
    switch (from) {
    case StartedFrom::explorer: return "explorer";
    case StartedFrom::console: return "console";
    case StartedFrom::script: return "script";
    }
    return "?";
}

struct Outcome {
    bool exited = false;
    DWORD exit_code = 0;
    std::vector<std::string> boxes;  // the texts of the message boxes, UTF-8
    std::string output;              // standard output and error, when piped
};

using test::utf8;
using test::wide;

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

BOOL CALLBACK take_box(HWND window, LPARAM param) {
    if (class_of(window) == L"#32770" && text_of(window) == L"Tarnwell gateway") {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// A message box of the gateway's: a dialog captioned "Tarnwell gateway".
HWND find_box() {
    HWND found = nullptr;
    EnumWindows(take_box, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK keep_longest_static(HWND child, LPARAM param) {
    auto* best = reinterpret_cast<std::wstring*>(param);
    if (class_of(child) == L"Static") {
        std::wstring text = text_of(child);
        if (text.size() > best->size()) *best = text;
    }
    return TRUE;
}

// The message: the longest text of the box's static controls.
std::string message_of(HWND box) {
    std::wstring longest;
    EnumChildWindows(box, keep_longest_static, reinterpret_cast<LPARAM>(&longest));
    return utf8(longest);
}

// The build names the program by its Unix path; Wine takes it on the
// current drive, Windows programs (cmd.exe) want it whole.
std::wstring gateway_exe() {
    const std::wstring given = wide(GATEWAY_EXE);
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(full, n) : given;
}

// Runs gateway.exe with `args` as `from` would, reads every box it shows
// and dismisses it with OK, as a user would, until the program ends.
Outcome run_gateway(StartedFrom from, const std::string& args, const std::filesystem::path& directory) {
    Outcome outcome;
    std::wstring command = L"\"" + gateway_exe() + L"\" " + wide(args);
    DWORD flags = CREATE_NEW_CONSOLE;
    BOOL inherit = FALSE;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE read_end = nullptr, write_end = nullptr;
    if (from == StartedFrom::console) {
        // cmd.exe owns the new console; the gateway shares it.
        command = L"cmd.exe /c \"" + command + L"\"";
    } else if (from == StartedFrom::script) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&read_end, &write_end, &sa, 0)) return outcome;
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = write_end;
        startup.hStdError = write_end;
        inherit = TRUE;
        flags = CREATE_NO_WINDOW;
    }
    PROCESS_INFORMATION process{};
    const std::wstring dir = directory.wstring();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, inherit, flags, nullptr, dir.c_str(), &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << utf8(command) << ": error " << GetLastError();
        if (read_end) CloseHandle(read_end);
        if (write_end) CloseHandle(write_end);
        return outcome;
    }
    CloseHandle(process.hThread);
    std::thread reader;
    if (write_end) {
        CloseHandle(write_end);
        reader = std::thread([&outcome, read_end] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) outcome.output.append(buffer, got);
        });
    }
    // A generous bound for a slow Wine: a program that neither ends nor
    // shows a box by then is a failure, not a wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
            outcome.exited = true;
            break;
        }
        if (HWND box = find_box()) {
            outcome.boxes.push_back(message_of(box));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            // Until this box has gone, not to read it twice.
            while (IsWindow(box) && WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
            }
        }
    }
    if (outcome.exited) {
        GetExitCodeProcess(process.hProcess, &outcome.exit_code);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hProcess);
    if (reader.joinable()) reader.join();
    if (read_end) CloseHandle(read_end);
    return outcome;
}

struct Case {
    const char* name;
    std::string args;
    DWORD exit_code;
    std::string says;  // a piece of what the program tells
};

TEST(ProgramConsole, ExplorerShowsABoxAConsoleOrAScriptReadsTheText) {
    test::TempDir home;
    uint16_t busy_port = 0;
    auto holder = test::TestSocket::listen_loopback(busy_port);
    const std::string port = std::to_string(busy_port);
    const std::string at_home = "--home \"" + utf8(home.path().wstring()) + "\" ";
    const std::vector<Case> cases = {
        {"help", "--help", 0, "usage: gateway [--headless]"},
        {"version", "--version", 0, "gateway " GATEWAY_VERSION},
        {"wrong command line", "--port", 2, "(gateway --help tells more)"},
        {"port in use, window", at_home + "--port " + port, 1, "cannot listen on port " + port + ":"},
        {"port in use, headless", at_home + "--headless --port " + port, 1, "cannot listen on port " + port + ":"},
        // Windows' own command names the holder, not a Linux one.
        {"port in use, what to run", at_home + "--headless --port " + port, 1, "netstat -ano -p tcp | findstr"},
    };
    for (const Case& c : cases) {
        for (StartedFrom from : {StartedFrom::explorer, StartedFrom::console, StartedFrom::script}) {
            SCOPED_TRACE(std::string(c.name) + ", started from " + name_of(from));
            const Outcome outcome = run_gateway(from, c.args, home.path());
            ASSERT_TRUE(outcome.exited) << "still running; boxes: " << outcome.boxes.size();
            EXPECT_EQ(outcome.exit_code, c.exit_code);
            if (from == StartedFrom::explorer) {
                ASSERT_EQ(outcome.boxes.size(), 1u);
                EXPECT_NE(outcome.boxes[0].find(c.says), std::string::npos) << outcome.boxes[0];
            } else {
                EXPECT_TRUE(outcome.boxes.empty()) << outcome.boxes[0];
            }
            if (from == StartedFrom::script) {
                EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
            }
        }
    }
    // Nothing was made in the program directory: no gateway started.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "plugin"));
}

// A console shows bytes in its code page (936 on a Chinese Windows, 437
// elsewhere): the menu's Chinese and emoji must reach it as UTF-16.
TEST(ProgramConsole, AConsoleGetsTheTextAsUtf16AndAPipeAsUtf8) {
    const HANDLE out_before = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE in_before = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE err_before = GetStdHandle(STD_ERROR_HANDLE);
    const auto new_screen = [] {
        return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr);
    };
    // A test started from a Unix shell under Wine has a console without
    // screen buffers: it takes a console of its own for the test.
    HANDLE screen = new_screen();
    bool allocated = false;
    if (screen == INVALID_HANDLE_VALUE) {
        FreeConsole();
        allocated = AllocConsole() != FALSE;
        screen = new_screen();
    }
    const auto restore = [&] {
        SetStdHandle(STD_OUTPUT_HANDLE, out_before);
        SetStdHandle(STD_INPUT_HANDLE, in_before);
        SetStdHandle(STD_ERROR_HANDLE, err_before);
    };
    if (screen == INVALID_HANDLE_VALUE) restore();
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    SetStdHandle(STD_OUTPUT_HANDLE, screen);
    const std::string text = "今日歌曲 👍 menu";
    const bool written = write_to_console(stdout, text);
    std::wstring shown(32, L'\0');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, 0}, &read);
    shown.resize(read);

    CloseHandle(screen);
    if (allocated) FreeConsole();
    restore();
    EXPECT_TRUE(written);
    // How many cells an emoji or a wide character fills is the console's
    // business; the characters must be themselves.
    EXPECT_EQ(utf8(shown).find("今日歌曲"), 0u) << utf8(shown);
    EXPECT_NE(utf8(shown).find(" menu"), std::string::npos) << utf8(shown);

    // Not a console: nothing is written, the caller prints the bytes.
    test::TempDir dir;
    HANDLE file = CreateFileW((dir.path() / "out.txt").wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    const bool to_file = write_to_console(stdout, text);
    SetStdHandle(STD_OUTPUT_HANDLE, out_before);
    CloseHandle(file);
    EXPECT_FALSE(to_file);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "out.txt"), 0u);
}

} // namespace
} // namespace gw
