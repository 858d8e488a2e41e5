/*
 * Pins the text form of UTC times: fixed instants go through utc_rfc3339 and must give exact
 * strings, while the two functions that read the current time can only be held to a pattern.
 */
#include "util/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

namespace delva {
namespace {

// The sum is in nanoseconds and is then cast to the clock's own tick; a coarser tick would drop
// digits that the nine-digit case expects.
std::chrono::system_clock::time_point at(long long seconds, long long nanos) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(seconds) +
                                                                        std::chrono::nanoseconds(nanos)));
}

TEST(UtcTime, WritesRfc3339WithTheFewestFractionDigits) {
    struct Case {
        long long seconds;
        long long nanos;
        const char* text;
    };
    // Fractions grow in groups of three digits: 120000 ns gives .000120, not .00012. Second -1
    // must borrow from the previous day.
    const Case cases[] = {
        {0, 0, "1970-01-01T00:00:00+00:00"},
        {1714566605, 0, "2024-05-01T12:30:05+00:00"},
        {1714566605, 250000000, "2024-05-01T12:30:05.250+00:00"},
        {1714566605, 1000, "2024-05-01T12:30:05.000001+00:00"},
        {1714566605, 123456789, "2024-05-01T12:30:05.123456789+00:00"},
        {1714566605, 120000, "2024-05-01T12:30:05.000120+00:00"},
        {951782400, 0, "2000-02-29T00:00:00+00:00"},
        {4102444799, 999000000, "2099-12-31T23:59:59.999+00:00"},
        {-1, 0, "1969-12-31T23:59:59+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(utc_rfc3339(at(c.seconds, c.nanos)), c.text);
}

TEST(UtcTime, NowHasTheSameForm) {
    // A fraction may be missing, when the clock reads a whole second, but never has, say, four
    // digits.
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(now_rfc3339(), form)) << now_rfc3339();
    EXPECT_TRUE(std::regex_match(utc_now_rfc3339(), form));
}

}  // namespace
}  // namespace delva
