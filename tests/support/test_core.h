#pragma once
// A gateway's core for a test of the core alone, built as a host builds
// one: a program directory, the test's clock, log and plug-in list, and a
// record of messages in memory. No host, no process-wide state: a test may
// hold several at once.
#include "callback/memory_message_retries.h"
#include "callback/text_worker.h"
#include "common/core.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

namespace gw::test {

class TestCore {
public:
    explicit TestCore(const std::filesystem::path& home, LogSink log = {}, std::shared_ptr<const Clock> clock = {})
        : core_(std::make_shared<Core>()) {
        core_->program_directory = core_directory(home);
        core_->log = std::move(log);
        if (clock) core_->clock = std::move(clock);
        core_->record = std::make_shared<MemoryMessageRetries>();
    }
    // Workers still running finish first, as at a host's end.
    ~TestCore() {
        wait_for_text_workers(*core_, std::chrono::seconds(10));
        core_->end();
    }
    TestCore(const TestCore&) = delete;
    TestCore& operator=(const TestCore&) = delete;

    Core& operator*() const { return *core_; }
    Core* operator->() const { return core_.get(); }
    const std::shared_ptr<Core>& shared() const { return core_; }

private:
    std::shared_ptr<Core> core_;
};

} // namespace gw::test
