// The host scope builds the gateway's core from the host's description and
// ends it again, after the workers that still use it.
#include "app/host_scope.h"

#include "callback/text_worker.h"
#include "support/fixed_clock.h"
#include "support/recording_link.h"
#include "support/temp_dir.h"
#include "system/program_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace gw {
namespace {

TEST(HostScope, BuildsTheCoreFromTheDescription) {
    // This marks blocking work as abandoned before any scope exists. The check further down then
    // shows that building a HostScope clears this process-wide state.
    abandon_blocking_work();  // left over from an earlier host

    test::TempDir home;
    std::vector<std::string> lines;
    int blocking_calls = 0;
    std::shared_ptr<Core> kept;
    {
        Host host;
        host.program_directory = home.path();
        // The value ends in two slashes, and both are stripped, as the api_base check shows.
        host.api_base = "http://127.0.0.1:9/base//";
        host.text_worker_limit = 3;
        host.clock = test::christmas_morning_clock();
        host.log = [&lines](const std::string& text) { lines.push_back(text); };
        host.plugin_list = [] { return std::vector<std::string>{"a.dll", "b.dll"}; };
        // The runner counts each call and then runs the work inline on the calling thread, so the
        // count is exact as soon as run_blocking returns.
        host.blocking_runner = [&blocking_calls](const std::function<void()>& work) {
            ++blocking_calls;
            work();
        };
        // The Host's lambdas capture lines and blocking_calls by reference. Both are declared
        // outside the block, so they outlive the scope.
        HostScope scope(std::move(host));
        const Core& core = *scope.core();

        EXPECT_EQ(core.program_directory, from_native_path(home.path()));
        // path() joins the name with '/' onto the UTF-8 form of the directory, and the non-ASCII
        // name is kept.
        EXPECT_EQ(core.path("配置.ini"), from_native_path(home.path()) + "/配置.ini");
        EXPECT_EQ(core.api_base, "http://127.0.0.1:9/base") << "trailing slashes go";
        EXPECT_EQ(core.workers.limit(), 3);
        EXPECT_EQ(core.time_text(), test::kChristmasMorningText);
        EXPECT_EQ(core.create_time_text(), test::kChristmasMorningCreateTime);
        EXPECT_NE(core.record, nullptr) << "a record in memory";
        EXPECT_FALSE(core.courier) << "no customer-service messages unless described";
        EXPECT_FALSE(blocking_work_abandoned());
        core.append_log("line\r\n");
        EXPECT_EQ(lines, std::vector<std::string>{"line\r\n"});
        EXPECT_EQ(core.plugins(), (std::vector<std::string>{"a.dll", "b.dll"}));
        run_blocking([] {});
        EXPECT_EQ(blocking_calls, 1);
        // The shared_ptr keeps the core alive after the scope has ended.
        kept = scope.core();
    }
    // One call came from the explicit run_blocking. The second comes from ending the scope, which
    // waits for workers through the runner: 1 + 1 = 2.
    EXPECT_EQ(blocking_calls, 2) << "the wait for workers goes through the runner";
    // A worker that outlived the scope still has the core, but its lines go nowhere.
    EXPECT_TRUE(kept->ended());
    // After ended(), both kinds of log call are dropped, so lines stays at the single entry from
    // before.
    kept->append_log("dropped\r\n");
    kept->log_event("dropped");
    EXPECT_EQ(lines.size(), 1u);
    blocking_calls = 0;
    run_blocking([] {});
    // After the scope, run_blocking no longer reaches the host's counting runner.
    EXPECT_EQ(blocking_calls, 0) << "the runner went with the scope";
}

TEST(HostScope, WithoutAProgramDirectoryTheProgramFilesDirectoryServes) {
    HostScope scope(Host{});
    EXPECT_EQ(scope.core()->program_directory, program_directory());
    EXPECT_EQ(scope.core()->api_base, "https://api.weixin.qq.com");
}

// A mutex and a condition variable force an order. The worker blocks inside plugin_list, and the
// runner, which is called only when the scope ends, releases it.
TEST(HostScope, EndingWaitsForRunningWorkersBeforeEndingTheCore) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, open = false;
    std::atomic<int> list_reads{0};
    std::vector<std::string> lines;
    auto link = std::make_shared<test::RecordingLink>();
    std::shared_ptr<Core> kept;
    {
        Host host;
        host.log = [&lines](const std::string& text) { lines.push_back(text); };
        // The worker holds inside its read of the plug-in list until the
        // scope has begun to end.
        host.plugin_list = [&] {
            // The lambda tells the test it is inside, then waits until the runner sets open.
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            ++list_reads;
            return std::vector<std::string>{};
        };
        // The gate opens before work() runs. So the worker finishes while the scope is waiting for
        // it, and not before the scope has begun to end.
        host.blocking_runner = [&](const std::function<void()>& work) {
            {
                std::lock_guard lock(mutex);
                open = true;
                changed.notify_all();
            }
            work();
        };
        HostScope scope(std::move(host));
        kept = scope.core();
        // This starts a text worker for client 5 on the recording link. While it handles "<xml/>",
        // it reads the plug-in list.
        start_text_worker(*kept, link, 5, "<xml/>", "gh", "o1");
        // lock is declared after scope, so it is destroyed first. The mutex is free again before
        // the scope's end calls the runner, which locks it.
        std::unique_lock lock(mutex);
        // The wait gives up after 10 seconds, and ASSERT then leaves the test instead of hanging.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    // Answered before the scope returned, with the core still whole: its
    // "received" line reached the log.
    EXPECT_EQ(link->closed(), std::vector<ClientId>{5});
    // The plug-in list was read exactly once, by that one worker.
    EXPECT_EQ(list_reads, 1);
    EXPECT_EQ(kept->workers.running(), 0);
    // The only line is the worker's "received" line. It reached the log because the core was not
    // yet ended.
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace gw
