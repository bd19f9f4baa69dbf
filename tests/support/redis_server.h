#pragma once
// A redis-server of the test's own on a free loopback port, with nothing
// saved to disk. It can be stopped and started again on the same port, as
// an outage and a recovery look to its clients.
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace gw::test {

class RedisServer {
public:
    // The full path of redis-server, or empty when it is not installed.
    static std::string binary();

    // Starts it with `extra_args` (say "--requirepass", "pw"); check `running()`.
    explicit RedisServer(std::vector<std::string> extra_args = {});
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    bool running() const { return process_ != nullptr; }
    int port() const { return port_; }
    // redis://127.0.0.1:PORT
    std::string url() const;

    // Ends it (SIGTERM, waited for).
    void stop();
    // Starts it again on the same port; false when it did not come up.
    bool restart();
    // Stops answering while keeping its connections (SIGSTOP), and back.
    void pause();
    void resume();

private:
    bool launch();

    std::vector<std::string> extra_args_;
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace gw::test
