/*
 * Pins down how text becomes integers and floats, how doubles and wide channel values are
 * narrowed, and how doubles are printed. Most cases sit on either side of a limit, where a parser
 * must refuse and a conversion must clamp.
 */
#include "util/numbers.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace delva {
namespace {

TEST(Numbers, ReadIntegersWithAnExplicitPlusAndNothingElse) {
    EXPECT_EQ(parse_u32("7"), 7u);
    EXPECT_EQ(parse_u32("+7"), 7u);
    EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
    for (const char* bad : {"", "+", "-1", "4294967296", " 7", "7a", "++7", "-0"}) EXPECT_FALSE(parse_u32(bad)) << bad;

    // The minimum's digits are one more than the maximum, so they cannot be read as a positive
    // value and then negated.
    EXPECT_EQ(parse_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_i64("+007"), 7);
    EXPECT_EQ(parse_i64("-3"), -3);
    for (const char* bad : {"", "+", "-", "+-3", "9223372036854775808", "1.0", " 1", "1e3"}) {
        EXPECT_FALSE(parse_i64(bad)) << bad;
    }
}

TEST(Numbers, ReadFloatsIndependentlyOfTheLocale) {
    // A Portuguese locale writes decimal commas; nothing here may follow it.
    const char* had = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string the pointer leads to.
    const std::string before = had ? had : "C";
    std::setlocale(LC_NUMERIC, "pt_PT.UTF-8");
    EXPECT_EQ(parse_float("0.5"), 0.5);
    EXPECT_EQ(parse_float("+1.5e2"), 150.0);
    EXPECT_EQ(format_fixed_trimmed(0.5, 6), "0.5");
    // The locale belongs to the whole process, so it is put back before anything else runs.
    std::setlocale(LC_NUMERIC, before.c_str());

    EXPECT_FALSE(parse_float("0,5"));
    EXPECT_FALSE(parse_float("+-1"));
    EXPECT_FALSE(parse_float("nan(1)"));
    // Too large or too small is still a number here: it becomes a signed infinity or zero. Only
    // parse_finite_float refuses the infinity.
    EXPECT_TRUE(std::isinf(*parse_float("1e400")));
    EXPECT_TRUE(std::isinf(*parse_float("-1e400")) && *parse_float("-1e400") < 0);
    EXPECT_EQ(*parse_float("1e-400"), 0.0);
    EXPECT_FALSE(parse_finite_float("1e400"));
    EXPECT_FALSE(parse_finite_float("nan"));
    EXPECT_FALSE(parse_finite_float("inf"));
    EXPECT_EQ(parse_finite_float("1e300"), 1e300);
}

TEST(Numbers, ConvertDoublesToIntegersBySaturating) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // 9223372036854775808.0 is 2^63, one past kMax, which no double holds exactly; -2^63 is kMin
    // itself.
    const std::pair<double, std::int64_t> cases[] = {
        {1e300, kMax}, {-1e300, kMin}, {std::nan(""), 0}, {HUGE_VAL, kMax}, {-HUGE_VAL, kMin},
        {9223372036854775808.0, kMax}, {-9223372036854775808.0, kMin}, {2.9, 2}, {-2.9, -2}};
    for (auto [in, out] : cases) EXPECT_EQ(saturating_i64(in), out) << in;
}

TEST(Numbers, ReduceSixteenBitChannels) {
    // Up to 255 a value is kept as it is; from 256 it is scaled down, so 255 stays 255 but 256
    // gives 1.
    const std::pair<std::uint32_t, int> cases[] = {{0, 0}, {255, 255}, {256, 1}, {257, 1}, {32768, 128},
                                                   {32896, 128}, {65535, 255}, {4294967295u, 255}};
    for (auto [in, out] : cases) EXPECT_EQ(channel_to_8_bits(in), out) << in;
}

TEST(Numbers, FormatWithTrimmedFixedDigits) {
    // -0.0000001 rounds to zero at six digits, and its minus sign must go too.
    const std::pair<double, const char*> cases[] = {{100, "100"},      {0.25, "0.25"}, {1.0 / 3, "0.333333"},
                                                    {-0.0000001, "0"}, {-0.0, "0"},    {-2.5, "-2.5"},
                                                    {1e20, "100000000000000000000"},   {std::nan(""), "0"}};
    for (auto [in, out] : cases) EXPECT_EQ(format_fixed_trimmed(in, 6), out) << in;
    EXPECT_EQ(format_fixed_trimmed(0.00004, 4), "0");
    // 1e300 has 301 digits before the point.
    EXPECT_EQ(format_fixed_trimmed(1e300, 6).size(), 301u);
}

}  // namespace
}  // namespace delva
