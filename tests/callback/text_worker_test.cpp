// The text-message worker with real plug-in modules, byte for byte with the
// clock set; starting workers: the bound on running workers and waiting.
#include "callback/text_worker.h"

#include "common/text_routines.h"
#include "support/answers.h"
#include "support/fixed_clock.h"
#include "support/platform_crypt.h"
#include "support/recording_link.h"
#include "support/recording_metrics.h"
#include "support/temp_dir.h"
#include "support/test_core.h"
#include "support/transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace gw {
namespace {

using namespace std::chrono_literals;
using test::Entries;
using test::T;
using test::operator+;

// What the link records for a response with `body` to client 4, and its close.
Entries answered(const std::string& body) { return test::answered(4, body); }

// Each pair is a test plug-in and the file name it gets; an empty plug-in name lists the file
// without copying it, which gives the "gone.dll" case.
struct PluginCase {
    const char* name;
    // Test plug-ins (tests/plugins/NAME.cpp) under the file names the list shows, in list order.
    std::vector<std::pair<std::string, std::string>> plugins;
    std::string content_utf8;
    // These entries follow the "received" log line, which every case begins with.
    Entries after_received;  // what follows the "received" line
};

TEST(TextWorker, OffersTheMessageToEveryPluginAndSendsTheFirstXmlReply) {
    const std::string first = "<xml><Who>first</Who><To>oU</To><From>gh</From></xml>";
    // A reply with text before "<xml>" still counts as an XML reply.
    const std::string second = "prefix <xml><Who>second</Who><To>oU</To></xml>";
    const PluginCase cases[] = {
        {"no plug-in: an empty answer", {}, "hi", answered("")},
        {"no XML reply: an empty answer", {{"not_xml", "a.dll"}, {"null_reply", "b.dll"}}, "hi", answered("")},
        {"a module without the export or a file that is gone gives nothing",
         {{"no_export", "a.dll"}, {"", "gone.dll"}, {"xml_first", "c.dll"}}, "hi",
         answered(first) + Entries{"log: " + T + "回复文文消息：" + first + "\r\n\r\n"}},
        {"every plug-in is called; a later XML reply is sent and logged too",
         {{"not_xml", "a.dll"}, {"xml_first", "b.dll"}, {"xml_second", "c.dll"}}, "hi",
         answered(first) + Entries{"log: " + T + "回复文文消息：" + first + "\r\n\r\n"} + answered(second) +
             Entries{"log: " + T + "回复文文消息：" + second + "\r\n\r\n"}},
        {"the plug-in gets the content as local text", {{"echo_content", "echo.dll"}}, "你好",
         answered("<xml><Content>c4e3bac3</Content></xml>") +
             Entries{"log: " + T + "回复文文消息：<xml><Content>c4e3bac3</Content></xml>\r\n\r\n"}},
    };
    for (const PluginCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        std::vector<std::string> names;
        // Each case gets a fresh home with its own plugin directory, so files from one case never
        // reach another.
        std::filesystem::create_directories(home.path() / "plugin");
        for (const auto& [plugin, file] : c.plugins) {
            if (!plugin.empty())
                std::filesystem::copy_file(std::filesystem::path(GATEWAY_TEST_PLUGIN_DIR) / (plugin + ".dll"),
                                           home.path() / "plugin" / file);
            names.push_back(file);
        }
        // One transcript serves as both the log sink and the link, so log lines and sends are
        // recorded in a single order.
        auto transcript = std::make_shared<test::Transcript>();
        test::TestCore core(
            home.path(), [transcript](const std::string& text) { transcript->log(text); },
            test::christmas_morning_clock());
        // The worker reads exactly these names in this order, including files that are missing or
        // lack the export.
        core->plugin_list = [names] { return names; };

        // The content is embedded in local encoding; the expected "received" line carries its
        // UTF-8 form.
        const std::string content = utf8_to_local(c.content_utf8);
        // run_text_worker runs on this thread for client 4, account "gh" and sender "oU", so the
        // transcript is complete when it returns.
        run_text_worker(*core, *transcript, 4, "POST / HTTP/1.1\r\n\r\n<xml><Content><![CDATA[" + content + "]]></Content></xml>",
                        "gh", "oU");
        EXPECT_EQ(transcript->entries(),
                  Entries{"log: " + T + "收到文本消息：" + c.content_utf8 + "\r\n\r\n"} + c.after_received);
    }
}

// Holds every worker inside its read of the plug-in list until opened.
class Gate {
public:
    // Counting the arrival and notifying lets wait_for see it; the empty list returned after
    // opening means a released worker finds no plug-ins.
    std::vector<std::string> pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return {};
    }
    void wait_for(int n) {
        std::unique_lock lock(mutex_);
        // After ten seconds this returns even if fewer than n have arrived; the test's later
        // checks then fail.
        changed_.wait_for(lock, 10s, [&] { return waiting_ >= n; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        // open_ is set under the lock, so a worker between its check and its wait cannot miss the
        // wake-up.
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// With the limit at 2 and both workers held in the gate, the third is refused at once; the held
// two finish and are answered only after the gate opens.
TEST(TextWorkers, BeyondTheLimitAMessageIsAnsweredEmptyAtOnceAndLogged) {
    Gate gate;
    std::mutex log_mutex;
    std::vector<std::string> log;
    test::TempDir home;
    test::TestCore core(home.path(), [&](const std::string& text) {
        std::lock_guard lock(log_mutex);
        log.push_back(local_to_utf8(text));
    });
    // Every worker blocks in its read of the plug-in list, which keeps it counted as running.
    core->plugin_list = [&gate] { return gate.pass(); };
    core->workers.set_limit(2);
    // The link is handed to workers running on other threads as a shared pointer.
    auto link = std::make_shared<test::RecordingLink>();

    start_text_worker(*core, link, 1, "<xml/>", "gh", "o1");
    start_text_worker(*core, link, 2, "<xml/>", "gh", "o2");
    // Waiting until both workers are inside the gate makes the running count of 2 certain.
    gate.wait_for(2);
    EXPECT_EQ(core->workers.running(), 2);
    start_text_worker(*core, link, 3, "<xml/>", "gh", "o3");
    // The third was turned away on the caller's thread, before any worker
    // ended, with a line that names its sender and the bound.
    EXPECT_EQ(link->closed(), std::vector<ClientId>{3});
    {
        std::lock_guard lock(log_mutex);
        const std::string line = "]\r\n拒收文本消息：o3，正在处理的文本消息已达上限2条\r\n\r\n";
        // The line is matched by its ending because each log line starts with a time prefix;
        // exactly one such line must exist.
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.ends_with(line); }), 1)
            << testing::PrintToString(log);
    }
    // While workers are held, waiting times out and returns false.
    EXPECT_FALSE(wait_for_text_workers(*core, 50ms));

    gate.open();
    EXPECT_TRUE(wait_for_text_workers(*core, 10s));
    EXPECT_EQ(core->workers.running(), 0);
    // All three clients are closed: one refused at once and two after their workers end.
    EXPECT_EQ(link->closed().size(), 3u) << "the held ones are answered when they end";
}

// An operator must see replies stop: a message counts as answered once a
// plug-in replied, as the empty answer when none did.
TEST(TextWorkers, AMessageIsCountedByWhetherAPluginReplied) {
    // The second number is 2 for the empty answer and 0 once a plug-in replied; a plug-in that
    // gives no reply counts like having none.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "callback 1 2"},
        {{"null_reply"}, "callback 1 2"},
        {{"null_reply", "xml_first"}, "callback 1 0"},
    };
    for (const auto& [plugins, counted] : cases) {
        SCOPED_TRACE(testing::PrintToString(plugins));
        test::TempDir home;
        std::filesystem::create_directories(home.path() / "plugin");
        for (const std::string& plugin : plugins)
            std::filesystem::copy_file(std::filesystem::path(GATEWAY_TEST_PLUGIN_DIR) / (plugin + ".dll"),
                                       home.path() / "plugin" / (plugin + ".dll"));
        test::TestCore core(home.path(), [](const std::string&) {});
        // The file names are the plug-in names with ".dll" appended, in list order.
        core->plugin_list = [names = plugins] {
            std::vector<std::string> files;
            for (const std::string& name : names) files.push_back(name + ".dll");
            return files;
        };
        auto metrics = std::make_shared<test::RecordingMetrics>();
        // The recorder receives the worker's metrics and is detached again before the next case.
        core->metrics = metrics;
        auto link = std::make_shared<test::RecordingLink>();
        start_text_worker(*core, link, 1, "<xml><Content><![CDATA[hi]]></Content></xml>", "gh", "oU");
        // Waiting for the worker thread ensures its metrics are recorded before they are read.
        ASSERT_TRUE(wait_for_text_workers(*core, 10s));
        // take returns the recorded lines that start with "callback ".
        EXPECT_EQ(metrics->take("callback "), std::vector<std::string>{counted});
        core->metrics.reset();
    }
}

} // namespace
} // namespace gw

namespace gw {
namespace {

// A reply opened as the platform opens it; empty when it is not a sealed
// reply with a valid signature.
std::string opened_reply(const std::string& body, const std::string& token) {
    auto sealed = test::parse_sealed_reply(body);
    // Any failure gives "": a parse failure, a timestamp other than the fixed clock's seconds, a
    // signature that does not verify with the token, or a message that does not open under
    // "wxAPP".
    if (!sealed || sealed->timestamp != "1514163903" ||
        sealed->msg_signature != test::platform_msg_signature(token, sealed->timestamp, sealed->nonce, sealed->encrypt))
        return {};
    auto opened = test::platform_decrypt(sealed->encrypt);
    return opened && opened->app_id == "wxAPP" ? opened->xml : std::string();
}

TEST(TextWorker, WithASealXmlRepliesGoOutSealedAndAreLoggedPlain) {
    const ReplySeal seal{test::reference_aes_key(), "wxAPP", "tok"};
    // The head is the plain response head with the fixed clock's date text, so any change in the
    // sealed body shows up after it.
    const std::string head = "HTTP/1.1 200 OK\r\nServer: WebServer1.0\r\nContent-Type: textml; charset=utf-8\r\nDate: " +
                             std::string(test::kChristmasMorningText) + "\r\n\r\n";
    for (bool with_plugins : {true, false}) {
        SCOPED_TRACE(with_plugins);
        test::TempDir home;
        std::vector<std::string> names;
        std::filesystem::create_directories(home.path() / "plugin");
        if (with_plugins) {
            for (const char* plugin : {"not_xml", "xml_first", "xml_second"}) {
                std::filesystem::copy_file(std::filesystem::path(GATEWAY_TEST_PLUGIN_DIR) / (std::string(plugin) + ".dll"),
                                           home.path() / "plugin" / (std::string(plugin) + ".dll"));
                names.push_back(std::string(plugin) + ".dll");
            }
        }
        auto transcript = std::make_shared<test::Transcript>();
        test::TestCore core(
            home.path(), [transcript](const std::string& text) { transcript->log(text); },
            test::christmas_morning_clock());
        core->plugin_list = [names] { return names; };

        run_text_worker(*core, *transcript, 4, "POST / HTTP/1.1\r\n\r\n<xml><Content><![CDATA[hi]]></Content></xml>", "gh",
                        "oU", &seal);
        const Entries entries = transcript->entries();
        if (!with_plugins) {
            // An empty answer stays empty.
            EXPECT_EQ(entries, Entries{"log: " + T + "收到文本消息：hi\r\n\r\n"} + answered(""));
            continue;
        }
        const std::string first = "<xml><Who>first</Who><To>oU</To><From>gh</From></xml>";
        const std::string second = "prefix <xml><Who>second</Who><To>oU</To></xml>";
        // There are seven entries: the received line, then a send, a close and a log for each of
        // the two XML replies.
        ASSERT_EQ(entries.size(), 7u) << testing::PrintToString(entries);
        EXPECT_EQ(entries[0], "log: " + T + "收到文本消息：hi\r\n\r\n");
        for (size_t at : {1u, 4u}) {
            ASSERT_TRUE(entries[at].starts_with("send 4: " + head)) << entries[at];
            EXPECT_EQ(entries[at + 1], "close 4");
        }
        // The slice skips "send 4: " (8 characters) and the head, leaving only the sealed body.
        EXPECT_EQ(opened_reply(entries[1].substr(8 + head.size()), "tok"), first);
        EXPECT_EQ(opened_reply(entries[4].substr(8 + head.size()), "tok"), second);
        // The log keeps the plain XML, not the sealed body that was sent.
        EXPECT_EQ(entries[3], "log: " + T + "回复文文消息：" + first + "\r\n\r\n");
        EXPECT_EQ(entries[6], "log: " + T + "回复文文消息：" + second + "\r\n\r\n");
    }
}

} // namespace
} // namespace gw
