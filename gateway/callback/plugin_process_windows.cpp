#include "callback/plugin_process.h"

#include "callback/plugin_frames.h"
#include "callback/plugin_host.h"
#include "system/pe_machine.h"
#include "system/program_paths.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace gw {
namespace {

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The plug-in path is code page 936 whatever the system's ANSI code page:
// on the command line it goes as hex, so no conversion can spoil it.
std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string from_hex(const std::string& hex) {
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1])));
    return out;
}

bool write_all(HANDLE pipe, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        DWORD n = 0;
        if (!::WriteFile(pipe, bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent), &n, nullptr)) return false;
        sent += n;
    }
    return true;
}

class WindowsPluginProcess : public PluginProcess {
public:
    WindowsPluginProcess(HANDLE process, HANDLE pipe)
        : process_(process), pipe_(pipe), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~WindowsPluginProcess() override {
        pipe_.reset();
        kill();
        ::WaitForSingleObject(process_.get(), INFINITE);
    }

    Result exchange(const std::string& call_frames, std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t sent = 0;
        while (sent < call_frames.size()) {
            DWORD n = 0;
            const Step step = io(true, const_cast<char*>(call_frames.data()) + sent,
                                 static_cast<DWORD>(call_frames.size() - sent), deadline, &n);
            if (step != Step::done) return {step == Step::timed_out ? Outcome::timed_out : Outcome::ended, {}};
            sent += n;
        }
        std::string buffer;
        std::vector<char> chunk(65536);
        for (;;) {
            bool broken = false;
            if (auto reply = take_frame(buffer, &broken)) return {Outcome::replied, std::move(*reply)};
            if (broken) return {};
            DWORD n = 0;
            const Step step = io(false, chunk.data(), static_cast<DWORD>(chunk.size()), deadline, &n);
            if (step != Step::done) return {step == Step::timed_out ? Outcome::timed_out : Outcome::ended, {}};
            buffer.append(chunk.data(), n);
        }
    }

    void kill() override { ::TerminateProcess(process_.get(), 1); }
    bool gone() override { return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

private:
    enum class Step { done, ended, timed_out };

    // One read or write on the pipe, bounded by the deadline. A host that
    // dies (or is killed) breaks the pipe, which ends the wait.
    Step io(bool write, char* data, DWORD size, std::chrono::steady_clock::time_point deadline, DWORD* done) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        ::ResetEvent(event_.get());
        const BOOL ok = write ? ::WriteFile(pipe_.get(), data, size, nullptr, &overlapped)
                              : ::ReadFile(pipe_.get(), data, size, nullptr, &overlapped);
        if (!ok && ::GetLastError() != ERROR_IO_PENDING) return Step::ended;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left.count(), 0x7FFFFFFF));
        if (::WaitForSingleObject(event_.get(), wait) == WAIT_TIMEOUT) {
            ::CancelIoEx(pipe_.get(), &overlapped);
            ::GetOverlappedResult(pipe_.get(), &overlapped, done, TRUE);
            return Step::timed_out;
        }
        return ::GetOverlappedResult(pipe_.get(), &overlapped, done, FALSE) ? Step::done : Step::ended;
    }

    OwnedHandle process_;
    OwnedHandle pipe_;
    OwnedHandle event_;
};

// The gateway itself hosts plug-ins of its own word size; a plug-in of the
// other goes to the host of that size beside it.
std::filesystem::path host_program_for(const std::filesystem::path& gateway, const std::string& plugin_path_local) {
    const PeMachine own = sizeof(void*) == 8 ? PeMachine::x64 : PeMachine::x86;
    const PeMachine machine = pe_machine_of_file(to_native_path(plugin_path_local));
    if (machine == PeMachine::unknown || machine == own) return gateway;
    return gateway.parent_path() / (machine == PeMachine::x86 ? L"plugin-host-x86.exe" : L"plugin-host-x64.exe");
}

} // namespace

std::unique_ptr<PluginProcess> start_plugin_process(const std::filesystem::path& gateway,
                                                    const std::string& plugin_path_local) {
    const std::filesystem::path program = host_program_for(gateway, plugin_path_local);
    static std::atomic<unsigned> next{0};
    const std::wstring name = L"\\\\.\\pipe\\tarnwell-gateway-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(next++);
    OwnedHandle server(::CreateNamedPipeW(name.c_str(),
                                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                          1, 65536, 65536, 0, nullptr));
    if (server.get() == INVALID_HANDLE_VALUE) return nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle client(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0,
                                     nullptr));
    if (client.get() == INVALID_HANDLE_VALUE) return nullptr;

    // Whatever a plug-in prints goes to standard error, not into the log.
    HANDLE error_output = nullptr;
    const HANDLE own_error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (own_error && own_error != INVALID_HANDLE_VALUE)
        ::DuplicateHandle(::GetCurrentProcess(), own_error, ::GetCurrentProcess(), &error_output, 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
    OwnedHandle error_copy(error_output);

    // Only these handles go to the host: one of the server's connections
    // held open there would outlive the gateway's close.
    std::vector<HANDLE> inherited{client.get()};
    if (error_output) inherited.push_back(error_output);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
    const bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = error_output;
    startup.StartupInfo.hStdError = error_output;
    startup.lpAttributeList = listed ? attributes : nullptr;
    const std::string argument = kPluginHostArgument;
    const std::string hex = to_hex(plugin_path_local);
    std::wstring command = L"\"" + program.wstring() + L"\" " + std::wstring(argument.begin(), argument.end()) + L" " +
                           std::wstring(hex.begin(), hex.end()) + L" " +
                           std::to_wstring(reinterpret_cast<std::uintptr_t>(client.get())) + L" " +
                           std::to_wstring(::GetCurrentProcessId());
    PROCESS_INFORMATION info{};
    // A group of its own: Ctrl+C at the console is the gateway's to handle.
    const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                          (listed ? EXTENDED_STARTUPINFO_PRESENT : 0) | CREATE_NEW_PROCESS_GROUP,
                                          nullptr, nullptr, &startup.StartupInfo, &info);
    ::DeleteProcThreadAttributeList(attributes);
    if (!started) return nullptr;
    ::CloseHandle(info.hThread);
    return std::make_unique<WindowsPluginProcess>(info.hProcess, server.release());
}

namespace {

// Ends the host with the exception's code before any registered debugger
// (Wine starts winedbg, Windows may start one too) can take it and keep the
// process alive: the gateway must see the crash as the host's end.
LONG WINAPI end_host_on_crash(EXCEPTION_POINTERS* exception) {
    const UINT code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 1;
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int run_plugin_host(int argc, char** argv) {
    if (argc != 5) return 2;
    const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    const DWORD gateway_id = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    // A crash ends the host at once: no error box for nobody to close, no
    // debugger; the gateway tells of it.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(end_host_on_crash);
    // A host never outlives its gateway, even while the plug-in is stuck.
    if (HANDLE gateway = ::OpenProcess(SYNCHRONIZE, FALSE, gateway_id)) {
        std::thread([gateway] {
            ::WaitForSingleObject(gateway, INFINITE);
            ::TerminateProcess(::GetCurrentProcess(), 0);
        }).detach();
    }
    return serve_plugin_calls(
        from_hex(argv[2]),
        [pipe](char* into, std::size_t size) -> std::size_t {
            DWORD n = 0;
            return ::ReadFile(pipe, into, static_cast<DWORD>(size), &n, nullptr) ? n : 0;
        },
        [pipe](const std::string& bytes) { return write_all(pipe, bytes); });
}

} // namespace gw
