#pragma once
// Runs a program as a child with the arguments and environment a test
// gives it, optionally as another user, and collects what it writes to
// standard output and standard error.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace gw::test {

struct ChildOptions {
    // Variables to set; a value of nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> environment;
    // Run as this user (name or number) without any capability; needs root.
    std::string run_as;
};

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    // Kills the child if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    std::string out() const;
    std::string err() const;

    // Waits until standard error holds `text`; false on time-out or when the
    // child has closed it.
    bool wait_for_err(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool wait_for_out(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // The wait status once the child has ended; nullopt when it has not
    // within `timeout` (it is killed then).
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends `signal` and waits for the end.
    std::optional<int> stop(int signal);
    void signal(int signal) const;

private:
    void drain(int fd, std::string& into);
    bool wait_for(const std::string& text, bool on_err, std::chrono::milliseconds timeout) const;

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::thread out_reader_;
    std::thread err_reader_;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    bool out_closed_ = false;
    bool err_closed_ = false;
};

// The exit code of a wait status, or -1 when the child did not exit normally.
int exit_code(const std::optional<int>& status);

} // namespace gw::test
