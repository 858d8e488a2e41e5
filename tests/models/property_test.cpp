/*
 * Checks that a property value keeps its kind (text, integer, float or boolean) through JSON, and
 * that property records apply their defaults and optional members as expected. Tables of cases
 * feed the value reader, the JSON writer and the plain text form, which follow different rules for
 * whole floats and for NaN and infinity. The record tests start from full_property, change a copy
 * and pass it to the shared round trip helpers. Comparisons rely on PropertyValue equality, which
 * has a test of its own here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "models/property.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PropertyValue, JsonValuesAreClassifiedTextIntegerFloatBool) {
    struct Case {
        const char* json;
        PropertyValue value;
    };
    // The spelling decides the kind: a point or exponent makes a float, so 5 and 5.0 differ. -0 is
    // a float because an integer cannot keep the sign. Integers outside the signed 64-bit range
    // fall back to float: 9223372036854775807 is still an integer, one more is not. Text is kept
    // as it stands, spaces included, even if it looks like a number.
    const Case cases[] = {
        {R"("5")", PropertyValue::text("5")},
        {R"(" 12 ")", PropertyValue::text(" 12 ")},
        {"5", PropertyValue::integer(5)},
        {"-5", PropertyValue::integer(-5)},
        {"0", PropertyValue::integer(0)},
        {"5.0", PropertyValue::floating(5.0)},
        {"1e2", PropertyValue::floating(100.0)},
        {"-0", PropertyValue::floating(-0.0)},
        {"-0.0", PropertyValue::floating(-0.0)},
        {"9223372036854775807", PropertyValue::integer(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", PropertyValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"9223372036854775808", PropertyValue::floating(9223372036854775808.0)},
        {"18446744073709551615", PropertyValue::floating(18446744073709551615.0)},
        {"18446744073709551616", PropertyValue::floating(18446744073709551616.0)},
        {"-9223372036854775809", PropertyValue::floating(-9223372036854775809.0)},
        {"true", PropertyValue::boolean(true)},
        {"false", PropertyValue::boolean(false)},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<PropertyValue>(c.json);
        ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.value) << c.json << " read as " << value_to_text(*r);
    }
    // Null, arrays and objects match none of the four kinds, and all give the same message.
    for (const char* bad : {"null", "[]", "[1]", "{}", R"({"a":1})"}) {
        EXPECT_EQ(read_error<PropertyValue>(bad), "data did not match any variant of untagged enum PropertyValue")
            << bad;
    }
}

TEST(PropertyValue, WrittenValuesReadBackAsTheSameKind) {
    struct Case {
        PropertyValue value;
        const char* json;
    };
    // A float must be written so that it does not come back as an integer: 5.0 keeps its .0, and
    // 1e16 is recognised by its exponent.
    const Case cases[] = {
        {PropertyValue::text("a\"b\n"), R"("a\"b\n")"},
        {PropertyValue::integer(-42), "-42"},
        {PropertyValue::floating(5.0), "5.0"},
        {PropertyValue::floating(-0.0), "-0.0"},
        {PropertyValue::floating(0.1), "0.1"},
        {PropertyValue::floating(1e16), "1e16"},
        {PropertyValue::floating(9223372036854775808.0), "9.223372036854776e18"},
        {PropertyValue::boolean(true), "true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_compact(c.value), c.json);
        EXPECT_EQ(json::to_pretty(c.value), c.json);
        auto back = json::from_text<PropertyValue>(json::to_compact(c.value));
        ASSERT_TRUE(back.ok()) << c.json;
        EXPECT_EQ(*back, c.value) << c.json;
    }
    // JSON has no number for these. The null written here would be refused on reading, so they
    // stay out of the round trip table.
    EXPECT_EQ(json::to_compact(PropertyValue::floating(kNaN)), "null");
    EXPECT_EQ(json::to_compact(PropertyValue::floating(-kInf)), "null");
}

TEST(PropertyValue, TextForms) {
    struct Case {
        PropertyValue value;
        const char* text;
    };
    // The plain text form drops the kind: 2.0 gives 2, the same as the integer would, where JSON
    // writes 2.0. The sign of a negative zero is kept, and NaN and the infinities have names.
    const Case cases[] = {
        {PropertyValue::text(" as is "), " as is "},
        {PropertyValue::integer(0), "0"},
        {PropertyValue::integer(-17), "-17"},
        {PropertyValue::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {PropertyValue::floating(2.0), "2"},
        {PropertyValue::floating(5.0), "5"},
        {PropertyValue::floating(0.0), "0"},
        {PropertyValue::floating(-0.0), "-0"},
        {PropertyValue::floating(0.1), "0.1"},
        {PropertyValue::floating(-2.5), "-2.5"},
        {PropertyValue::floating(123.456), "123.456"},
        {PropertyValue::floating(1e21), "1000000000000000000000"},
        {PropertyValue::floating(1.5e17), "150000000000000000"},
        // The shortest digits, then zeros: not the exact binary value.
        {PropertyValue::floating(9223372036854775808.0), "9223372036854776000"},
        {PropertyValue::floating(1e-7), "0.0000001"},
        {PropertyValue::floating(-1.25e-5), "-0.0000125"},
        {PropertyValue::floating(0.30000000000000004), "0.30000000000000004"},
        {PropertyValue::floating(kNaN), "NaN"},
        {PropertyValue::floating(kInf), "inf"},
        {PropertyValue::floating(-kInf), "-inf"},
        {PropertyValue::boolean(true), "true"},
        {PropertyValue::boolean(false), "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_to_text(c.value), c.text);
    // Written out in full, never with an exponent.
    EXPECT_EQ(value_to_text(PropertyValue::floating(1e300)), "1" + std::string(300, '0'));
    // The 5 stands in the 324th decimal place, so 323 zeros come between the point and the digit.
    EXPECT_EQ(value_to_text(PropertyValue::floating(5e-324)), "0." + std::string(323, '0') + "5");
}

TEST(PropertyValue, ExportValueNeverWritesNullForAValue) {
    // The JSON writer turns infinity and NaN into null; this conversion gives strings instead, so
    // the value is not lost. Finite floats stay numbers.
    EXPECT_EQ(property_value_to_json(PropertyValue::floating(kInf)), json::Value::string("inf"));
    EXPECT_EQ(property_value_to_json(PropertyValue::floating(-kInf)), json::Value::string("-inf"));
    EXPECT_EQ(property_value_to_json(PropertyValue::floating(kNaN)), json::Value::string("NaN"));
    EXPECT_EQ(property_value_to_json(PropertyValue::floating(1.5)), json::Value::floating(1.5));
    EXPECT_EQ(property_value_to_json(PropertyValue::integer(-3)), json::Value::integer(-3));
    EXPECT_EQ(property_value_to_json(PropertyValue::boolean(false)), json::Value::boolean(false));
    EXPECT_EQ(property_value_to_json(PropertyValue::text("x")), json::Value::string("x"));
}

TEST(PropertyValue, EqualityFollowsKindAndTextForm) {
    EXPECT_NE(PropertyValue::integer(5), PropertyValue::floating(5.0));
    EXPECT_NE(PropertyValue::text("5"), PropertyValue::integer(5));
    // Unlike == on doubles, the two zeros differ, because their texts are 0 and -0, and NaN equals
    // itself. The tables above need this to compare such values with EXPECT_EQ.
    EXPECT_NE(PropertyValue::floating(0.0), PropertyValue::floating(-0.0));
    EXPECT_EQ(PropertyValue::floating(kNaN), PropertyValue::floating(kNaN));
    EXPECT_EQ(PropertyValue(), PropertyValue::text(""));
}

// Sets all six members, so that the written object has no gap and its array form lines up.
Property full_property() {
    return Property{"3f1c2d4e-5a6b-4c7d-8e9f-0a1b2c3d4e5f", "Door/gs_frame_pen/x", "PenColor",
                    PropertyValue::integer(3), PropertyValue::text("3"), true};
}

TEST(Property, RoundTripsThroughBothLayoutsAndForms) {
    expect_round_trips(full_property());
    for (auto value : {PropertyValue::floating(2.0), PropertyValue::boolean(false), PropertyValue::text("é\t")}) {
        auto p = full_property();
        p.value = value;
        p.original_value = value;
        expect_round_trips(p);
    }
    auto without_original = full_property();
    without_original.original_value.reset();
    // An unset original value is left out of the object. The array form would then have five
    // elements, and the true of modified would sit in the place of original_value, so that form is
    // skipped here.
    expect_round_trips(without_original, /*with_array_form=*/false);
    // The array form only unwraps the outer list; the properties inside stay objects, so a record
    // with a gap can be included.
    expect_round_trips(PropertyList{{full_property(), without_original}});
    expect_round_trips(PropertyList{});
}

TEST(Property, WrittenBytes) {
    auto p = full_property();
    p.id = "i";
    p.value = PropertyValue::floating(5.0);
    p.original_value.reset();
    EXPECT_EQ(json::to_compact(p), R"({"id":"i","meaning":"Door/gs_frame_pen/x","type":"PenColor","value":5.0,"modified":true})");
    // A NaN original value is present, so its member is written, but as null; an unset one leaves
    // no member at all.
    p.original_value = PropertyValue::floating(kNaN);
    EXPECT_EQ(json::to_pretty(PropertyList{{p}}),
              "{\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"id\": \"i\",\n"
              "      \"meaning\": \"Door/gs_frame_pen/x\",\n"
              "      \"type\": \"PenColor\",\n"
              "      \"value\": 5.0,\n"
              "      \"original_value\": null,\n"
              "      \"modified\": true\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(Property, DefaultsAndOptionalMembers) {
    auto minimal = json::from_text<Property>(R"({"meaning":"m","type":"t","value":1})");
    ASSERT_TRUE(minimal.ok()) << minimal.error().to_string();
    EXPECT_EQ(minimal->id.size(), 36u);
    EXPECT_EQ(minimal->original_value, std::nullopt);
    EXPECT_FALSE(minimal->modified);
    // A fresh id on every read.
    EXPECT_NE(json::from_text<Property>(R"({"meaning":"m","type":"t","value":1})")->id, minimal->id);

    // An explicit null reads like a missing member, and writing the record again drops it.
    auto null_original = json::from_text<Property>(R"({"id":"i","meaning":"m","type":"t","value":1,"original_value":null})");
    ASSERT_TRUE(null_original.ok());
    EXPECT_EQ(null_original->original_value, std::nullopt);
    EXPECT_EQ(json::to_compact(*null_original), R"({"id":"i","meaning":"m","type":"t","value":1,"modified":false})");

    // The null holds the fifth place, so only modified is missing, and it falls back to false.
    auto five = json::from_text<Property>(R"(["i","m","t",1.5,null])");
    ASSERT_TRUE(five.ok()) << five.error().to_string();
    EXPECT_EQ(five->value, PropertyValue::floating(1.5));
    EXPECT_FALSE(five->modified);
}

TEST(Property, ReadingFailures) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"(["i","m","t",1])", "invalid length 4, expected struct Property with 6 elements"},
        {R"({"id":"i","type":"t","value":1})", "missing field `meaning`"},
        {R"({"id":"i","meaning":"m","value":1})", "missing field `type`"},
        {R"({"id":"i","meaning":"m","type":"t"})", "missing field `value`"},
        {R"({"meaning":"m","type":"t","value":null})", "data did not match any variant of untagged enum PropertyValue"},
        {R"({"meaning":"m","type":"t","value":1,"original_value":[1]})",
         "data did not match any variant of untagged enum PropertyValue"},
        {R"({"meaning":"m","type":"t","value":1,"value":1})", "duplicate field `value`"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<Property>(c.text), c.message) << c.text;

    auto r = deserialize_property_list("{\"items\":[\n{\"meaning\":\"m\",\"type\":\"t\",\"value\":{}}]}");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().to_string().find(" at line 2 column "), std::string::npos) << r.error().to_string();
}

TEST(Property, PrettyValueWriterWritesTheBareValue) {
    json::Writer w(true);
    w.begin_object();
    w.key("value");
    // Writes the value alone; the caller must have written the key before it.
    serialize_property_value_pretty(w, PropertyValue::floating(0.5));
    w.end_object();
    EXPECT_EQ(w.text(), "{\n  \"value\": 0.5\n}");
}

TEST(Property, ValueAndListReadersFromParsedValues) {
    // The read succeeds and the optional inside is empty. An array, by contrast, is an error and
    // not an empty optional.
    EXPECT_FALSE(deserialize_optional_property_value(json::Value::null()).value().has_value());
    EXPECT_EQ(deserialize_optional_property_value(json::Value::integer(5)).value(), PropertyValue::integer(5));
    EXPECT_FALSE(deserialize_optional_property_value(json::Value::array()).ok());
    auto list = deserialize_properties(*json::parse(R"([{"id":"i","meaning":"m","type":"t","value":"v"}])"));
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].value, PropertyValue::text("v"));
    EXPECT_FALSE((*list)[0].original_value.has_value());
}

}  // namespace
}  // namespace delva
