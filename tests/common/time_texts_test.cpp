/*
 * Checks time_text, which writes a local clock reading as weekday, day-month-year and time with no
 * leading zeros under a GMT label, and create_time_text, which writes milliseconds since the Unix
 * epoch. ZoneGuard switches the process time zone through TZ and tzset for a single case, so that
 * local_time_of can be checked against fixed zones. create_time_text must give the same digits in
 * every zone.
 */
#include "common/time_texts.h"

#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;

// Sets the process time zone for one test and puts the old one back.
class ZoneGuard {
public:
    // env_ has set TZ before the body runs, so tzset makes the C library reread the new zone.
    explicit ZoneGuard(const char* zone) : env_("TZ", zone) { ::tzset(); }
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    // Members are destroyed in reverse order, so reread_, declared first, goes last, and its tzset
    // sees the zone env_ has just put back. Swapping the two declarations would leave the C
    // library on the test zone.
    struct Reread {
        ~Reread() { ::tzset(); }
    } reread_;  // destroyed after env_ has put the old zone back
    gw::test::ScopedEnv env_;
};

// For example, (1514160000, 7) is 1514160000007 ms after the epoch.
system_clock::time_point unix_time(long long seconds, int millis = 0) {
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds * 1s + millis * 1ms));
}

// The LocalTime fields run year, month, day, weekday, hour, minute and second, with weekday 0 for
// Sunday, 1 for Monday and 6 for Saturday, as the cases show.
TEST(TimeText, WritesFieldsWithoutLeadingZeros) {
    struct Case {
        gw::LocalTime moment;
        const char* text;
    };
    const Case cases[] = {
        {{2017, 12, 25, 1, 9, 5, 3}, "Mon, 25-Dec-2017 9:5:3 GMT"},
        {{2018, 1, 1, 1, 0, 0, 0}, "Mon, 1-Jan-2018 0:0:0 GMT"},
        {{2020, 2, 29, 6, 23, 59, 59}, "Sat, 29-Feb-2020 23:59:59 GMT"},
        {{2019, 9, 8, 0, 10, 30, 45}, "Sun, 8-Sep-2019 10:30:45 GMT"},
    };
    for (const auto& c : cases) EXPECT_EQ(gw::time_text(c.moment), c.text);
}

// CST-8 is eight hours east of UTC, so 1514163903, which is 01:05:03 UTC, reads 9:5:3 and still
// carries the GMT label.
TEST(TimeText, UsesTheLocalClockWithoutShiftingToGmt) {
    struct Case {
        const char* zone;
        long long unix_seconds;
        const char* text;
    };
    const Case cases[] = {
        {"CST-8", 1514163903, "Mon, 25-Dec-2017 9:5:3 GMT"},  // 01:05:03 UTC
        {"UTC0", 1514764800, "Mon, 1-Jan-2018 0:0:0 GMT"},
        {"CST-8", 1514735999, "Sun, 31-Dec-2017 23:59:59 GMT"},  // 15:59:59 UTC
        {"EST5", 1514782800, "Mon, 1-Jan-2018 0:0:0 GMT"},  // 05:00:00 UTC
    };
    for (const auto& c : cases) {
        // The guard lives inside the loop, so each case's zone is put back before the next case
        // sets its own.
        ZoneGuard zone(c.zone);
        EXPECT_EQ(gw::time_text(gw::local_time_of(unix_time(c.unix_seconds))), c.text) << c.zone;
    }
}

TEST(CreateTimeText, DoesNotDependOnTheZone) {
    for (const char* z : {"CST-8", "UTC0", "EST5", "NZST-12"}) {
        ZoneGuard zone(z);
        EXPECT_EQ(gw::create_time_text(unix_time(1514160000, 7)), "1514160000007") << z;
    }
}

// Ten-digit seconds followed by three millisecond digits make 13 digits. For 999999999 with 5 ms
// the twelve digits "999999999005" are filled on the right with "0".
TEST(CreateTimeText, ThirteenDigitsAfterSeptember2001) {
    struct Case {
        long long seconds;
        int millis;
        const char* text;
    };
    const Case cases[] = {
        {1000000000, 0, "1000000000000"},  // 2001-09-09 01:46:40 UTC
        {1514160000, 70, "1514160000070"},
        {1514160000, 999, "1514160000999"},
        {2147483648, 1, "2147483648001"},  // past 32-bit time_t
        {4102444800, 500, "4102444800500"},  // 2100-01-01
        {9000000000, 999, "9000000000999"},  // 2255, near the end of the clock
        // Before then the seconds are shorter and "0" fills up to 13.
        {999999999, 5, "9999999990050"},
    };
    for (const auto& c : cases) EXPECT_EQ(gw::create_time_text(unix_time(c.seconds, c.millis)), c.text);

    // The real clock's value cannot be known in advance, so only its shape is checked: 13 ASCII
    // digits.
    const std::string now = gw::create_time_text(gw::system_time_source()->now());
    EXPECT_EQ(now.size(), 13u);
    EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos) << now;
}

} // namespace
