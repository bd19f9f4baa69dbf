// The host scope installs the whole host at once and takes it away again.
#include "app/host_scope.h"

#include "callback/text_worker.h"
#include "common/time_texts.h"
#include "platform/access_token.h"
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

TEST(HostScope, InstallsTheDescriptionAndPutsBackWhatWasThere) {
    const std::string directory_before = program_directory();
    const std::string base_before = api_base();
    const int limit_before = text_worker_limit();
    abandon_blocking_work();  // left over from an earlier host

    test::TempDir home;
    std::vector<std::string> lines;
    int blocking_calls = 0;
    {
        Host host;
        host.program_directory = home.path();
        host.api_base = "http://127.0.0.1:9/base//";
        host.text_worker_limit = 3;
        host.clock = test::christmas_morning_clock();
        host.log = [&lines](const std::string& text) { lines.push_back(text); };
        host.plugin_list = [] { return std::vector<std::string>{"a.dll", "b.dll"}; };
        host.blocking_runner = [&blocking_calls](const std::function<void()>& work) {
            ++blocking_calls;
            work();
        };
        HostScope scope(std::move(host));

        EXPECT_EQ(program_directory(), from_native_path(home.path()));
        EXPECT_EQ(api_base(), "http://127.0.0.1:9/base") << "trailing slashes go";
        EXPECT_EQ(text_worker_limit(), 3);
        EXPECT_EQ(time_text(), test::kChristmasMorningText);
        EXPECT_EQ(create_time_text(), test::kChristmasMorningCreateTime);
        EXPECT_FALSE(blocking_work_abandoned());
        append_log("line\r\n");
        EXPECT_EQ(lines, std::vector<std::string>{"line\r\n"});
        EXPECT_EQ(read_plugin_list(), (std::vector<std::string>{"a.dll", "b.dll"}));
        run_blocking([] {});
        EXPECT_EQ(blocking_calls, 1);
    }
    EXPECT_EQ(blocking_calls, 2) << "the wait for workers goes through the runner";
    EXPECT_EQ(program_directory(), directory_before);
    EXPECT_EQ(api_base(), base_before);
    EXPECT_EQ(text_worker_limit(), limit_before);
    EXPECT_NE(time_text(), test::kChristmasMorningText);
    append_log("dropped\r\n");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(read_plugin_list().empty());
}

TEST(HostScope, EndingWaitsForRunningWorkersBeforeTakingTheHostAway) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, open = false;
    std::atomic<int> list_reads{0};
    auto link = std::make_shared<test::RecordingLink>();
    {
        Host host;
        // The worker holds inside its read of the plug-in list until the
        // scope has begun to end.
        host.plugin_list = [&] {
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            ++list_reads;
            return std::vector<std::string>{};
        };
        host.blocking_runner = [&](const std::function<void()>& work) {
            {
                std::lock_guard lock(mutex);
                open = true;
                changed.notify_all();
            }
            work();
        };
        HostScope scope(std::move(host));
        start_text_worker(link, 5, "<xml/>", "gh", "o1");
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    // Answered before the scope returned, with its host still in place.
    EXPECT_EQ(link->closed(), std::vector<ClientId>{5});
    EXPECT_EQ(list_reads, 1);
    EXPECT_EQ(running_text_workers(), 0);
}

} // namespace
} // namespace gw
