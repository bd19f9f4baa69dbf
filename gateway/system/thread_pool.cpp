/*
 * Runs each task either on an idle worker, through a shared queue, or on a newly started detached
 * thread. The pool and its workers share one State through shared_ptr, so every thread keeps it
 * alive for as long as it runs. A worker counts itself idle while it waits up to idle_linger for a
 * queued task, and it ends when it wakes to an empty queue. The destructor sets stopping and waits
 * until the thread count reaches zero. Tasks still queued at that point are run first, because a
 * worker ends only when the queue is empty.
 */
#include "system/thread_pool.h"

#include <thread>

namespace gw {

ThreadPool::ThreadPool(std::chrono::milliseconds idle_linger) : state_(std::make_shared<State>()) {
    state_->idle_linger = idle_linger;
}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->work.notify_all();
    // Waiting on threads == 0 also covers threads that run() has counted but that have not started
    // yet.
    state_->ended.wait(lock, [this] { return state_->threads == 0; });
}

bool ThreadPool::run(std::function<void()> task) {
    std::unique_lock lock(state_->mutex);
    // A task is queued only when there are more idle threads than queued tasks, so every queued
    // task has a waiting thread. With 2 idle and 1 queued it is queued; with 1 idle and 1 queued a
    // new thread is started.
    if (state_->idle > static_cast<int>(state_->tasks.size())) {
        state_->tasks.push_back(std::move(task));
        state_->work.notify_one();
        return true;
    }
    // The thread is counted before the lock is released, so a destructor that runs meanwhile still
    // waits for it.
    ++state_->threads;
    lock.unlock();
    try {
        std::thread([state = state_, first = std::move(task)]() mutable { serve(state, std::move(first)); }).detach();
        return true;
    } catch (...) {
        // Starting the thread failed, so the count is taken back and the destructor, which may be
        // waiting on ended, is woken.
        lock.lock();
        --state_->threads;
        state_->ended.notify_all();
        return false;
    }
}

int ThreadPool::idle_threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle;
}

int ThreadPool::threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void ThreadPool::serve(const std::shared_ptr<State>& state, std::function<void()> task) {
    for (;;) {
        try {
            task();
        } catch (...) {
            // Nothing may escape a pool thread.
        }
        task = nullptr;  // what it holds goes before the thread counts as idle
        std::unique_lock lock(state->mutex);
        ++state->idle;
        // The wait returns on timeout as well, with the predicate false.
        state->work.wait_for(lock, state->idle_linger, [&] { return !state->tasks.empty() || state->stopping; });
        --state->idle;
        // An empty queue here means the wait timed out, or the pool is stopping with nothing left
        // to run.
        if (state->tasks.empty()) {
            // Idle too long, or the end.
            --state->threads;
            state->ended.notify_all();
            return;
        }
        task = std::move(state->tasks.front());
        state->tasks.pop_front();
    }
}

} // namespace gw
