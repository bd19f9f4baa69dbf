#pragma once
// A clock that stands still at one moment, with a given wall-clock reading,
// so that time texts can be compared byte for byte.
#include "system/clock.h"

namespace gw::test {

class FixedClock : public Clock {
public:
    FixedClock(std::chrono::system_clock::time_point moment, LocalTime local) : moment_(moment), local_(local) {}
    std::chrono::system_clock::time_point now() const override { return moment_; }
    LocalTime local_time(std::chrono::system_clock::time_point) const override { return local_; }

private:
    std::chrono::system_clock::time_point moment_;
    LocalTime local_;
};

// 2017-12-25 09:05:03.070 in Beijing: "Mon, 25-Dec-2017 9:5:3 GMT" and
// CreateTime "1514163903070".
inline std::shared_ptr<const Clock> christmas_morning_clock() {
    using namespace std::chrono;
    return std::make_shared<FixedClock>(system_clock::time_point(seconds(1514163903) + milliseconds(70)),
                                        LocalTime{2017, 12, 25, 1, 9, 5, 3});
}
inline constexpr const char* kChristmasMorningText = "Mon, 25-Dec-2017 9:5:3 GMT";
inline constexpr const char* kChristmasMorningCreateTime = "1514163903070";

} // namespace gw::test
