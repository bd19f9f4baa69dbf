#pragma once
// Runs the real `gateway --headless` (or, when asked, the gateway with its
// window) as a child process on a free loopback port, collects what it logs
// on standard output, and stops it.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace gw::test {

class GatewayProcess {
public:
    // `home` is the program directory given with --home. A `handle_limit`
    // above 0 is the child's limit on open files, soft and hard, set before
    // it starts.
    GatewayProcess(const std::string& binary, const std::filesystem::path& home,
                   const std::vector<std::string>& extra_args = {}, long handle_limit = 0,
                   bool headless = true);
    // `command` is the program with what goes before the gateway's own
    // arguments (a Windows build: the Wine loader, then gateway.exe).
    GatewayProcess(const std::vector<std::string>& command, const std::filesystem::path& home,
                   const std::vector<std::string>& extra_args = {}, long handle_limit = 0,
                   bool headless = true);
    ~GatewayProcess();
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    // 0 when the gateway did not come up.
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Everything written to standard output so far (UTF-8).
    std::string log() const;
    // Waits until the log holds `text` `count` times; false on time-out.
    bool wait_for_log(const std::string& text, int count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Everything written to standard error so far.
    std::string errors() const;

    // Sends `signal_number` to the running gateway.
    void signal(int signal_number) const;

    // Sends `signal_number` and waits; returns the wait status (or -1).
    int stop(int signal_number = SIGTERM);

private:
    void drain(int fd, std::string& into);

    pid_t pid_ = -1;
    int port_ = 0;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    std::thread reader_;
    std::thread error_reader_;
    mutable std::mutex mutex_;
    mutable std::string log_;
    std::string errors_;
};

// How many times `needle` occurs in `haystack`.
int count_of(const std::string& haystack, const std::string& needle);

} // namespace gw::test
