/*
 * Pins down how type and value mappings are written to JSON and read back, down to the exact error
 * texts. Records built in the tests go through expect_round_trips, which writes them in both
 * layouts and compares what comes back, while read_error gives the message of a failed read
 * without its position. Lists appear in two shapes with separate readers: a record with an items
 * member, and a bare JSON array.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "models/mapping.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

// The length check comes first so that the fixed indexes below are in range. Upper case hex is
// refused; index 14 must hold the version digit 4 and index 19 one of 8, 9, a or b, the variant of
// a random UUID.
bool is_uuid_v4(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return s[14] == '4' && std::string("89ab").find(s[19]) != std::string::npos;
}

TEST(TypeMapping, DefaultsAreTheSixRowsInOrderWithFreshIds) {
    const auto rows = default_type_mappings();
    const std::pair<const char*, const char*> expected[] = {
        {"PenColor", "Pens"},         {"FillPattern", "Fills"},
        {"LineType", "Line Types"},   {"Material", "Surfaces"},
        {"BuildingMaterial", "Building Materials"}, {"Profile", "Profiles"},
    };
    // Stops the test on a mismatch, because the loop indexes expected by the number of rows.
    ASSERT_EQ(rows.size(), std::size(expected));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].property_type, expected[i].first);
        EXPECT_EQ(rows[i].attribute_type, expected[i].second);
        EXPECT_TRUE(is_uuid_v4(rows[i].id)) << rows[i].id;
        ids.insert(rows[i].id);
    }
    // A second call must give six other ids: 6 + 6 = 12. The set drops repeats, so one shared id
    // would lower the count to 11.
    for (const auto& row : default_type_mappings()) ids.insert(row.id);
    EXPECT_EQ(ids.size(), 12u);
}

TEST(TypeMapping, RoundTripsAndKeepsAnEmptyAttributeType) {
    const TypeMapping unmapped{"id-1", "Length", ""};
    expect_round_trips(unmapped);
    expect_round_trips(TypeMappingList{{unmapped, TypeMapping{"id-2", "PenColor", "Pens"}}});
    expect_round_trips(TypeMappingList{});
    EXPECT_EQ(json::to_compact(unmapped), R"({"id":"id-1","tipoPropriedade":"Length","tipoAtributo":""})");
    EXPECT_EQ(json::to_pretty(TypeMappingList{{unmapped}}),
              "{\n  \"items\": [\n    {\n      \"id\": \"id-1\",\n      \"tipoPropriedade\": \"Length\",\n"
              "      \"tipoAtributo\": \"\"\n    }\n  ]\n}");
}

TEST(TypeMapping, ReadingFailures) {
    EXPECT_EQ(read_error<TypeMapping>(R"(["a","b"])"), "invalid length 2, expected struct TypeMapping with 3 elements");
    EXPECT_EQ(read_error<TypeMapping>(R"({"id":"a","tipoPropriedade":"b"})"), "missing field `tipoAtributo`");
    EXPECT_EQ(read_error<TypeMappingList>(R"({"items":[]} [])"), "trailing characters");
    // The list is itself a record with one member, so [] counts as its array form with nothing in
    // it, not as an empty list.
    EXPECT_EQ(read_error<TypeMappingList>("[]"), "invalid length 0, expected struct TypeMappingList with 1 element");
    EXPECT_EQ(json::from_text<TypeMappingList>("{\"items\":[]}\n\t ").value(), TypeMappingList{});
}

TEST(ValueMapping, RoundTripsWithItsPortugueseNames) {
    const ValueMapping mapping{"id-1", "PenColor", "3", "12", true};
    expect_round_trips(mapping);
    expect_round_trips(ValueMappingList{{mapping, ValueMapping{"id-2", "Material", "Betão", "", false}}});
    EXPECT_EQ(json::to_compact(mapping),
              R"({"id":"id-1","tipoPropriedade":"PenColor","valorOriginal":"3","valorNovo":"12","needsReview":true})");
    // This writer gives the bare array, without the items wrapper of ValueMappingList.
    EXPECT_EQ(serialize_value_mapping_list({mapping}), "[" + json::to_compact(mapping) + "]");
    EXPECT_EQ(serialize_value_mapping_list({}), "[]");
}

TEST(ValueMapping, NeedsReviewIsDefaultedButTheNewValueIsRequired) {
    auto r = json::from_text<ValueMapping>(R"({"id":"a","tipoPropriedade":"b","valorOriginal":"c","valorNovo":"d"})");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_FALSE(r->needs_review);
    // Four elements are enough because the flag comes last and has a default. With three the read
    // fails, and the message names the full count of 5, not the least that is accepted.
    EXPECT_EQ(json::from_text<ValueMapping>(R"(["a","b","c","d"])").value(), *r);
    EXPECT_EQ(read_error<ValueMapping>(R"({"id":"a","tipoPropriedade":"b","valorOriginal":"c"})"),
              "missing field `valorNovo`");
    EXPECT_EQ(read_error<ValueMapping>(R"(["a","b","c"])"),
              "invalid length 3, expected struct ValueMapping with 5 elements");
    // The sixth element of the inner array causes this failure; the fifth is the optional flag.
    EXPECT_EQ(read_error<ValueMappingList>(R"({"items":[["a","b","c","d",false,1]]})"), "trailing characters");
}

TEST(MappingLists, ItemsListsReadFromParsedValues) {
    auto types = deserialize_type_mappings(*json::parse(R"([{"id":"1","tipoPropriedade":"PenColor","tipoAtributo":"Pens"}])"));
    ASSERT_TRUE(types.ok());
    EXPECT_EQ(*types, (std::vector<TypeMapping>{{"1", "PenColor", "Pens"}}));
    auto values = deserialize_value_mappings(*json::parse(R"([["1","PenColor","3","7"]])"));
    ASSERT_TRUE(values.ok());
    EXPECT_EQ(*values, (std::vector<ValueMapping>{{"1", "PenColor", "3", "7", false}}));
    // An object wrapping items is refused, since this reader wants the array itself.
    auto wrong = deserialize_value_mappings(*json::parse(R"({"items":[]})"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().to_string(), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace delva
