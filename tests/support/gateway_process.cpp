#include "support/gateway_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <regex>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gw::test {

int count_of(const std::string& haystack, const std::string& needle) {
    if (needle.empty()) return 0;
    int n = 0;
    for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

namespace {

// Where the `n`th occurrence of `needle` starts (counted as count_of does).
size_t nth_position(const std::string& haystack, const std::string& needle, int n) {
    size_t pos = haystack.find(needle);
    while (--n > 0 && pos != std::string::npos) pos = haystack.find(needle, pos + needle.size());
    return pos;
}

} // namespace

GatewayProcess::GatewayProcess(const std::string& binary, const std::filesystem::path& home,
                               const std::vector<std::string>& extra_args, long handle_limit, bool headless)
    : GatewayProcess(std::vector<std::string>{binary}, home, extra_args, handle_limit, headless) {}

GatewayProcess::GatewayProcess(const std::vector<std::string>& command, const std::filesystem::path& home,
                               const std::vector<std::string>& extra_args, long handle_limit, bool headless) {
    if (command.empty()) return;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<std::string> args = command;
    if (headless) args.push_back("--headless");
    for (const char* a : {"--port", "0", "--home"}) args.push_back(a);
    args.push_back(home.string());
    bool has_api_base = false;
    for (const auto& a : extra_args) has_api_base = has_api_base || a == "--api-base";
    if (!has_api_base) {
        // Nothing listens on port 1: the start-up token refresh fails at once.
        args.push_back("--api-base");
        args.push_back("http://127.0.0.1:1");
    }
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        if (handle_limit > 0) {
            rlimit limit{static_cast<rlim_t>(handle_limit), static_cast<rlim_t>(handle_limit)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    stdout_fd_ = out[0];
    stderr_fd_ = err[0];
    if (pid_ < 0) return;
    reader_ = std::thread([this] { drain(stdout_fd_, log_); });

    // Wait for "listening on port N" on standard error.
    std::string err_text;
    static const std::regex listening("listening on port ([0-9]+)");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{stderr_fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(stderr_fd_, buf, sizeof buf);
        if (n <= 0) break;
        err_text.append(buf, static_cast<size_t>(n));
        std::smatch m;
        if (std::regex_search(err_text, m, listening)) {
            port_ = std::stoi(m[1]);
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        errors_ = err_text;
    }
    // Keep reading, so that a chatty child never blocks on a full pipe.
    error_reader_ = std::thread([this] { drain(stderr_fd_, errors_); });
}

namespace {

// Appends what `fd` holds right now; false at its end. The caller holds the
// lock, so that reads from two threads keep the order of the bytes.
bool read_pending(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

void GatewayProcess::drain(int fd, std::string& into) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        std::lock_guard lock(mutex_);
        if (!read_pending(fd, into)) break;
    }
}

std::string GatewayProcess::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::string GatewayProcess::log() const {
    std::lock_guard lock(mutex_);
    // What the gateway wrote before this call counts, even when the reader
    // thread has not come round to it yet.
    if (stdout_fd_ >= 0 && reader_.joinable()) read_pending(stdout_fd_, log_);
    return log_;
}

bool GatewayProcess::wait_for_log(const std::string& text, int count, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The log reaches the pipe in pieces of the stream's buffer, so an
        // entry can be half there: wait until the entry holding the last
        // occurrence has its end too.
        const std::string now = log();
        if (count <= 0) return true;
        if (count_of(now, text) >= count && now.find("\r\n\r\n", nth_position(now, text, count)) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void GatewayProcess::signal(int signal_number) const {
    if (pid_ > 0) ::kill(pid_, signal_number);
}

int GatewayProcess::stop(int signal_number) {
    int status = -1;
    if (pid_ > 0) {
        ::kill(pid_, signal_number);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (error_reader_.joinable()) error_reader_.join();
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
    if (stderr_fd_ >= 0) ::close(stderr_fd_);
    stdout_fd_ = stderr_fd_ = -1;
    return status;
}

GatewayProcess::~GatewayProcess() { stop(); }

} // namespace gw::test
