// The buffered log writer: every text, in order, written without a close.
#include "system/log_writer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace gw {
namespace {

using namespace std::chrono_literals;

class LogWriterTest : public testing::Test {
protected:
    void SetUp() override {
        file_ = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
    }
    std::string written() const { return test::read_file(path_); }

    test::TempDir dir_;
    std::filesystem::path path_ = dir_ / "log.txt";
    std::FILE* file_ = nullptr;
};

TEST_F(LogWriterTest, EveryLineOfEveryThreadInItsOrder) {
    constexpr int kThreads = 4, kLines = 2000;
    {
        LogWriter writer(file_);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < kLines; ++i)
                    writer.write("t" + std::to_string(t) + ":" + std::to_string(i) + "\n");
            });
        for (auto& t : threads) t.join();
    }  // closing writes the rest
    const std::string text = written();
    std::vector<int> next(kThreads, 0);
    size_t pos = 0, lines = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        const int t = line[1] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line.substr(3), std::to_string(next[t])) << "thread " << t;
        ++next[t];
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogWriterTest, ALineIsWrittenWithoutAClose) {
    LogWriter writer(file_);
    writer.write("first\r\n");
    auto until = std::chrono::steady_clock::now() + 5s;
    while (written() != "first\r\n" && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(written(), "first\r\n");
    writer.write("second\r\n");
    writer.flush();
    EXPECT_EQ(written(), "first\r\nsecond\r\n");
}

TEST_F(LogWriterTest, AfterTheCloseLinesAreWrittenAtOnce) {
    LogWriter writer(file_);
    writer.write("before\n");
    writer.close();
    EXPECT_EQ(written(), "before\n");
    writer.write("after\n");
    writer.flush();
    EXPECT_EQ(written(), "before\nafter\n");
}

} // namespace
} // namespace gw
