#pragma once

// The properties of a library: one parameter default each, with its value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/json_record.hpp"
#include "util/result.hpp"
#include "util/uuid.hpp"

namespace delva {

// A property's value. Its JSON form is the bare JSON value; the kind follows from it.
class PropertyValue {
public:
    enum class Kind : std::uint8_t { Text, Integer, Float, Bool };

    PropertyValue() = default;  // the empty text
    static PropertyValue text(std::string s) { return PropertyValue(Storage(std::in_place_index<0>, std::move(s))); }
    static PropertyValue integer(std::int64_t i) { return PropertyValue(Storage(std::in_place_index<1>, i)); }
    static PropertyValue floating(double d) { return PropertyValue(Storage(std::in_place_index<2>, d)); }
    static PropertyValue boolean(bool b) { return PropertyValue(Storage(std::in_place_index<3>, b)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_text() const { return kind() == Kind::Text; }
    bool is_integer() const { return kind() == Kind::Integer; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_bool() const { return kind() == Kind::Bool; }

    // Accessors assume the matching kind.
    const std::string& as_text() const { return std::get<0>(v_); }
    std::int64_t as_integer() const { return std::get<1>(v_); }
    double as_float() const { return std::get<2>(v_); }
    bool as_bool() const { return std::get<3>(v_); }

    // Same kind and same value. Floats compare by what they write and show: -0 differs from
    // 0, and a NaN equals a NaN, so a copied record always equals its source.
    friend bool operator==(const PropertyValue& a, const PropertyValue& b);

private:
    using Storage = std::variant<std::string, std::int64_t, double, bool>;
    explicit PropertyValue(Storage v) : v_(std::move(v)) {}
    Storage v_;
};

struct Property {
    std::string id;       // a fresh UUID when the stored form leaves it out
    std::string meaning;  // path-like name: object, parameter and further parts joined by "/"
    std::string type;     // the parameter type ("PenColor", "Length", "String", …)
    PropertyValue value;
    std::optional<PropertyValue> original_value;
    bool modified = false;

    bool operator==(const Property&) const = default;
};

// The stored form of "properties.json".
struct PropertyList {
    std::vector<Property> items;

    bool operator==(const PropertyList&) const = default;
};

// The one text form of a value, wherever values are compared, mapped, searched or shown:
// a text as it is, an integer in decimal, a float by its shortest round-trip digits written
// out without exponent and without a fraction when integral (2.0 gives "2", negative zero
// "-0", "NaN", "inf", "-inf"), a bool as "true" or "false".
std::string value_to_text(const PropertyValue& v);

// The value as a JSON value for the processed export; a float that is not finite becomes
// the string of its text form, so the export never writes null in place of a value.
json::Value property_value_to_json(const PropertyValue& v);

// Reads a JSON value as a property value: a string is a text, an integer within the signed
// 64-bit range an integer, any other number a float (negative zero and integers from 2^63
// up included), true and false a bool; anything else fails.
Result<PropertyValue, json::Error> deserialize_property_value(const json::Value& v);

// Reads a whole text as the stored property list.
Result<PropertyList, json::Error> deserialize_property_list(std::string_view text);

// Writes a value bare inside an indented document.
void serialize_property_value_pretty(json::Writer& w, const PropertyValue& v);

}  // namespace delva

template <>
struct delva::json::Codec<delva::PropertyValue> {
    static Result<delva::PropertyValue, Error> read(const Value& v);
    // A read that owns its tree (a whole project entry) moves the texts out of it.
    static Result<delva::PropertyValue, Error> read(const Value& v, detail::ReadMode mode);
    static void write(Writer& w, const delva::PropertyValue& v);
    static std::string expecting() { return "untagged enum PropertyValue"; }
};

// "original_value" is left out when none; in the array form it must stand, null for none,
// so an array of four elements is too short.
template <>
struct delva::json::RecordInfo<delva::Property> {
    static constexpr std::string_view name = "Property";
    static constexpr auto members = std::make_tuple(
        defaulted("id", &Property::id, &new_uuid_text),
        field("meaning", &Property::meaning),
        field("type", &Property::type),
        field("value", &Property::value),
        optional_omitted("original_value", &Property::original_value),
        defaulted("modified", &Property::modified));
};

template <>
struct delva::json::RecordInfo<delva::PropertyList> {
    static constexpr std::string_view name = "PropertyList";
    static constexpr auto members = std::make_tuple(field("items", &PropertyList::items));
};

namespace delva {

// null as none, anything else as a value ("original_value").
inline Result<std::optional<PropertyValue>, json::Error> deserialize_optional_property_value(const json::Value& v) {
    return json::from_value<std::optional<PropertyValue>>(v);
}

// The "items" list of the stored property list.
inline Result<std::vector<Property>, json::Error> deserialize_properties(const json::Value& items) {
    return json::from_value<std::vector<Property>>(items);
}

}  // namespace delva
