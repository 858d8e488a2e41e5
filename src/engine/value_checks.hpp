#pragma once

// The class of a property type and the check of a value the user types for it, before
// anything is stored. Pure functions: no lock, no state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace delva {

enum class PropertyValueClass : std::uint8_t { Boolean, Text, Integer, Number, Any };

// By the exact, case-sensitive type name: "Boolean" and "LightSwitch" boolean; "String" text;
// "Integer", "Profile", "PenColor", "Material", "LineType", "FillPattern", "BuildingMaterial"
// integer; "Angle", "Length", "RealNum", "ColorRGB", "Intensity" number; anything else any.
PropertyValueClass property_value_class(std::string_view property_type);

// "0", "no", "false" as false and "1", "yes", "true" as true, in any letter case; none for
// anything else.
std::optional<bool> read_boolean_word(std::string_view text);

// None when `value` suits the type, else "«{value}» não é um valor válido para {type}:
// espera-se {expectation}" with the trimmed value. Blank text suits every type; pens take
// -1 to 255, numbers must be finite. The value itself is stored untrimmed by the callers.
std::optional<std::string> check_new_value(std::string_view property_type, std::string_view value);

}  // namespace delva
