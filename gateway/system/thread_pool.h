#pragma once
// Threads kept for reuse: a task runs on an idle thread when there is one
// and on a new thread otherwise, so as many tasks run at once as are
// handed over. A thread idle for `idle_linger` ends. How many may run at
// once is the caller's to bound.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace gw {

class ThreadPool {
public:
    explicit ThreadPool(std::chrono::milliseconds idle_linger = std::chrono::seconds(30));
    // Waits for the tasks handed over and for every thread to end.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False when the task could not be handed to any thread (no thread to
    // be had); it then does not run.
    bool run(std::function<void()> task);

    int threads() const;
    int idle_threads() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable work;   // a task, or the end
        std::condition_variable ended;  // a thread has ended
        std::deque<std::function<void()>> tasks;
        int threads = 0;
        int idle = 0;
        bool stopping = false;
        std::chrono::milliseconds idle_linger;
    };
    static void serve(const std::shared_ptr<State>& state, std::function<void()> task);

    std::shared_ptr<State> state_;
};

} // namespace gw
