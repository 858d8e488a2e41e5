#pragma once

// Number texts as the attribute files and the field model read and write them. Everything
// here goes through std::from_chars / std::to_chars, never the C locale: the desktop host
// sets a Portuguese locale, under which "0.5" must still read and write as "0.5".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace delva {

// An optional single "+", then decimal digits only, at most 4294967295. An empty text, a
// lone sign, a "-", any other character (blanks included) or an overflow gives none.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// An optional "+" or "-", then decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view text);

// A decimal floating-point number: an optional sign, digits with an optional point and an
// optional exponent, or "inf", "infinity", "nan". A magnitude beyond the double range reads
// as an infinity, one below it as zero, so callers that need a finite number check for it.
std::optional<double> parse_float(std::string_view text);

// The same, but only finite numbers count.
std::optional<double> parse_finite_float(std::string_view text);

// A double converted to an integer without undefined behaviour: values beyond the range
// saturate, NaN gives 0, the rest are truncated toward zero.
std::int64_t saturating_i64(double value);

// A colour channel as the file stores it, reduced to 8 bits: values up to 255 are taken as
// 8-bit values, larger ones as 16-bit values ((c + 128) / 257, at most 255).
std::uint8_t channel_to_8_bits(std::uint32_t channel);

// A number with exactly `digits` digits after the point (rounded to nearest), then trailing
// zeros and a trailing point removed; "-0" and non-finite values give "0".
std::string format_fixed_trimmed(double value, int digits);

}  // namespace delva
