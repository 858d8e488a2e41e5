/*
 * Writes a clock reading as UTC text using integer arithmetic alone. The nanosecond count is split
 * into days, seconds of the day and a fraction, with negative remainders borrowing from the next
 * larger unit so that times before 1970 still read forward. civil_from_days then turns the day
 * count into a date.
 */
#include "util/time.hpp"

#include <cstdint>
#include <cstdio>

namespace delva {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the C library's
// time zone machinery.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01: with years starting in March, the leap day comes last.
    z += 719468;
    // Rounds down for negative days too, which keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counts months from March. For 1970-01-01, yoe is 369 and doy 306, so mp is 10, d is 1 and m
    // is 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year: 1969 becomes 1970 above.
    if (m <= 2) ++y;
}

}  // namespace

std::string utc_rfc3339(std::chrono::system_clock::time_point t) {
    const std::int64_t ns_total =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns_total / 1'000'000'000;
    std::int64_t nanos = ns_total % 1'000'000'000;
    // One nanosecond before 1970 becomes second -1 with 999999999 nanoseconds, then day -1 at
    // 23:59:59.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --secs;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(year), month,
                          day, static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                          static_cast<int>(rem % 60));
    std::string out(buf, static_cast<std::size_t>(n));
    if (nanos != 0) {
        // 250000000 gives ".250", 250000 gives ".000250" and 1500 gives ".000001500".
        if (nanos % 1'000'000 == 0) {
            n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
        } else if (nanos % 1000 == 0) {
            n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1000));
        } else {
            n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    out += "+00:00";
    return out;
}

std::string now_rfc3339() { return utc_rfc3339(std::chrono::system_clock::now()); }
std::string utc_now_rfc3339() { return now_rfc3339(); }

}  // namespace delva
