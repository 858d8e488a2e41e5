/*
 * Pins down the JSON text that replacement records, their source names, string lists and grouped
 * summaries are written to and read from. Values go out through json::to_compact or the serialize
 * functions and are compared with exact text, so member names, order and spacing all count. Texts
 * come back through json::from_text or the parsing functions, and many of the failing ones are
 * held to the exact wording of the error. The tests share just the constant kFavorite, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/record_round_trip.hpp"
#include "models/replacement.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

// The last two members differ from the values a reader falls back to, Manual and false, so losing
// either one on the way changes the result.
const GranularReplacement kFavorite{"Door/gs_frame_pen", "PenColor", "12", ReplacementSource::Favorite, true};

TEST(GranularReplacement, RoundTripsThroughBothLayoutsAndForms) {
    expect_round_trips(kFavorite);
    // The line break and the quotes have to be escaped inside a JSON string; the record also
    // covers the other source and flag values.
    expect_round_trips(GranularReplacement{"m", "t", "line\n\"quoted\"", ReplacementSource::Manual, false});
}

TEST(GranularReplacement, AliasesAreReadButNeverWritten) {
    // Three members are enough: an absent source reads as Manual and an absent needs_review as
    // false. The camelCase names are accepted on input, but the same record is written back with
    // property_type and new_value.
    auto r = json::from_text<GranularReplacement>(R"({"meaning":"m","propertyType":"t","newValue":"v"})");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(*r, (GranularReplacement{"m", "t", "v", ReplacementSource::Manual, false}));
    EXPECT_EQ(json::to_compact(*r),
              R"({"meaning":"m","property_type":"t","new_value":"v","source":"manual","needs_review":false})");
}

TEST(GranularReplacement, ReadingFailuresNameTheSnakeCaseMember) {
    struct Case {
        const char* text;
        const char* message;
    };
    // An alias and its snake_case name fill the same member, so giving both is a duplicate in
    // either order: newValue comes second in the first case, propertyType comes first in the
    // second. The two-element array is refused because new_value is still lacking, yet the message
    // speaks of all five members.
    const Case cases[] = {
        {R"({"meaning":"m","property_type":"t","new_value":"v","newValue":"v"})", "duplicate field `new_value`"},
        {R"({"meaning":"m","propertyType":"t","property_type":"t","new_value":"v"})", "duplicate field `property_type`"},
        {R"({"meaning":"m","property_type":"t"})", "missing field `new_value`"},
        {R"({"meaning":"m","new_value":"v"})", "missing field `property_type`"},
        {R"({"property_type":"t","new_value":"v"})", "missing field `meaning`"},
        {R"({"meaning":"m","property_type":"t","new_value":"v","source":"Manual"})",
         "unknown variant `Manual`, expected `favorite` or `manual`"},
        {R"(["m","t"])", "invalid length 2, expected struct GranularReplacement with 5 elements"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error<GranularReplacement>(c.text), c.message) << c.text;
}

TEST(GranularReplacement, SourceReadsAsNameOrUnitObject) {
    EXPECT_EQ(json::from_text<ReplacementSource>(R"("favorite")").value(), ReplacementSource::Favorite);
    EXPECT_EQ(json::from_text<ReplacementSource>(R"({"manual":null})").value(), ReplacementSource::Manual);
    // Comparing with "<read>" asks only that reading fails and leaves the wording open.
    EXPECT_NE(read_error<ReplacementSource>(R"({"manual":1})"), "<read>");
    // Four elements suffice in the array form, since the one left out is needs_review, which has a
    // default.
    EXPECT_EQ(json::from_text<GranularReplacement>(R"(["m","t","v","favorite"])").value().source,
              ReplacementSource::Favorite);
    EXPECT_EQ(replacement_source_from_name("favorite"), ReplacementSource::Favorite);
    EXPECT_EQ(replacement_source_from_name("manual"), ReplacementSource::Manual);
    EXPECT_EQ(replacement_source_from_name("Manual"), std::nullopt);

    // write_source_field emits the key together with the value, so it is called inside an object
    // that is already open.
    json::Writer w(false);
    w.begin_object();
    write_source_field(w, ReplacementSource::Favorite);
    w.end_object();
    EXPECT_EQ(w.text(), R"({"source":"favorite"})");
}

TEST(GranularReplacement, ListsAreBareArraysInBothLayouts) {
    EXPECT_EQ(serialize_granular_replacements({}), "[]");
    EXPECT_EQ(serialize_granular_replacements_pretty({}), "[]");
    EXPECT_EQ(serialize_granular_replacements({kFavorite}),
              R"([{"meaning":"Door/gs_frame_pen","property_type":"PenColor","new_value":"12","source":"favorite","needs_review":true}])");
    EXPECT_EQ(serialize_granular_replacements_pretty({kFavorite}),
              "[\n"
              "  {\n"
              "    \"meaning\": \"Door/gs_frame_pen\",\n"
              "    \"property_type\": \"PenColor\",\n"
              "    \"new_value\": \"12\",\n"
              "    \"source\": \"favorite\",\n"
              "    \"needs_review\": true\n"
              "  }\n"
              "]");
    const std::vector<GranularReplacement> list{kFavorite, GranularReplacement{"a", "b", "c"}};
    EXPECT_EQ(deserialize_granular_replacements(serialize_granular_replacements_pretty(list)).value(), list);
    EXPECT_EQ(deserialize_granular_replacements(serialize_granular_replacements(list)).value(), list);
}

TEST(GranularReplacement, WholeTextListReading) {
    // Whitespace may surround the list, but a second value after it is an error, even when it is a
    // valid list itself.
    EXPECT_TRUE(deserialize_granular_replacements(" \n[]\r\n").ok());
    auto trailing = deserialize_granular_replacements("[] []");
    ASSERT_FALSE(trailing.ok());
    EXPECT_EQ(trailing.error().message, "trailing characters");
    EXPECT_NE(deserialize_granular_replacements("{}").error().message.find("expected a sequence"), std::string::npos);
    // One bad element fails the whole list, with its position.
    auto bad = deserialize_granular_replacements("[\n{\"meaning\":\"m\",\"property_type\":\"t\",\"new_value\":\"v\"},\n{}]");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "missing field `meaning`");
    EXPECT_EQ(bad.error().position.line, 3u);
    // A byte-order mark is not skipped.
    EXPECT_FALSE(deserialize_granular_replacements("\xEF\xBB\xBF[]").ok());
}

TEST(StringList, WholeTextReading) {
    EXPECT_EQ(parse_string_list("[\"/a.delva\",\"/b é.delva\"]\n\n").value(),
              (std::vector<std::string>{"/a.delva", "/b é.delva"}));
    EXPECT_EQ(parse_string_list("[]").value(), std::vector<std::string>{});
    EXPECT_EQ(parse_string_list("[\"a\"] [\"b\"]").error().message, "trailing characters");
    EXPECT_FALSE(parse_string_list("[1]").ok());
    EXPECT_FALSE(parse_string_list("{\"items\":[]}").ok());
}

TEST(GranularSummary, GroupsAndLayersWriteTheirMembersInOrder) {
    // The numbers are consistent: one manual and one favorite layer make two entries, and
    // winningValue "12" repeats the layer flagged as winning. These records are written with
    // camelCase names, unlike GranularReplacement.
    GranularSummary summary{1, 1, 2, {}};
    summary.groups.push_back(GranularGroup{"Porta/pen", "PenColor", "12", ReplacementSource::Manual,
                                           {{"12", ReplacementSource::Manual, true}, {"9", ReplacementSource::Favorite, false}},
                                           false});
    EXPECT_EQ(json::to_compact(summary),
              R"({"favoritesCount":1,"manualCount":1,"totalEntries":2,"groups":[{"meaning":"Porta/pen",)"
              R"("propertyType":"PenColor","winningValue":"12","winningSource":"manual","layers":[)"
              R"({"value":"12","source":"manual","winning":true},{"value":"9","source":"favorite","winning":false}],)"
              R"("needsReview":false}]})");
    test::expect_round_trips(summary);
    test::expect_round_trips(GranularSummary{});
    EXPECT_EQ(test::read_error<GranularLayer>(R"({"value":"1","source":"Manual","winning":true})"),
              "unknown variant `Manual`, expected `favorite` or `manual`");
}

TEST(ReplacementSource, ReadsFromParsedValues) {
    // These functions start from an already parsed json::Value instead of text and keep the same
    // rules: source names match case exactly, and one element that is not a string fails the whole
    // list.
    EXPECT_EQ(deserialize_replacement_source(json::Value::string("favorite")).value(), ReplacementSource::Favorite);
    EXPECT_EQ(deserialize_replacement_source(*json::parse(R"({"manual":null})")).value(), ReplacementSource::Manual);
    EXPECT_FALSE(deserialize_replacement_source(json::Value::string("Manual")).ok());
    EXPECT_EQ(deserialize_string_list(*json::parse(R"(["a","b"])")).value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(deserialize_string_list(*json::parse(R"(["a",1])")).ok());
}

}  // namespace
}  // namespace delva
