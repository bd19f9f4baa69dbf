/*
 * Exercises LogFileWriter on real files in a temporary directory. open appends to or creates a
 * file, write queues a line that reaches the file without a flush, flush makes every earlier write
 * land, reopen sends later lines to a new file at the same path after a rename, and close ends it.
 * The failure tests point the writer at /dev/full, directly or through a symlink, and collect
 * LogFileNews to check that failing writes are reported once with the system's reason and that
 * recovery reports the count of lines lost.
 */
#include "system/log_file_writer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace gw {
namespace {

using test::read_file;

TEST(LogFileWriter, AppendsToWhatTheFileHeldAndCreatesAMissingFile) {
    test::TempDir dir;
    // The earlier content is written in binary mode so that its CRLF stays two bytes and the
    // byte-for-byte comparison below holds.
    const std::string existing = (dir / "kept.log").string();
    { std::ofstream(existing, std::ios::binary) << "earlier\r\n"; }
    const std::string fresh = (dir / "记录.log").string();

    for (const std::string& path : {existing, fresh}) {
        SCOPED_TRACE(path);
        LogFileWriter writer;
        ASSERT_TRUE(writer.open(path));
        writer.write("第一行\r\n");
        writer.write("second\r\n");
        // close runs before the file is read, so every line that was queued is already in it.
        writer.close();
    }
    EXPECT_EQ(read_file(existing), "earlier\r\n第一行\r\nsecond\r\n");
    EXPECT_EQ(read_file(fresh), "第一行\r\nsecond\r\n");

    // A second run appends again; nothing is truncated.
    LogFileWriter again;
    ASSERT_TRUE(again.open(fresh));
    again.write("third\r\n");
    again.close();
    EXPECT_EQ(read_file(fresh), "第一行\r\nsecond\r\nthird\r\n");
}

TEST(LogFileWriter, AnUnopenablePathIsReportedAndWritesAreDropped) {
    test::TempDir dir;
    LogFileWriter writer;
    std::string error;
    // The missing directories make the open fail, and the error text must contain the file's name.
    EXPECT_FALSE(writer.open((dir / "no/such/dir/x.log").string(), &error));
    EXPECT_NE(error.find("x.log"), std::string::npos);
    EXPECT_FALSE(writer.is_open());
    writer.write("lost");  // must not crash or block
    writer.flush();
    writer.close();
}

TEST(LogFileWriter, ALineReachesTheFileWithoutAnExplicitFlush) {
    test::TempDir dir;
    const std::string path = (dir / "x.log").string();
    LogFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.write("line\r\n");
    // The flush thread runs every 100 ms; allow far more on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No flush is called, so polling is the only way to see the writer's own timing put the line
    // into the file.
    while (read_file(path).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(path), "line\r\n");
}

TEST(LogFileWriter, LinesFromManyThreadsAllArriveWholeAndInEachThreadsOrder) {
    test::TempDir dir;
    const std::string path = (dir / "x.log").string();
    constexpr int kThreads = 4, kLines = 500;
    {
        LogFileWriter writer;
        ASSERT_TRUE(writer.open(path));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < kLines; ++i)
                    writer.write("t" + std::to_string(t) + " " + std::to_string(i) + "\r\n");
            });
        for (auto& thread : threads) thread.join();
        writer.flush();
        // After flush everything written before it is in the file.
        std::istringstream lines(read_file(path));
        int count = 0;
        std::vector<int> next(kThreads, 0);
        // Threads may interleave, but next[t] is the number expected next from thread t, so a line
        // that is missing, repeated or out of order fails at once.
        for (std::string line; std::getline(lines, line); ++count) {
            int t = 0, i = 0;
            // getline leaves the CR on each line; the CR in the format is whitespace and matches
            // it or nothing.
            ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d\r", &t, &i), 2) << line;
            ASSERT_EQ(i, next[t]) << line;
            ++next[t];
        }
        EXPECT_EQ(count, kThreads * kLines);
    }
}

TEST(LogFileWriter, ReopenPutsLaterLinesInANewFileAtThePath) {
    test::TempDir dir;
    const std::string path = (dir / "gateway.log").string();
    const std::string moved = (dir / "gateway.log.1").string();
    LogFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.write("one\r\n");
    writer.write("two\r\n");
    // Moved while lines are still queued: they belong to the old file.
    std::filesystem::rename(path, moved);
    std::string error;
    // reopen must still deliver the queued "one" and "two" to the renamed file, and only then open
    // a new file at the path.
    ASSERT_TRUE(writer.reopen(&error)) << error;
    writer.write("three\r\n");
    writer.close();
    EXPECT_EQ(read_file(moved), "one\r\ntwo\r\n");
    EXPECT_EQ(read_file(path), "three\r\n");
}

TEST(LogFileWriter, LinesWrittenDuringAReopenLandOnceInOrder) {
    test::TempDir dir;
    const std::string path = (dir / "gateway.log").string();
    const std::string moved = (dir / "gateway.log.1").string();
    LogFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    constexpr int kLines = 20000;
    std::atomic<int> written{0};
    std::thread writing([&] {
        for (int i = 0; i < kLines; ++i) {
            writer.write(std::to_string(i) + "\n");
            written = i + 1;
        }
    });
    while (written < kLines / 4) std::this_thread::yield();
    // The rename and the reopen happen while the other thread goes on writing, after at least a
    // quarter of the lines, so some lines are queued, some are in progress and some are still to
    // come.
    std::filesystem::rename(path, moved);
    EXPECT_TRUE(writer.reopen());
    writing.join();
    writer.close();

    auto numbers = [](const std::string& text) {
        std::vector<int> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(std::stoi(line));
        return out;
    };
    // Joined, the two files must read exactly 0 to 19999: if the moved file ends at 7342, the new
    // one must begin at 7343.
    std::vector<int> all = numbers(read_file(moved));
    const std::vector<int> after = numbers(read_file(path));
    // At least the 5000 lines counted before the rename were queued for the old file, so they end
    // up there.
    EXPECT_GE(all.size(), static_cast<size_t>(kLines / 4));
    all.insert(all.end(), after.begin(), after.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kLines)) << "a line lost or written twice";
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(all[i], i);
}

TEST(LogFileWriter, AFailedReopenKeepsWritingToTheOldFile) {
    test::TempDir dir;
    const std::string path = (dir / "gateway.log").string();
    const std::string moved = (dir / "gateway.log.1").string();
    LogFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    writer.write("before\r\n");
    std::filesystem::rename(path, moved);
    // A directory at the path makes the new open fail.
    std::filesystem::create_directory(path);  // no file can be opened there
    std::string error;
    EXPECT_FALSE(writer.reopen(&error));
    EXPECT_NE(error.find("gateway.log"), std::string::npos) << error;
    writer.write("after\r\n");
    writer.close();
    // After the failed reopen, writing goes on into the renamed file, so both lines land there.
    EXPECT_EQ(read_file(moved), "before\r\nafter\r\n");

    LogFileWriter closed;
    EXPECT_FALSE(closed.reopen()) << "nothing open, nothing to reopen";
}

// What a writer reported, in order.
struct Reports {
    std::mutex mutex;
    std::vector<LogFileNews> list;
    // The callback captures this, so Reports must outlive the writer's last report; each test
    // declares it before the writer.
    LogFileReport report() {
        return [this](const LogFileNews& news) {
            std::lock_guard lock(mutex);
            list.push_back(news);
        };
    }
    std::vector<LogFileNews> taken() {
        std::lock_guard lock(mutex);
        // exchange empties the list, so each call returns only the news since the last one.
        return std::exchange(list, {});
    }
};

const char kFull[] = "/dev/full";  // every write fails: "No space left on device"

TEST(LogFileWriter, WritesThatFailAreReportedOnceWithTheSystemsReason) {
    if (!std::filesystem::exists(kFull)) GTEST_SKIP() << kFull << " is missing here";
    Reports reports;
    LogFileWriter writer;
    // The third argument receives failure and recovery news; the nullptr leaves out the error
    // text.
    ASSERT_TRUE(writer.open(kFull, nullptr, reports.report()));
    for (const char* line : {"one\r\n", "two\r\n", "three\r\n"}) {
        writer.write(line);
        writer.flush();  // each its own write
    }
    writer.close();
    const auto news = reports.taken();
    // Three failed writes give one report: a failure is reported only once.
    ASSERT_EQ(news.size(), 1u);
    EXPECT_FALSE(news[0].works_again);
    // The reason is the standard library's message for ENOSPC, the error that every write to
    // /dev/full gets.
    EXPECT_EQ(news[0].reason, std::generic_category().message(ENOSPC));
}

// The path leads to a device that takes nothing until logrotate's new file
// stands there; after the reopen (SIGHUP) the first line that is written
// says so, with the count of lines lost meanwhile.
TEST(LogFileWriter, WritingThatWorksAgainIsReportedWithTheLinesLost) {
    if (!std::filesystem::exists(kFull)) GTEST_SKIP() << kFull << " is missing here";
    test::TempDir dir;
    const std::filesystem::path path = dir / "gateway.log";
    // open follows the symlink, so every write fails as it would on /dev/full itself.
    std::filesystem::create_symlink(kFull, path);
    Reports reports;
    LogFileWriter writer;
    ASSERT_TRUE(writer.open(path.string(), nullptr, reports.report()));
    writer.write("lost 1\r\n");
    writer.flush();
    writer.write("lost 2\r\n");
    writer.write("lost 3\r\n");  // queued: the reopen owes them to the old file

    // Removing the link frees the path, so reopen creates an ordinary file there.
    std::filesystem::remove(path);
    ASSERT_TRUE(writer.reopen());
    // Only the failure of "lost 1" is reported; the two lines that reopen hands to the old stream
    // fail without a second report.
    EXPECT_EQ(reports.taken().size(), 1u) << "the failure, once";
    writer.write("back\r\n");
    writer.flush();
    writer.write("on\r\n");
    writer.close();

    const auto news = reports.taken();
    ASSERT_EQ(news.size(), 1u);
    // The recovery is reported once, with "back", the first line written after the reopen; its
    // count of 3 covers the one flushed line and the two queued lines.
    EXPECT_TRUE(news[0].works_again);
    EXPECT_EQ(news[0].lost, 3u);
    // The path now names the ordinary file, which holds only the lines written after the reopen.
    EXPECT_EQ(read_file(path), "back\r\non\r\n");
}

} // namespace
} // namespace gw
