/*
 * Runs a private redis-server child process for a test. The constructor picks a free loopback port
 * and calls launch, which finds the binary and builds an argument list that turns off saving and
 * points the working directory at the object's temporary directory. launch keeps the process only
 * after the child prints its ready line. stop, restart, pause and resume then act on that one
 * child through signals, and restart reuses port_, so clients find the server again at the same
 * address.
 */
#include "support/redis_server.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gw::test {
namespace {

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The socket
// is closed right away, so the port is only likely to stay free. Returns 0 if any step fails.
int free_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace

std::string RedisServer::binary() {
    const char* path = std::getenv("PATH");
    // The fixed directories are added so that /usr/bin and /usr/sbin are searched even when PATH
    // is unset. With no PATH, the string starts with ':', and that empty first segment is skipped.
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/usr/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / "redis-server";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

RedisServer::RedisServer(std::vector<std::string> extra_args) : extra_args_(std::move(extra_args)) {
    // Another process may take the free port between the look and the
    // start: a few tries.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = free_loopback_port();
        // A port of 0 means no free port was found, so launching is skipped for this try.
        if (port_ != 0) launch();
    }
}

RedisServer::~RedisServer() { stop(); }

std::string RedisServer::url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

bool RedisServer::launch() {
    const std::string path = binary();
    if (path.empty()) return false;
    std::vector<std::string> argv{path, "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
                                  "--appendonly", "no", "--daemonize", "no", "--dir", dir_.path().string(),
                                  "--protected-mode", "no"};
    argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
    auto process = std::make_unique<ChildProcess>(argv);
    // If the child fails to start or is not ready within ten seconds, the local unique_ptr is
    // destroyed and process_ stays null.
    if (!process->started() || !process->wait_for_out("Ready to accept connections", std::chrono::seconds(10)))
        return false;
    process_ = std::move(process);
    return true;
}

void RedisServer::stop() {
    if (!process_) return;
    // A child stopped by pause() would not act on SIGTERM until it is continued, so it is sent
    // SIGCONT first.
    process_->signal(SIGCONT);
    process_->stop(SIGTERM);
    process_.reset();
}

bool RedisServer::restart() {
    stop();
    // The same port_ is tried up to 20 times with 100 ms between tries, on top of each launch's
    // own wait of up to ten seconds.
    for (int attempt = 0; attempt < 20 && !process_; ++attempt) {
        if (launch()) return true;
        ::usleep(100000);
    }
    return false;
}

void RedisServer::pause() {
    if (process_) process_->signal(SIGSTOP);
}

void RedisServer::resume() {
    if (process_) process_->signal(SIGCONT);
}

} // namespace gw::test
