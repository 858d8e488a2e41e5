#pragma once

// A colour of three 8-bit channels, as pens and attribute rows carry it.

#include <cstdint>
#include <string_view>

#include "models/json_record.hpp"

namespace delva {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Color&) const = default;
};

// Writes the member "color" with its value (the indented project entries).
void write_color_field_pretty(json::Writer& w, const Color& color);

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::Color> {
    static constexpr std::string_view name = "Color";
    static constexpr auto members = std::make_tuple(
        field("r", &Color::r),
        field("g", &Color::g),
        field("b", &Color::b));
};
