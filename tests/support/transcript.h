#pragma once
// One ordered record of what the core did: the log lines it wrote and what
// it sent and closed on a client link, from any thread. Log lines are kept
// in UTF-8 so that failures read well.
#include "server/client_link.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace gw::test {

class Transcript : public ClientLink {
public:
    // Install as the host's log sink: [transcript](auto& text) { transcript->log(text); }
    void log(const std::string& local_text);
    void send(ClientId client, std::string bytes) override;
    void disconnect(ClientId client) override;

    // "log: ...", "send N: ...", "close N", in the order they happened.
    std::vector<std::string> entries() const;
    void clear();
    // Waits until `n` clients have been closed; false after ten seconds.
    bool wait_closed(size_t n) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> entries_;
    size_t closed_ = 0;
};

} // namespace gw::test
