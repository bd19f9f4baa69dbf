// The thread pool: as many tasks at once as are handed over, threads
// reused, idle threads ended.
#include "system/thread_pool.h"

#include "support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace gw {
namespace {

using namespace std::chrono_literals;

using test::eventually;

TEST(ThreadPool, EveryTaskHandedOverRunsAtOnce) {
    // Each task waits until all of them have started: a pool that ran
    // fewer at once would never let them finish.
    constexpr int kTasks = 16;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, finished = 0;
    ThreadPool pool;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(pool.run([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait_for(lock, 10s, [&] { return started == kTasks; });
            ++finished;
            changed.notify_all();
        }));
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return finished == kTasks; }));
}

TEST(ThreadPool, ThreadsAreReusedAndEndWhenIdle) {
    ThreadPool pool(200ms);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pool.run([&] { ++ran; }));
        ASSERT_TRUE(eventually([&] { return ran == i + 1 && pool.idle_threads() == 1; }));
    }
    EXPECT_EQ(pool.threads(), 1) << "one task at a time needs one thread";
    EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
    ASSERT_TRUE(pool.run([&] { ++ran; }));
    EXPECT_TRUE(eventually([&] { return ran == 21; }));
}

TEST(ThreadPool, ATaskThatThrowsLeavesItsThreadServing) {
    ThreadPool pool;
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.run([] { throw std::runtime_error("task failed"); }));
    ASSERT_TRUE(eventually([&] { return pool.threads() == 1; }));
    ASSERT_TRUE(pool.run([&] { ++ran; }));
    EXPECT_TRUE(eventually([&] { return ran == 1; }));
}

} // namespace
} // namespace gw
