#include "util/decimal.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace delva {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

// The power of ten of the first significant digit of a mantissa already known to match the
// grammar, plus the exponent: tells an overflow from an underflow. None when every digit is 0.
std::optional<long long> leading_power(std::string_view mantissa, long long exponent) {
    const std::size_t point = mantissa.find('.');
    const long long integer_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    long long k = 0;  // position of the digit among the digits, the point skipped
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') return integer_digits - 1 - k + exponent;
        ++k;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_decimal_float(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (equals_ascii_lower(rest, "inf") || equals_ascii_lower(rest, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ascii_lower(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

    // Mantissa: digits, optional point and digits, at least one digit in all.
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++digits;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && is_digit(rest[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    const std::string_view mantissa = rest.substr(0, i);
    long long exponent = 0;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
            exponent_negative = rest[i] == '-';
            ++i;
        }
        std::size_t exponent_digits = 0;
        while (i < rest.size() && is_digit(rest[i])) {
            // Saturates: any exponent this large is an overflow or an underflow anyway.
            if (exponent < 100'000'000) exponent = exponent * 10 + (rest[i] - '0');
            ++i, ++exponent_digits;
        }
        if (exponent_digits == 0) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    if (i != rest.size()) return std::nullopt;

    // from_chars takes neither a leading "+" nor, here, anything but the checked grammar.
    double value = 0;
    const char* begin = rest.data();
    const char* end = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        const std::optional<long long> lead = leading_power(mantissa, exponent);
        value = lead && *lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
    std::string_view digits = text;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    // from_chars takes a "-" itself, but no "+" and so no "+-".
    if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || !is_digit(digits.front())) return std::nullopt;
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace delva
