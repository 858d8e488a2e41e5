#pragma once

// Reading numbers that users type or that files carry as text, whatever the process locale
// (GTK sets it, and a Portuguese one must not turn "0.5" into nothing). Each reader takes the
// whole text: nothing may precede or follow the number, white space included.

#include <cstdint>
#include <optional>
#include <string_view>

namespace delva {

// A decimal floating-point text: an optional sign, digits with an optional point and
// fraction (at least one digit on either side of the point), an optional exponent; or one of
// the words inf, infinity and nan in any case, with an optional sign. A magnitude beyond the
// double range reads as an infinity, one below it as a zero of its sign.
std::optional<double> parse_decimal_float(std::string_view text);

// An optional "+" or "-" and at least one decimal digit, within the signed 64-bit range.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// An optional "+" and at least one decimal digit, at most 2^32 - 1.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace delva
