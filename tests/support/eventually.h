#pragma once
// Waits for state that another thread changes and that offers nothing to
// wait on: checks it every few milliseconds until it holds or the bound passes.
#include <chrono>
#include <thread>

namespace gw::test {

template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace gw::test
