#pragma once
// A forwarding HTTP proxy on loopback for tests: a request in absolute
// form goes on to the named 127.0.0.1 port in origin form, a CONNECT
// becomes a tunnel of bytes (so https goes through it end to end). Every
// head it was asked is recorded, its Proxy-Authorization line included.
// Targets other than loopback ports are answered 502. Stops and joins its
// threads when destroyed.
#include "support/mock_http_server.h"

#include <memory>
#include <string>
#include <vector>

namespace gw::test {

class TestProxy {
public:
    TestProxy();  // throws when it cannot listen
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    // "127.0.0.1:PORT".
    std::string address() const;
    // The heads asked of the proxy, in order (the bodies are not kept).
    std::vector<MockRequest> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace gw::test
