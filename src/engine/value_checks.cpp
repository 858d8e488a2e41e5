/*
 * Decides whether a typed text suits a property type and words the complaint when it does not. The
 * check trims the text, finds the class of the type in a fixed table and tries the reader for that
 * class; a failed reading gives the expectation quoted in the message. An empty result from the
 * check means acceptance, so a type the table does not list takes any text.
 */
#include "engine/value_checks.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "parsers/xml_reader.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace {

// The array size has to follow the rows: a larger one would leave trailing entries with an empty
// name and the first class, Boolean, which an empty property type would then match.
constexpr std::array<std::pair<std::string_view, PropertyValueClass>, 15> kClasses{{
    {"Boolean", PropertyValueClass::Boolean},
    {"LightSwitch", PropertyValueClass::Boolean},
    {"String", PropertyValueClass::Text},
    {"Integer", PropertyValueClass::Integer},
    {"Profile", PropertyValueClass::Integer},
    {"PenColor", PropertyValueClass::Integer},
    {"Material", PropertyValueClass::Integer},
    {"LineType", PropertyValueClass::Integer},
    {"FillPattern", PropertyValueClass::Integer},
    {"BuildingMaterial", PropertyValueClass::Integer},
    {"Angle", PropertyValueClass::Number},
    {"Length", PropertyValueClass::Number},
    {"RealNum", PropertyValueClass::Number},
    {"ColorRGB", PropertyValueClass::Number},
    {"Intensity", PropertyValueClass::Number},
}};

// The expectation the value misses, or none.
std::optional<std::string_view> missed_expectation(std::string_view type, std::string_view trimmed) {
    switch (property_value_class(type)) {
        case PropertyValueClass::Boolean:
            // Tests that a word was read, not which one: "no" gives an optional holding false,
            // which still counts as a valid value.
            if (read_boolean_word(trimmed)) return std::nullopt;
            return "verdadeiro ou falso (true/false)";
        case PropertyValueClass::Integer: {
            const std::optional<std::int64_t> n = parse_i64(trimmed);
            // Pens share the Integer class but also have a range, so they are told apart by name:
            // "-1" and "255" pass, while "256" and "abc" both get the pen wording.
            if (type == "PenColor") {
                if (n && *n >= -1 && *n <= 255) return std::nullopt;
                return "uma caneta de -1 a 255";
            }
            if (n) return std::nullopt;
            return "um número inteiro";
        }
        case PropertyValueClass::Number: {
            const std::optional<double> d = parse_float(trimmed);
            // A text that reads as an infinity or a NaN is turned down just like one that does not
            // read at all.
            if (d && std::isfinite(*d)) return std::nullopt;
            return "um número";
        }
        case PropertyValueClass::Text:
        case PropertyValueClass::Any: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> read_boolean_word(std::string_view text) {
    // The accepted words are ASCII, and no other character lower-cases into ASCII letters of
    // them, so an ASCII lower-casing decides exactly.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "0" || lower == "no" || lower == "false") return false;
    if (lower == "1" || lower == "yes" || lower == "true") return true;
    return std::nullopt;
}

PropertyValueClass property_value_class(std::string_view property_type) {
    for (const auto& [type, value_class] : kClasses) {
        if (type == property_type) return value_class;
    }
    return PropertyValueClass::Any;
}

std::optional<std::string> check_new_value(std::string_view property_type, std::string_view value) {
    const std::string_view trimmed = xml::trim(value);
    // Has to come before the class is consulted, since the boolean reader, for one, has no word
    // for an empty text and would report a blank field as wrong.
    if (trimmed.empty()) return std::nullopt;
    const std::optional<std::string_view> expected = missed_expectation(property_type, trimmed);
    if (!expected) return std::nullopt;
    return fmt::format("«{}» não é um valor válido para {}: espera-se {}", trimmed, property_type, *expected);
}

}  // namespace delva
