/*
 * Fixes the JSON of the records that carry results of searches, exports, imports, comparisons and
 * mappings. Most tests fill a record by hand, compare the compact text byte for byte and then
 * require that reading it back gives an equal record. The expected texts matter because naming
 * differs between records: some members are in snake case, others in camel case or Portuguese.
 * Absent values differ too, as some records write null and others drop the member. No test relies
 * on another, and nothing here computes the records it checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "models/attribute.hpp"
#include "models/comparison_stats.hpp"
#include "models/consistency_report.hpp"
#include "models/export_plan.hpp"
#include "models/history_state.hpp"
#include "models/import_report.hpp"
#include "models/mapping.hpp"
#include "models/original_defaults_info.hpp"
#include "models/paginated.hpp"
#include "models/processing_stats.hpp"
#include "models/record_round_trip.hpp"
#include "models/resolved_property.hpp"
#include "models/search_result.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

TEST(HistoryState, EmptyStacksAreWrittenAsNulls) {
    // Both members stay present when there is nothing to undo or redo, so a reader finds null
    // instead of a missing name.
    EXPECT_EQ(json::to_compact(HistoryState{}), R"({"undo":null,"redo":null})");
    EXPECT_EQ(json::to_compact(HistoryState{"history.clearAll", std::nullopt}), R"({"undo":"history.clearAll","redo":null})");
    expect_round_trips(HistoryState{"a", "b"});
    expect_round_trips(HistoryState{});
}

TEST(SearchResult, ResolutionIsLeftOutWhenThereIsNone) {
    // The offsets select "pen" in "Door/pen": it starts at 5 and the end, 8, is one past its last
    // character. Without a resolution the two optional members disappear from the text, unlike the
    // nulls of the history record.
    SearchResult hit{3, "Door/pen", "PenColor", "3", 5, 8, std::nullopt, std::nullopt};
    EXPECT_EQ(json::to_compact(hit),
              R"({"index":3,"meaning":"Door/pen","property_type":"PenColor","current_value":"3","match_start":5,"match_end":8})");
    hit.resolved_value = "12";
    hit.resolution_source = ResolutionSource::GranularFavorite;
    EXPECT_EQ(json::to_compact(hit),
              R"({"index":3,"meaning":"Door/pen","property_type":"PenColor","current_value":"3","match_start":5,"match_end":8,)"
              R"("resolved_value":"12","resolution_source":"granular_favorite"})");
    expect_round_trips(hit);
    // This is the largest 64-bit unsigned value. A detour through a signed integer or a double
    // would change it, so the round trip proves that the index stays exact.
    hit.index = 18446744073709551615u;
    expect_round_trips(hit);
    // Enumerators are written in snake case; a renamed one would break readers of the existing
    // text.
    EXPECT_EQ(json::to_compact(std::vector<ResolutionSource>{ResolutionSource::Original, ResolutionSource::ValueMapping,
                                                             ResolutionSource::GranularFavorite, ResolutionSource::GranularManual}),
              R"(["original","value_mapping","granular_favorite","granular_manual"])");
}

TEST(ZoneStampPlan, MissingTextsAreWrittenAsNulls) {
    // The stamp and the suggestion are null when absent, while an empty candidate list is written
    // as [] and not as null.
    const ZoneStampPlan plan{7, "Cozinha", "AddPars/Zone - Cozinha.xml", std::nullopt, {}, std::nullopt};
    EXPECT_EQ(json::to_compact(plan),
              R"({"index":7,"name":"Cozinha","file":"AddPars/Zone - Cozinha.xml","stamp":null,"candidates":[],"suggested":null})");
    // The second plan fills both optional texts and one candidate, so reading is tested with
    // values present as well.
    expect_round_trips(ZoneStampPlan{1, "n", "f", "s", {{"AddPars/Zone - A.xml", "A"}}, "AddPars/Zone - A.xml"});
}

TEST(AttributeExportPlan, WrittenBytesAndRoundTrip) {
    AttributeExportPlan plan;
    // One item has a named kind and the next a free one, because the kind member is a string in
    // the first case and an object in the second.
    plan.items.push_back(ExportPlanItem{AttributeKind::Layers, 4, "Paredes", ExportAction::Replace, ExportReason::Edited});
    plan.items.push_back(ExportPlanItem{AttributeKind::other("Foo"), 9, "x", ExportAction::Append, ExportReason::Unchanged});
    plan.left_behind.push_back(LeftBehindAttribute{AttributeKind::Fills, 2, "Velho"});
    plan.warnings.push_back("aviso");
    // The list of zone stamps was never filled, yet it must appear as an empty array. Plan members
    // are in camel case, and the action and reason values are in lower case.
    EXPECT_EQ(json::to_compact(plan),
              R"({"items":[{"kind":"Layers","index":4,"name":"Paredes","action":"replace","reason":"edited"},)"
              R"({"kind":{"Other":"Foo"},"index":9,"name":"x","action":"append","reason":"unchanged"}],)"
              R"("leftBehind":[{"kind":"Fills","index":2,"name":"Velho"}],"warnings":["aviso"],"zoneStamps":[]})");
    expect_round_trips(plan);
    EXPECT_EQ(json::to_compact(std::vector<ExportReason>{ExportReason::Edited, ExportReason::Pens, ExportReason::References,
                                                         ExportReason::Created, ExportReason::Unchanged}),
              R"(["edited","pens","references","created","unchanged"])");
}

TEST(ExportScope, ReadsExactNamesAndUnitObjects) {
    EXPECT_EQ(json::from_value<ExportScope>(json::Value::string("changes")).value(), ExportScope::Changes);
    EXPECT_EQ(json::from_value<ExportScope>(json::Value::string("all")).value(), ExportScope::All);
    // Builds {"all": null} by hand as a value tree. The reader must take this object form as equal
    // to the plain string "all", as it does for other enumerations without payload.
    json::Value::ObjectStorage members;
    members.push_back({"all", json::Value::null(), {}});
    EXPECT_EQ(json::from_value<ExportScope>(json::Value::object(std::move(members))).value(), ExportScope::All);
    // Names are compared with their case, so a capital letter is enough for a refusal. With just
    // two variants the message says "`changes` or `all`" instead of "one of".
    auto wrong = json::from_value<ExportScope>(json::Value::string("Changes"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().to_string(), "unknown variant `Changes`, expected `changes` or `all`");
    // The number of an enumerator is not accepted in place of its name.
    EXPECT_FALSE(json::from_value<ExportScope>(json::Value::integer(0)).ok());
}

TEST(ImportReport, WrittenBytesAndRoundTrip) {
    ImportReport report;
    // Members not set here keep their defaults, and the expected text shows that these are written
    // too: empty lists as [] and counters as 0.
    report.imported_count = 5;
    report.types = {"Layers", "Pens"};
    report.added = {{"Layers", "3", "Novo"}};
    // The fields are type, index, old description, new description and the color flag, in the
    // order in which they are written.
    report.changed = {{"Pens", "1", "a", "b", true}};
    report.granular_to_review = 2;
    EXPECT_EQ(json::to_compact(report),
              R"({"importedCount":5,"types":["Layers","Pens"],"added":[{"type":"Layers","index":"3","description":"Novo"}],)"
              R"("removed":[],"changed":[{"type":"Pens","index":"1","oldDescription":"a","newDescription":"b","colorChanged":true}],)"
              R"("orphanedValueMappingTypes":[],"orphanedGranularCount":0,"revisionDropped":0,"valuesFollowed":0,)"
              R"("valuesToReview":0,"granularToReview":2})");
    expect_round_trips(report);
}

TEST(Answers, SmallRecordsRoundTrip) {
    expect_round_trips(ConsistencyReport{2, {"a", "b"}, {"PenColor"}, false});
    // A report starts out consistent: with no orphans recorded the flag is true by default, not
    // false like a zeroed field.
    EXPECT_EQ(json::to_compact(ConsistencyReport{}),
              R"({"orphanedGranularCount":0,"orphanedGranularMeanings":[],"orphanedValueMappingTypes":[],"isConsistent":true})");
    expect_round_trips(ProcessingStats{10, 3, 2, 17});
    EXPECT_EQ(json::to_compact(ProcessingStats{10, 3, 2, 17}),
              R"({"total_properties":10,"properties_changed":3,"types_count":2,"processing_time_ms":17})");
    expect_round_trips(OriginalDefaultsInfo{"orig.xml", "2024-05-01T10:20:30+00:00", 1, 250});
    // The time is plain text to this record. "t" is written unchanged, so no date format is
    // checked at this level.
    EXPECT_EQ(json::to_compact(OriginalDefaultsInfo{"o.xml", "t", 1, 2}),
              R"({"sourceName":"o.xml","savedAt":"t","penTableCount":1,"attributeCount":2})");
    expect_round_trips(AttributeSummary{"Layers", "1", "d"});
    expect_round_trips(AttributeChange{"Pens", "2", "a", "b", false});
}

TEST(Answers, PropertyAnswersWriteTheirMembersInOrder) {
    // Holds the stored value "3" next to the resolved "12". The member for the property type is
    // called "type" here, but "property_type" in the comparison rows below.
    const ResolvedPropertyRow row{"Door/pen", "PenColor", "3", "12", true};
    EXPECT_EQ(json::to_compact(row),
              R"({"meaning":"Door/pen","type":"PenColor","value":"3","resolved_value":"12","is_changed":true})");
    expect_round_trips(row);

    // The numbers agree with each other: the rows add up to 4 + 1 = 5 in total and 2 + 0 = 2
    // changed, which leaves 3 unchanged.
    const ComparisonStats stats{5, 2, 3, {{"PenColor", 4, 2}, {"Length", 1, 0}}};
    EXPECT_EQ(json::to_compact(stats),
              R"({"total":5,"changed":2,"unchanged":3,"by_type":[{"property_type":"PenColor","total":4,"changed":2},)"
              R"({"property_type":"Length","total":1,"changed":0}]})");
    expect_round_trips(stats);
    expect_round_trips(ComparisonStats{});
    // The three counts alone are not enough in the array form, since the list by type is the
    // fourth element.
    EXPECT_EQ(read_error<ComparisonStats>(R"([5,2,3])"), "invalid length 3, expected struct ComparisonStats with 4 elements");

    // The count 9 is independent of the page, which holds a single row.
    const Paginated<ResolvedPropertyRow> page{{row}, 9};
    auto back = json::from_text<Paginated<ResolvedPropertyRow>>(json::to_compact(page));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, page);
}

TEST(MappingDiff, IsThreeListsOfEitherMappingKind) {
    MappingDiff<TypeMapping> types;
    // Two type mappings in different lists, with one empty attribute type, which must be written
    // as "" and not dropped.
    types.added = {{"1", "PenColor", "Pens"}};
    types.orphaned = {{"2", "Old", ""}};
    EXPECT_EQ(json::to_compact(types),
              R"({"added":[{"id":"1","tipoPropriedade":"PenColor","tipoAtributo":"Pens"}],"kept":[],)"
              R"("orphaned":[{"id":"2","tipoPropriedade":"Old","tipoAtributo":""}]})");
    expect_round_trips(types);

    MappingDiff<ValueMapping> values;
    // A value mapping has a review flag that type mappings lack, so the same three-list template
    // has to delegate its elements to their own writers.
    values.kept = {{"3", "PenColor", "1", "7", true}};
    EXPECT_EQ(json::to_compact(values),
              R"({"added":[],"kept":[{"id":"3","tipoPropriedade":"PenColor","valorOriginal":"1","valorNovo":"7",)"
              R"("needsReview":true}],"orphaned":[]})");
    expect_round_trips(values);
    // A list may be empty but not absent; an object in place of a list is refused as well, as the
    // next check shows.
    EXPECT_EQ(read_error<MappingDiff<ValueMapping>>(R"({"added":[],"kept":[]})"), "missing field `orphaned`");
    EXPECT_EQ(read_error<MappingDiff<TypeMapping>>(R"({"added":[],"kept":{},"orphaned":[]})"),
              "invalid type: map, expected a sequence");
}

TEST(Paginated, IsThePageAndTheCount) {
    // One row out of 40, so the second number cannot be mistaken for the length of the page.
    const Paginated<Attribute> page{{Attribute{"i", "Pens", "1", "d", {}, false}}, 40};
    EXPECT_EQ(json::to_compact(page),
              R"([[{"id":"i","type":"Pens","index":"1","description":"d","color":{"r":0,"g":0,"b":0},"in_use":false}],40])");
    // The page is a bare two-element array without member names, and an empty one still carries
    // its count.
    EXPECT_EQ(json::to_compact(Paginated<Attribute>{}), "[[],0]");
    auto back = json::from_text<Paginated<Attribute>>(json::to_pretty(page));
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    EXPECT_EQ(*back, page);
    // The count is required: an array holding only the page is refused.
    EXPECT_FALSE(json::from_text<Paginated<Attribute>>("[[]]").ok());
}

}  // namespace
}  // namespace delva
