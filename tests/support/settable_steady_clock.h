#pragma once
// A steady clock that moves only when the test moves it, for records and
// delivery that read the steady time through a SteadyClock.
#include "callback/message_retries.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace gw::test {

class SettableSteadyClock {
public:
    explicit SettableSteadyClock(SteadyTime start = SteadyTime{} + std::chrono::hours(1000))
        : ticks_(std::make_shared<std::atomic<SteadyTime::rep>>(start.time_since_epoch().count())) {}

    SteadyTime now() const { return SteadyTime(SteadyTime::duration(ticks_->load())); }
    void advance(SteadyTime::duration by) { ticks_->fetch_add(by.count()); }

    // Reads this clock, however often it is copied.
    SteadyClock function() const {
        return [ticks = ticks_] { return SteadyTime(SteadyTime::duration(ticks->load())); };
    }

private:
    std::shared_ptr<std::atomic<SteadyTime::rep>> ticks_;
};

} // namespace gw::test
