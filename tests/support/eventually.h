#pragma once
// Waits for something another thread or process brings about: polls `done`
// until it holds, or gives up after `limit`. Never a measure of time.
#include <chrono>
#include <functional>
#include <thread>

namespace gw::test {

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace gw::test
