/*
 * Starts a program with fork and execve, giving it the parent's environment as edited by the
 * options and, when a user is named, that user's ids. Standard output and standard error reach the
 * parent through two pipes, each drained by its own thread that appends under one mutex and then
 * marks its stream closed. wait_for polls those buffers every 10 ms, while wait reaps the child
 * with non-blocking waitpid until a deadline, killing and reaping it when the deadline passes.
 * Once status_ holds a value the child has been reaped, so signal and the destructor send nothing
 * to its pid.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gw::test {
namespace {

// Everything the child needs is prepared here, before the fork: after it,
// only async-signal-safe calls may run.
struct Identity {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// An empty name and an unknown name both give change false; the constructor tells them apart by
// run_as and starts nothing for an unknown name.
Identity identity_of(const std::string& user) {
    Identity id;
    if (user.empty()) return id;
    const passwd* entry = ::getpwnam(user.c_str());
    if (!entry) return id;
    id.change = true;
    id.uid = entry->pw_uid;
    id.gid = entry->pw_gid;
    return id;
}

} // namespace

int exit_code(const std::optional<int>& status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) return;
    const Identity identity = identity_of(options.run_as);
    if (!options.run_as.empty() && !identity.change) return;

    // A map of the parent's variables lets options replace or remove names and yields one sorted
    // entry per name.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> env_entries;
    for (const auto& [name, value] : env) env_entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // execve takes non-const char pointers, so argp and envp point into these local copies, which
    // live until after the fork.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps the originals out of the program, while the copies made by dup2 onto 1
    // and 2 stay open.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    pid_ = ::fork();
    // Exit code 126 means the identity change failed and 127 means execve failed.
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Dropping to an ordinary user also clears every capability.
        if (identity.change &&
            (::setgroups(0, nullptr) != 0 || ::setgid(identity.gid) != 0 || ::setuid(identity.uid) != 0))
            ::_exit(126);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // A failed fork leaves pid_ negative, so started() is false and no reader thread exists.
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return;
    }
    // The closed flag lets wait_for give up at once when the stream has ended, rather than waiting
    // out its timeout.
    out_reader_ = std::thread([this, fd = out[0]] {
        drain(fd, out_);
        ::close(fd);
        std::lock_guard lock(mutex_);
        out_closed_ = true;
    });
    err_reader_ = std::thread([this, fd = err[0]] {
        drain(fd, err_);
        ::close(fd);
        std::lock_guard lock(mutex_);
        err_closed_ = true;
    });
}

void ChildProcess::drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file; any error other than EINTR also ends the drain.
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        into.append(buf, static_cast<size_t>(n));
    }
}

std::string ChildProcess::out() const {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string ChildProcess::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

bool ChildProcess::wait_for(const std::string& text, bool on_err, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            const std::string& stream = on_err ? err_ : out_;
            if (stream.find(text) != std::string::npos) return true;
            // The text is looked for before the closed flag is checked, so text written just
            // before the close still counts.
            if (on_err ? err_closed_ : out_closed_) return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ChildProcess::wait_for_err(const std::string& text, std::chrono::milliseconds timeout) const {
    return wait_for(text, true, timeout);
}

bool ChildProcess::wait_for_out(const std::string& text, std::chrono::milliseconds timeout) const {
    return wait_for(text, false, timeout);
}

void ChildProcess::signal(int signal) const {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return std::nullopt;
    if (!status_) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = status;
                break;
            }
            // When waitpid fails otherwise, status_ stays empty and the readers are still joined
            // below.
            if (done < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                status_ = status;  // reaped: never signalled again
                if (out_reader_.joinable()) out_reader_.join();
                if (err_reader_.joinable()) err_reader_.join();
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The pipes close with the child (unless it left a grandchild holding
    // them, which these programs do not).
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
    return status_;
}

std::optional<int> ChildProcess::stop(int signal_number) {
    signal(signal_number);
    return wait();
}

ChildProcess::~ChildProcess() {
    // Killing first makes the pipes close, so the joins below cannot hang on a child that would
    // not exit.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

} // namespace gw::test
