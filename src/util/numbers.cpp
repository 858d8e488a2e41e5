/*
 * Reads number texts strictly, clamps numbers into narrower types and writes them as short texts,
 * keeping no state between calls. A parser accepts a text only when the whole of it is a number,
 * so a caller never gets a partly read value. parse_finite_float builds on parse_float, which asks
 * is_underflow what an out-of-range text meant, because from_chars reports too large and too small
 * with the same error.
 */
#include "util/numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace delva {

namespace {

// Whether a decimal number whose magnitude from_chars could not represent is too small
// (rather than too large): the power of ten of its first significant digit is negative.
bool is_underflow(std::string_view s) {
    std::size_t e = s.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        for (char c : digits) {
            exponent = exponent * 10 + (c - '0');
            // Stopping here keeps a very long exponent from overflowing the sum.
            if (exponent > 100000) break;
        }
        if (negative) exponent = -exponent;
    }
    std::string_view mantissa = s.substr(0, e);
    if (!mantissa.empty() && (mantissa[0] == '-' || mantissa[0] == '+')) mantissa.remove_prefix(1);
    std::size_t point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return true;  // all zeros
    // "1234.5" has first 0 and point 4, giving 3; "0.001" has first 4 and point 1, giving -3. With
    // "e-400" after it the former comes to -397, an underflow.
    long long magnitude = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
    return magnitude + exponent < 0;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so v is below 2^32 before each multiplication and cannot
        // wrap, however long the text.
        if (v > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    // from_chars takes a "-" but no "+", so the plus sign is taken off here.
    const bool plus = !text.empty() && text[0] == '+';
    if (plus) text.remove_prefix(1);
    // Used for the digit check only: text keeps its minus for from_chars, which lets the lowest
    // 64-bit value through. After a plus no minus is skipped, so "+-5" fails.
    std::string_view digits = !plus && !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_float(std::string_view text) {
    std::string_view t = text;
    if (!t.empty() && t[0] == '+') {
        t.remove_prefix(1);
        // from_chars would take this minus and read "+-1" as -1.
        if (!t.empty() && t[0] == '-') return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // Tested before the range error, since ptr passes the number even then: "1e999x" is refused,
    // not read as infinity.
    if (ptr != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched when out of range, so the result comes from the sign:
        // "-1e-400" gives -0.0.
        if (!is_underflow(t)) return t[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return t[0] == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc()) return std::nullopt;
    if (t.find('(') != std::string_view::npos) return std::nullopt;  // "nan(…)" is no number here
    return v;
}

std::optional<double> parse_finite_float(std::string_view text) {
    auto v = parse_float(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::int64_t saturating_i64(double value) {
    // NaN fails both comparisons below and would reach the cast.
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; every double below it converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::uint8_t channel_to_8_bits(std::uint32_t channel) {
    if (channel <= 255) return static_cast<std::uint8_t>(channel);
    // Adding 128, half of 257 rounded down, rounds to nearest: 32768 gives 128 and 65535 gives
    // 255. The sum is 64-bit so that the largest channels do not wrap.
    std::uint32_t v = static_cast<std::uint32_t>((static_cast<std::uint64_t>(channel) + 128) / 257);
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

std::string format_fixed_trimmed(double value, int digits) {
    if (!std::isfinite(value)) return "0";
    // The largest double in fixed notation has 309 integer digits.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    std::string s(buf, res.ptr);
    // Without a point the zeros are significant: "100" must not become "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // With two digits, -0.004 prints as "-0.00" and is trimmed to "-0".
    if (s.empty() || s == "-0") return "0";
    return s;
}

}  // namespace delva
