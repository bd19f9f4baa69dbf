// The queue between log writers and the window, and what a log box keeps.
#include "mainwindow/log_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace gw {
namespace {

TEST(LogQueue, OneDrainIsAskedForUntilItTakesTheLines) {
    LogQueue<std::string> queue;
    EXPECT_TRUE(queue.push("a"));
    EXPECT_FALSE(queue.push("b")) << "a drain is already on its way";
    EXPECT_EQ(queue.take(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(queue.take().empty());
    EXPECT_TRUE(queue.push("c")) << "after a drain the next line asks again";
}

TEST(LogQueue, LinesOfEachWriterKeepTheirOrder) {
    LogQueue<std::string> queue;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&queue, t] {
            for (int n = 0; n < 200; ++n) queue.push(std::to_string(t) + ":" + std::to_string(n));
        });
    for (std::thread& w : writers) w.join();
    std::vector<int> next(4, 0);
    const std::vector<std::string> lines = queue.take();
    ASSERT_EQ(lines.size(), 800u);
    for (const std::string& line : lines) {
        const int t = line[0] - '0';
        EXPECT_EQ(line.substr(2), std::to_string(next[static_cast<size_t>(t)]++));
    }
}

TEST(LogKeep, DropsWholeOldestTextsDownToThreeQuartersOfTheLimit) {
    struct Case {
        std::vector<size_t> lengths;  // appended in turn, limit 100
        std::vector<size_t> drops;    // what each append asks to remove
        size_t kept;
    };
    const Case cases[] = {
        {{40, 60}, {0, 0}, 100},            // at the limit: nothing goes
        {{40, 60, 1}, {0, 0, 40}, 61},      // over it: down to 75 or less
        {{10, 10, 10, 80}, {0, 0, 0, 30}, 80},
        {{30, 200}, {0, 30}, 200},          // the newest stays, however long
        {{200, 5}, {0, 200}, 5},
    };
    for (const Case& c : cases) {
        LogKeep keep(100);
        std::vector<size_t> drops;
        for (size_t n : c.lengths) drops.push_back(keep.append(n));
        EXPECT_EQ(drops, c.drops);
        EXPECT_EQ(keep.kept(), c.kept);
    }
}

} // namespace
} // namespace gw
