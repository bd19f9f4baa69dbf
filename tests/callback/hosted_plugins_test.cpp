// Plug-ins in host processes, with hosts made up by the test: what a crash,
// a hang and a host that keeps dying at start cost, and the gateway's end
// while a host hangs. The frames the host protocol carries.
#include "callback/hosted_plugins.h"

#include "callback/plugin_frames.h"
#include "common/core.h"
#include "common/text_routines.h"
#include "support/recording_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace gw {
namespace {

using namespace std::chrono_literals;
using Outcome = PluginProcess::Outcome;

TEST(PluginFrames, CallsAndRepliesComeBackAsSent) {
    const std::string binary("a\0b\xff", 4);
    for (PluginCallKind kind : {PluginCallKind::text, PluginCallKind::message}) {
        const PluginCall sent{"a.dll", "msg:oUSER:1", "oUSER", "", binary, kind, "<xml>\xe4\xbd\xa0</xml>"};
        std::string stream = plugin_call_frames(sent);
        append_frame(stream, std::string(70000, 'x'));
        std::vector<std::string> got;
        bool broken = true;
        // Byte by byte, as a pipe may hand them over.
        std::string buffer;
        for (char c : stream) {
            buffer.push_back(c);
            while (auto frame = take_frame(buffer, &broken)) got.push_back(*frame);
            EXPECT_FALSE(broken);
        }
        EXPECT_TRUE(buffer.empty());
        ASSERT_EQ(got.size(), kPluginCallFrames + 1);
        EXPECT_EQ(got.back(), std::string(70000, 'x'));
        std::string frames[kPluginCallFrames];
        std::copy(got.begin(), got.begin() + kPluginCallFrames, frames);
        const std::optional<PluginCall> call = plugin_call_of(frames);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->kind, kind);
        EXPECT_EQ(call->from_user, "oUSER");
        EXPECT_EQ(call->to_user, "");
        EXPECT_EQ(call->content, binary);
        EXPECT_EQ(call->message_xml, sent.message_xml);
        EXPECT_EQ(call->name, "") << "the name and key stay with the gateway";
        EXPECT_EQ(call->message_key, "");
        frames[0] = "X";
        EXPECT_FALSE(plugin_call_of(frames)) << "a kind that is none of ours";
    }
}

TEST(PluginFrames, ALengthBeyondTheBoundIsABrokenStream) {
    std::string buffer("\x01\x00\x00\x04" "abc", 7);  // 64 MiB + 1
    EXPECT_FALSE(take_frame(buffer, nullptr));
    bool broken = false;
    EXPECT_FALSE(take_frame(buffer, &broken));
    EXPECT_TRUE(broken);
    std::string short_head("\x05\x00", 2);
    EXPECT_FALSE(take_frame(short_head, &broken));
    EXPECT_FALSE(broken);
}

TEST(RestartPause, GrowsWithCrashesAtStartInARowUpToHalfAMinute) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {0, 0ms}, {1, 0ms}, {2, 250ms}, {3, 500ms}, {4, 1000ms}, {8, 16000ms}, {9, 30000ms}, {1000, 30000ms}};
    for (const auto& [crashes, pause] : cases) EXPECT_EQ(restart_pause(crashes), pause) << crashes;
}

// What the made-up hosts did, for every test to check.
struct Hosts {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PluginProcess::Result> script;  // what the next calls give, in order
    std::vector<std::string> started;          // the plug-in path of every host started
    std::vector<std::vector<std::string>> calls;
    bool hold = false;  // a call waits until its host is killed
    bool die_after_call = false;  // the host dies once it has answered
    bool in_call = false;
    int killed = 0;
};

class FakeProcess : public PluginProcess {
public:
    explicit FakeProcess(Hosts& hosts) : hosts_(hosts) {}
    Result exchange(const std::string& frames, std::chrono::milliseconds) override {
        std::unique_lock lock(hosts_.mutex);
        std::string buffer = frames;
        std::vector<std::string> texts;
        while (auto frame = take_frame(buffer, nullptr)) texts.push_back(*frame);
        hosts_.calls.push_back(texts);
        if (hosts_.hold) {
            hosts_.in_call = true;
            hosts_.changed.notify_all();
            hosts_.changed.wait(lock, [this] { return killed_; });
            return {Outcome::ended, {}};
        }
        Result result{Outcome::replied, "<xml>ok</xml>"};
        if (!hosts_.script.empty()) {
            result = hosts_.script.front();
            hosts_.script.pop_front();
        }
        dead_ = hosts_.die_after_call;
        return result;
    }
    bool gone() override {
        std::lock_guard lock(hosts_.mutex);
        return dead_;
    }
    void kill() override {
        std::lock_guard lock(hosts_.mutex);
        killed_ = true;
        ++hosts_.killed;
        hosts_.changed.notify_all();
    }

private:
    Hosts& hosts_;
    bool killed_ = false;
    bool dead_ = false;
};

class HostedPluginsTest : public testing::Test {
protected:
    void SetUp() override {
        core_->log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(local_to_utf8(line));
        };
        core_->metrics = metrics_;
    }

    HostedPlugins::Starter starter() {
        return [this](const std::string& path) -> std::unique_ptr<PluginProcess> {
            std::lock_guard lock(hosts_.mutex);
            hosts_.started.push_back(path);
            return std::make_unique<FakeProcess>(hosts_);
        };
    }
    void script(std::initializer_list<PluginProcess::Result> results) {
        std::lock_guard lock(hosts_.mutex);
        hosts_.script.assign(results);
    }
    std::size_t starts() {
        std::lock_guard lock(hosts_.mutex);
        return hosts_.started.size();
    }
    std::size_t calls() {
        std::lock_guard lock(hosts_.mutex);
        return hosts_.calls.size();
    }
    // The log lines so far without their time heads, in UTF-8.
    std::vector<std::string> lines() {
        std::lock_guard lock(log_mutex_);
        std::vector<std::string> out;
        for (const std::string& entry : log_) {
            const auto head_end = entry.find("]\r\n");
            out.push_back(entry.substr(head_end == std::string::npos ? 0 : head_end + 3));
        }
        return out;
    }
    static PluginCall message(const std::string& key, const std::string& from = "oU", const std::string& name = "a.dll") {
        return {name, key, from, "gh", "text", PluginCallKind::text, "<xml>text</xml>"};
    }

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::shared_ptr<test::RecordingMetrics> metrics_ = std::make_shared<test::RecordingMetrics>();
    Hosts hosts_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(HostedPluginsTest, OneHostPerPluginCarriesEveryCall) {
    HostedPlugins plugins("gateway", 30s, starter());
    EXPECT_EQ(plugins.call(*core_, message("1", "oA")), "<xml>ok</xml>");
    EXPECT_EQ(plugins.call(*core_, message("2", "oB")), "<xml>ok</xml>");
    EXPECT_EQ(plugins.call(*core_, message("3", "oC", "b.dll")), "<xml>ok</xml>");
    ASSERT_EQ(hosts_.started.size(), 2u);
    EXPECT_NE(hosts_.started[0].find("a.dll"), std::string::npos);
    EXPECT_NE(hosts_.started[1].find("b.dll"), std::string::npos);
    ASSERT_EQ(hosts_.calls.size(), 3u);
    EXPECT_EQ(hosts_.calls[1], (std::vector<std::string>{"T", "oB", "gh", "text", "<xml>text</xml>"}));
    EXPECT_TRUE(lines().empty());
}

// A host that died while no call ran (a thread of the plug-in's own) costs
// the next message nothing: it goes to a new host, and the line says what
// happened, not that this message crashed it.
TEST_F(HostedPluginsTest, AHostThatDiedBetweenCallsIsReplacedBeforeTheNextCall) {
    HostedPlugins plugins("gateway", 30s, starter());
    hosts_.die_after_call = true;
    EXPECT_EQ(plugins.call(*core_, message("1", "oA")), "<xml>ok</xml>");
    hosts_.die_after_call = false;
    EXPECT_EQ(plugins.call(*core_, message("2", "oB")), "<xml>ok</xml>");
    EXPECT_EQ(starts(), 2u);
    EXPECT_EQ(calls(), 2u);
    EXPECT_EQ(lines(), std::vector<std::string>{"插件 a.dll 的宿主进程在两次调用之间退出，已重新启动\r\n\r\n"});
    EXPECT_EQ(metrics_->take("plugin_fault"), std::vector<std::string>{"plugin_fault a.dll crash"});
    // The message is not held against the plug-in: its retry reaches it.
    EXPECT_EQ(plugins.call(*core_, message("2", "oB")), "<xml>ok</xml>");
    EXPECT_EQ(calls(), 3u);
}

TEST_F(HostedPluginsTest, TheTextWorkersCallIsTimedWhateverItsEnd) {
    auto plugins = std::make_shared<HostedPlugins>("gateway", 30s, starter());
    core_->plugin_caller = plugins;
    script({{Outcome::replied, "<xml>ok</xml>"}, {Outcome::ended, {}}});
    EXPECT_EQ(call_plugin(*core_, message("1")), "<xml>ok</xml>");
    EXPECT_EQ(call_plugin(*core_, message("2", "oU", "b.dll")), "");
    EXPECT_EQ(metrics_->take("plugin_"),
              (std::vector<std::string>{"plugin_call_began a.dll", "plugin_call a.dll", "plugin_call_began b.dll",
                                        "plugin_fault b.dll crash", "plugin_call b.dll"}));
    core_->metrics.reset();  // not watched: the call goes on uncounted
    EXPECT_EQ(call_plugin(*core_, message("3")), "<xml>ok</xml>");
    EXPECT_TRUE(metrics_->take("").empty());
    core_->plugin_caller.reset();
}

TEST_F(HostedPluginsTest, ACrashOrAHangCostsTheCallAndIsLoggedOnce) {
    struct Case {
        const char* name;
        Outcome outcome;
        PluginCallKind kind;
        const char* line;
        const char* counted;
    };
    const Case cases[] = {
        {"crash", Outcome::ended, PluginCallKind::text, "插件 a.dll 处理文本消息时崩溃：oFAULT\r\n\r\n",
         "plugin_fault a.dll crash"},
        {"hang", Outcome::timed_out, PluginCallKind::text, "插件 a.dll 处理文本消息超过7秒未返回，已终止：oFAULT\r\n\r\n",
         "plugin_fault a.dll timeout"},
        {"crash in an event", Outcome::ended, PluginCallKind::message, "插件 a.dll 处理消息时崩溃：oFAULT\r\n\r\n",
         "plugin_fault a.dll crash"},
        {"hang in an event", Outcome::timed_out, PluginCallKind::message,
         "插件 a.dll 处理消息超过7秒未返回，已终止：oFAULT\r\n\r\n", "plugin_fault a.dll timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hosts_.started.clear();
        hosts_.calls.clear();
        log_.clear();
        HostedPlugins plugins("gateway", 7s, starter());
        const PluginProcess::Result fault{c.outcome, {}};
        script({fault});
        PluginCall faulty = message("M1", "oFAULT");
        faulty.kind = c.kind;
        EXPECT_EQ(plugins.call(*core_, faulty), "");
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
        // The platform's retry of that message does not reach the plug-in.
        EXPECT_EQ(plugins.call(*core_, faulty), "");
        EXPECT_EQ(calls(), 1u);
        EXPECT_EQ(starts(), 1u);
        // The next message gets a fresh host at once.
        EXPECT_EQ(plugins.call(*core_, message("M2", "oNEXT")), "<xml>ok</xml>");
        EXPECT_EQ(starts(), 2u);
        // A message without a key is never taken for a retry.
        script({fault});
        EXPECT_EQ(plugins.call(*core_, message("", "oNOKEY")), "");
        EXPECT_EQ(plugins.call(*core_, message("", "oNOKEY")), "<xml>ok</xml>");
        EXPECT_EQ(calls(), 4u);
        EXPECT_EQ(lines().size(), 2u);
        // Counted as logged: once per fault, never for the skipped retry.
        EXPECT_EQ(metrics_->take("plugin_fault "), (std::vector<std::string>{c.counted, c.counted}));
    }
}

TEST_F(HostedPluginsTest, AHostThatKeepsDyingAtStartWaitsLongerEachTime) {
    HostedPlugins plugins("gateway", 30s, starter(), [this] { return now_; });
    const PluginProcess::Result crash{Outcome::ended, {}};
    int key = 0;
    auto call = [&] { return plugins.call(*core_, message(std::to_string(++key))); };

    script({crash, crash});
    EXPECT_EQ(call(), "");  // one crash may be the message's doing
    EXPECT_EQ(call(), "");  // a second in a row, at once: the host's
    EXPECT_EQ(starts(), 2u);
    // 250 ms before the next start; a call meanwhile gets nothing.
    now_ += 249ms;
    EXPECT_EQ(call(), "");
    EXPECT_EQ(starts(), 2u);
    now_ += 1ms;
    script({crash});
    EXPECT_EQ(call(), "");
    EXPECT_EQ(starts(), 3u);
    now_ += 499ms;
    EXPECT_EQ(call(), "");
    EXPECT_EQ(starts(), 3u);
    now_ += 1ms;
    // This host comes up and answers: the count starts again.
    script({{Outcome::replied, "<xml>up</xml>"}, crash, crash});
    EXPECT_EQ(call(), "<xml>up</xml>");
    EXPECT_EQ(call(), "");  // a crash after an answer: no pause
    EXPECT_EQ(call(), "");  // then a first crash at start: none either
    EXPECT_EQ(starts(), 5u);
    EXPECT_EQ(call(), "<xml>ok</xml>");
    EXPECT_EQ(starts(), 6u);
    // Each pause is logged once, as it begins; the calls it passes by are not.
    std::vector<std::string> pauses;
    for (const std::string& line : lines())
        if (line.find("接连") != std::string::npos) pauses.push_back(line);
    EXPECT_EQ(pauses, (std::vector<std::string>{"插件 a.dll 接连在启动后崩溃，250毫秒内不再调用\r\n\r\n",
                                                "插件 a.dll 接连在启动后崩溃，500毫秒内不再调用\r\n\r\n"}));
}

TEST_F(HostedPluginsTest, StopEndsAHungCallWithoutALogLineAndNoHostStartsAfter) {
    HostedPlugins plugins("gateway", 30s, starter());
    hosts_.hold = true;
    std::string reply = "unset";
    std::thread worker([&] { reply = plugins.call(*core_, message("H")); });
    {
        std::unique_lock lock(hosts_.mutex);
        hosts_.changed.wait(lock, [this] { return hosts_.in_call; });
    }
    plugins.stop();
    worker.join();
    EXPECT_EQ(reply, "");
    EXPECT_EQ(hosts_.killed, 1);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(metrics_->take("plugin_fault ").empty());
    EXPECT_EQ(plugins.call(*core_, message("after")), "");
    EXPECT_EQ(starts(), 1u);
}

} // namespace
} // namespace gw
