// The buffered log writer: every text, in order, written without a close.
#include "system/log_writer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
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

// A stream over memory that takes only so many bytes more, like a disk
// that fills up and is cleared again, and that can hold a write until the
// test lets it go on.
class FillingStream {
public:
    FillingStream() {
        cookie_io_functions_t io{};
        io.write = [](void* cookie, const char* data, size_t size) {
            return static_cast<FillingStream*>(cookie)->take(data, size);
        };
        file_ = ::fopencookie(this, "w", io);
        // Unbuffered, as the log file is.
        if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~FillingStream() {
        if (file_) std::fclose(file_);
    }
    std::FILE* file() const { return file_; }

    // nullopt: no limit.
    void set_room(std::optional<size_t> room) {
        std::lock_guard lock(mutex_);
        room_ = room;
    }
    std::string data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    // The next write waits inside the stream until release().
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
        holding_ = false;
    }
    void wait_until_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }

private:
    ssize_t take(const char* data, size_t size) {
        std::unique_lock lock(mutex_);
        if (hold_) {
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !hold_; });
        }
        const size_t n = room_ ? std::min(size, *room_) : size;
        // A cookie stream says "error" with a short count (never -1).
        if (n < size) errno = ENOSPC;
        data_.append(data, n);
        if (room_) *room_ -= n;
        return static_cast<ssize_t>(n);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string data_;
    std::optional<size_t> room_;
    bool hold_ = false;
    bool holding_ = false;
    std::FILE* file_ = nullptr;
};

using Outcome = std::pair<int, unsigned long long>;  // error, texts lost

// What the writer's observer heard, taken out in order.
struct Outcomes {
    std::mutex mutex;
    std::vector<Outcome> list;
    LogWriteObserver observer() {
        return [this](const LogWriteResult& r) {
            std::lock_guard lock(mutex);
            list.emplace_back(r.error, r.lost);
        };
    }
    std::vector<Outcome> taken() {
        std::lock_guard lock(mutex);
        auto out = std::move(list);
        list.clear();
        return out;
    }
};

// Every write is tried, however many failed before it: what could not be
// written is lost and counted, a line broken off is ended before the next
// one, and nothing else comes out twice or out of order.
TEST(LogWriterOnAFillingStream, TriesEveryWriteAndCountsWhatWasLost) {
    FillingStream stream;
    ASSERT_NE(stream.file(), nullptr);
    Outcomes outcomes;
    LogWriter writer(stream.file(), outcomes.observer());
    struct Step {
        const char* name;
        std::optional<size_t> room;
        const char* text;
        Outcome outcome;
        const char* data_after;
    };
    const Step steps[] = {
        {"room", std::nullopt, "one\r\n", {0, 0}, "one\r\n"},
        {"full within the text", 3, "two\r\n", {ENOSPC, 1}, "one\r\ntwo"},
        {"full", 0, "three\r\n", {ENOSPC, 1}, "one\r\ntwo"},
        {"room again: the broken line ends first", std::nullopt, "four\r\n", {0, 0}, "one\r\ntwo\r\nfour\r\n"},
        {"full at a line's end", 0, "five\r\n", {ENOSPC, 1}, "one\r\ntwo\r\nfour\r\n"},
        {"room again: no line to end", std::nullopt, "six\r\n", {0, 0}, "one\r\ntwo\r\nfour\r\nsix\r\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        stream.set_room(step.room);
        writer.write(step.text);
        writer.flush();
        EXPECT_EQ(outcomes.taken(), std::vector<Outcome>{step.outcome});
        EXPECT_EQ(stream.data(), step.data_after);
    }
}

TEST(LogWriterOnAFillingStream, ABatchCutShortLosesTheTextsNotWrittenWhole) {
    FillingStream stream;
    ASSERT_NE(stream.file(), nullptr);
    Outcomes outcomes;
    LogWriter writer(stream.file(), outcomes.observer());
    // While the writer is held inside the stream, three texts gather into
    // the next batch; the disk has room for the first and part of the second.
    stream.hold();
    writer.write("first\r\n");
    stream.wait_until_held();
    for (const char* text : {"a\r\n", "bb\r\n", "ccc\r\n"}) writer.write(text);
    stream.set_room(std::string("first\r\na\r\nb").size());
    stream.release();
    writer.flush();
    EXPECT_EQ(outcomes.taken(), (std::vector<Outcome>{{0, 0}, {ENOSPC, 2}}));
    EXPECT_EQ(stream.data(), "first\r\na\r\nb");

    stream.set_room(std::nullopt);
    writer.write("d\r\n");
    writer.close();
    EXPECT_EQ(outcomes.taken(), (std::vector<Outcome>{{0, 0}}));
    EXPECT_EQ(stream.data(), "first\r\na\r\nb\r\nd\r\n");
}

} // namespace
} // namespace gw
