/*
 * Checks how field descriptors and their field types are written as JSON and read back. Exact
 * compact texts pin the member names, their order and the handling of absent values; reading the
 * same texts back, and the indented form too, shows that both layouts carry the same value. A
 * second group of texts goes through the reader alone and pins its tolerance for reordered and
 * unknown members and the wording of its errors. The cases share no state, so each table row can
 * be changed or added alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/field_descriptor.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

TEST(FieldDescriptor, WrittenWithAllEightMembersAbsentOnesAsNull) {
    // The four optional members are empty here and still appear as null, so a consumer sees the
    // same eight keys in the same order whatever is set. An omitted key would change the text even
    // though the reader might accept it.
    const FieldDescriptor pen{"CutFillPen#0", "review.fields.cutFillPen", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, FieldType::pen(false), "7"};
    EXPECT_EQ(json::to_compact(pen),
              R"({"key":"CutFillPen#0","label":"review.fields.cutFillPen","labelParam":null,"hint":null,)"
              R"("group":null,"groupParam":null,"fieldType":{"type":"pen","allowNone":false},"value":"7"})");
    expect_round_trips(pen);

    // The opposite case: each optional is set, the field type carries a reference kind, and the
    // value is the empty text, which must come back as an empty text. Only the round trip is
    // checked, not the written form.
    const FieldDescriptor skin{"Skin#1/Fill#0", "review.fields.skinFill", std::string("2"), std::string("review.hints.fill"),
                               std::string("review.groups.skin"), std::string("2"),
                               FieldType::ref(AttributeKind::Fills, true), ""};
    expect_round_trips(skin);
}

TEST(FieldType, EveryVariantIsItsTagThenItsParametersInOrder) {
    struct Case {
        FieldType type;
        const char* json;
    };
    const Case cases[] = {
        {FieldType::text(), R"({"type":"text"})"},
        {FieldType::integer(), R"({"type":"int"})"},
        {FieldType::range(0, 100), R"({"type":"range","min":0,"max":100})"},
        {FieldType::range(-5, 9223372036854775807), R"({"type":"range","min":-5,"max":9223372036854775807})"},
        {FieldType::priority(), R"({"type":"priority"})"},
        {FieldType::percent(), R"({"type":"percent"})"},
        {FieldType::read_only(), R"({"type":"readOnly"})"},
        {FieldType::bitmask({{1, "ProfileWall"}, {2, "ProfileColumn"}}),
         R"({"type":"bitmask","options":[[1,"ProfileWall"],[2,"ProfileColumn"]]})"},
        {FieldType::bitmask({}), R"({"type":"bitmask","options":[]})"},
        {FieldType::floating(std::string("kg/m³")), R"({"type":"float","unit":"kg/m³"})"},
        {FieldType::floating(std::nullopt), R"({"type":"float","unit":null})"},
        {FieldType::boolean(), R"({"type":"bool"})"},
        {FieldType::pen(true), R"({"type":"pen","allowNone":true})"},
        {FieldType::ref(AttributeKind::Fills, false), R"({"type":"ref","kind":"Fills","allowNone":false})"},
        {FieldType::ref(AttributeKind::other("Foo"), true), R"({"type":"ref","kind":{"Other":"Foo"},"allowNone":true})"},
        {FieldType::color16(), R"({"type":"color16"})"},
        {FieldType::enumeration({"FixScale", "ScaleWithPlan"}), R"({"type":"enum","options":["FixScale","ScaleWithPlan"]})"},
        {FieldType::flags({"ScaledFill"}, true), R"({"type":"flags","options":["ScaledFill"],"allowEmpty":true})"},
    };
    // Each row is used in three directions: value to compact text, that text to value, and
    // indented text to value. The ASSERT on each result stops the test before a failed read is
    // dereferenced, so rows after an unreadable one are not tried.
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_compact(c.type), c.json);
        auto back = json::from_text<FieldType>(c.json);
        ASSERT_TRUE(back.ok()) << c.json << ": " << back.error().to_string();
        EXPECT_EQ(*back, c.type) << c.json;
        auto pretty = json::from_text<FieldType>(json::to_pretty(c.type));
        ASSERT_TRUE(pretty.ok()) << json::to_pretty(c.type);
        EXPECT_EQ(*pretty, c.type);
    }
}

TEST(FieldType, ReadingTakesAnyOrderSkipsUnknownMembersAndNamesTheFault) {
    // The tag stands last, after both bounds, so the reader cannot depend on meeting `type` first.
    // The unknown `note` holds a list, which has to be skipped as a whole.
    auto reordered = json::from_text<FieldType>(R"({"max":3,"note":[1],"min":1,"type":"range"})");
    ASSERT_TRUE(reordered.ok()) << reordered.error().to_string();
    EXPECT_EQ(*reordered, FieldType::range(1, 3));
    // A missing `unit` reads as no unit, although writing puts an explicit null there.
    EXPECT_EQ(*json::from_text<FieldType>(R"({"type":"float"})"), FieldType::floating(std::nullopt));

    // Tags match by exact case, hence `Range` is unknown while `range` is valid. A null
    // `allowNone` is a type error and does not count as an absent member, and a mask option must
    // be a pair whose first part fits u32.
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"min":1})", "missing field `type`"},
        {R"({"type":"Range"})",
         "unknown variant `Range`, expected one of `text`, `int`, `range`, `priority`, `percent`, `readOnly`, "
         "`bitmask`, `float`, `bool`, `pen`, `ref`, `color16`, `enum`, `flags`"},
        {R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"type":"range","min":1})", "missing field `max`"},
        {R"({"type":"pen","allowNone":null})", "invalid type: null, expected a boolean"},
        {R"({"type":"ref","allowNone":true})", "missing field `kind`"},
        {R"({"type":"bitmask","options":[[1]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"type":"bitmask","options":[[-1,"x"]]})", "invalid value: integer `-1`, expected u32"},
        {R"({"type":"text","type":"int"})", "duplicate field `type`"},
        {R"("text")", "invalid type: string \"text\", expected internally tagged enum FieldType"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<FieldType>(c.text), c.error) << c.text;

    auto positioned = json::from_text<FieldDescriptor>(
        "{\"key\":\"k\",\"label\":\"l\",\"labelParam\":null,\"hint\":null,\"group\":null,\"groupParam\":null,\n"
        "\"fieldType\":{\"type\":\"pen\",\"allowNone\":3},\"value\":\"\"}");
    ASSERT_FALSE(positioned.ok());
    EXPECT_EQ(positioned.error().to_string(), "invalid type: integer `3`, expected a boolean at line 2 column 39");
}

}  // namespace
}  // namespace delva
