#pragma once
// Waits for something another thread does, without a timed assertion: the
// limit only ends a test that would otherwise hang.
#include <chrono>
#include <thread>

namespace gw::test {

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace gw::test
