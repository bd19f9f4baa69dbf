#include "callback/plugin_process.h"

#include "callback/plugin_frames.h"
#include "callback/plugin_host.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gw {
namespace {

// The host finds its end of the socket pair here.
constexpr int kHostChannel = 3;

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

class PosixPluginProcess : public PluginProcess {
public:
    PosixPluginProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~PosixPluginProcess() override {
        ::close(fd_);
        kill();
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }

    Result exchange(const std::string& call_frames, std::chrono::milliseconds timeout) override {
        if (!send_all(fd_, call_frames)) return {};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string buffer;
        char chunk[65536];
        for (;;) {
            bool broken = false;
            if (auto reply = take_frame(buffer, &broken)) return {Outcome::replied, std::move(*reply)};
            if (broken) return {};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {Outcome::timed_out, {}};
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (ready < 0 && errno != EINTR) return {};
            if (ready <= 0) continue;
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};  // the host is gone
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void kill() override {
        // The pid stays ours until the destructor reaps it.
        ::kill(pid_, SIGKILL);
    }

    // A dead host's end of the pair is closed: the hang-up shows at once.
    bool gone() override {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

private:
    pid_t pid_;
    int fd_;
};

// Ends the host as soon as the gateway's end of the pipe closes, even while
// the plug-in is stuck in a call: a host never outlives its gateway.
void watch_gateway(int fd) {
    std::thread([fd] {
        for (;;) {
            pollfd p{fd, POLLRDHUP, 0};
            if (::poll(&p, 1, -1) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) ::_exit(0);
        }
    }).detach();
}

} // namespace

std::unique_ptr<PluginProcess> start_plugin_process(const std::filesystem::path& program,
                                                    const std::string& plugin_path_local) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    // The child's end must not sit on the number it is moved to: dup2 onto
    // itself would leave it close-on-exec.
    int child = pair[1];
    if (child == kHostChannel) {
        child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kHostChannel + 1);
        ::close(pair[1]);
        if (child < 0) {
            ::close(pair[0]);
            return nullptr;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child, kHostChannel);
    // Whatever a plug-in prints stays out of the log on standard output.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // Not every descriptor of the gateway is close-on-exec (the server's
    // connections): a host holding one would keep it open past its close.
    posix_spawn_file_actions_addclosefrom_np(&actions, kHostChannel + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl+C at the terminal is the gateway's to
    // handle, and the gateway ends its hosts. Signals as by default,
    // whatever the starting thread had blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string argument0 = program.string(), argument1 = kPluginHostArgument, argument2 = plugin_path_local;
    char* argv[] = {argument0.data(), argument1.data(), argument2.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(child);
    if (error != 0) {
        ::close(pair[0]);
        return nullptr;
    }
    return std::make_unique<PosixPluginProcess>(pid, pair[0]);
}

int run_plugin_host(int argc, char** argv) {
    if (argc != 3) return 2;
    // The gateway ends its hosts itself; a signal meant for the whole
    // group (a service manager stopping) must not kill a call half done.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    const int fd = kHostChannel;
    watch_gateway(fd);
    return serve_plugin_calls(
        argv[2],
        [fd](char* into, std::size_t size) -> std::size_t {
            for (;;) {
                const ssize_t n = ::recv(fd, into, size, 0);
                if (n < 0 && errno == EINTR) continue;
                return n > 0 ? static_cast<std::size_t>(n) : 0;
            }
        },
        [fd](const std::string& bytes) { return send_all(fd, bytes); });
}

} // namespace gw
