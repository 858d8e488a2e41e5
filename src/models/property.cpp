/*
 * Converts property values between their typed form, plain text and JSON. Reading goes through
 * deserialize_property_value, which picks the kind from the JSON type; both Codec read overloads
 * end there, except that an owned string is moved out directly. Writing has two routes that differ
 * for floats that are not finite: the Codec passes them to the writer as they are, while
 * property_value_to_json turns them into strings by way of float_text. value_to_text shares
 * float_text, so both spell such floats alike.
 */
#include "models/property.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace delva {

namespace {

// Shortest round-trip digits of a finite, non-zero magnitude written out positionally:
// to_chars gives them in scientific form ("d.ddde±x"), which is unpacked here, since its
// fixed form would print the exact binary expansion of large values instead of the
// shortest digits.
std::string positional_float_text(double d) {
    // The longest shortest-digits form has a sign, 17 digits, a point and a three-digit exponent,
    // 24 characters in all, so the conversion cannot run out of room and its error code is not
    // checked.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts a minus but no plus; with the plus left in, "+03" would fail to parse and
    // leave the exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // digits d1 d2 … dn stand for d1.d2…dn × 10^exponent; the point goes after
    // (exponent + 1) digits.
    const int point = exponent + 1;
    const int n = static_cast<int>(digits.size());
    // 0.00125 arrives as "1.25e-03": digits "125", point -2, so two zeros follow "0." and the
    // result is "0.00125".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        // 1500 arrives as "1.5e+03": digits "15", point 4, so two zeros are appended and no point
        // is written.
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        // 12.5 arrives as "1.25e+01": point 2 splits "125" into "12" and "5".
        out.append(digits, 0, static_cast<std::size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
}

std::string float_text(double d) {
    // NaN and the infinities must be caught before the positional step, which relies on finding an
    // exponent in the text.
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    return positional_float_text(d);
}

const json::Error kNoVariant{"data did not match any variant of untagged enum PropertyValue", {}};

}  // namespace

bool operator==(const PropertyValue& a, const PropertyValue& b) {
    // Integer 2 and float 2.0 are unequal although both have the text "2". Equal kinds also let
    // the switch call one accessor on both sides, as std::get throws on the wrong alternative.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case PropertyValue::Kind::Text: return a.as_text() == b.as_text();
        case PropertyValue::Kind::Integer: return a.as_integer() == b.as_integer();
        case PropertyValue::Kind::Bool: return a.as_bool() == b.as_bool();
        case PropertyValue::Kind::Float: {
            double x = a.as_float();
            double y = b.as_float();
            if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
            return x == y && std::signbit(x) == std::signbit(y);
        }
    }
    return false;
}

std::string value_to_text(const PropertyValue& v) {
    switch (v.kind()) {
        case PropertyValue::Kind::Text: return v.as_text();
        case PropertyValue::Kind::Integer: return std::to_string(v.as_integer());
        case PropertyValue::Kind::Float: return float_text(v.as_float());
        case PropertyValue::Kind::Bool: return v.as_bool() ? "true" : "false";
    }
    return {};
}

json::Value property_value_to_json(const PropertyValue& v) {
    switch (v.kind()) {
        case PropertyValue::Kind::Text: return json::Value::string(v.as_text());
        case PropertyValue::Kind::Integer: return json::Value::integer(v.as_integer());
        case PropertyValue::Kind::Float:
            if (std::isfinite(v.as_float())) return json::Value::floating(v.as_float());
            // Such a string reads back as a text, not as a float.
            return json::Value::string(float_text(v.as_float()));
        case PropertyValue::Kind::Bool: return json::Value::boolean(v.as_bool());
    }
    return json::Value::null();
}

Result<PropertyValue, json::Error> deserialize_property_value(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::String: return PropertyValue::text(v.as_string());
        case json::Value::Type::Int: return PropertyValue::integer(v.as_int());
        // Above the signed range an integer can only be held as the nearest float.
        case json::Value::Type::UInt: return PropertyValue::floating(v.as_float());
        case json::Value::Type::Float: return PropertyValue::floating(v.as_float());
        case json::Value::Type::Bool: return PropertyValue::boolean(v.as_bool());
        // Null, arrays and objects end here, all with the same error.
        default: return fail(kNoVariant);
    }
}

Result<PropertyList, json::Error> deserialize_property_list(std::string_view text) {
    return json::from_text<PropertyList>(text);
}

void serialize_property_value_pretty(json::Writer& w, const PropertyValue& v) {
    json::Codec<PropertyValue>::write(w, v);
}

}  // namespace delva

namespace delva::json {

Result<PropertyValue, Error> Codec<PropertyValue>::read(const Value& v) {
    return deserialize_property_value(v);
}

Result<PropertyValue, Error> Codec<PropertyValue>::read(const Value& v, detail::ReadMode mode) {
    // The string is moved out of the tree, so the caller must not use that node's text afterwards.
    // The other kinds hold no heap data and take the common path below.
    if (mode.owned && v.is_string()) return PropertyValue::text(std::move(detail::owned_value(v).as_string()));
    auto r = deserialize_property_value(v);
    if (!r.ok()) return fail(detail::at(std::move(r).error(), v, mode));
    return r;
}

void Codec<PropertyValue>::write(Writer& w, const PropertyValue& v) {
    switch (v.kind()) {
        case PropertyValue::Kind::Text: w.string(v.as_text()); break;
        case PropertyValue::Kind::Integer: w.integer(v.as_integer()); break;
        case PropertyValue::Kind::Float: w.floating(v.as_float()); break;  // null when not finite
        case PropertyValue::Kind::Bool: w.boolean(v.as_bool()); break;
    }
}

}  // namespace delva::json
