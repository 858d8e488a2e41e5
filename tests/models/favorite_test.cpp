/*
 * Checks the JSON of favorite records and the summary made from granular replacements. The record
 * tests write hand-filled values, compare the exact text and read it back, with care for parameter
 * values that may be a JSON value of differing types. The last test is different in kind: it runs
 * a grouping function on a list of replacements and uses the JSON text to check the order and the
 * winners in its result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/favorite.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

// Takes the value out of the parse result without checking it, so the text passed in has to be
// valid JSON.
json::Value parsed(const char* text) { return *json::parse(text); }

TEST(FavoriteRecords, ScanEntryAndApplyResultWriteTheirMembersInOrder) {
    const FavoriteFile file{"Porta simples", "Porta 01.gsm", "Porta 01", 12, "/favoritos/AddPars/Porta simples.xml"};
    EXPECT_EQ(json::to_compact(file),
              R"({"name":"Porta simples","file_name":"Porta 01.gsm","object_name":"Porta 01","param_count":12,)"
              R"("path":"/favoritos/AddPars/Porta simples.xml"})");
    expect_round_trips(file);

    EXPECT_EQ(json::to_compact(FavoriteApplyResult{"Porta simples", 3}), R"({"favorite_name":"Porta simples","changes_count":3})");
    // Zero changes is an ordinary result, and the accented path must survive the round trip.
    expect_round_trips(FavoriteApplyResult{"/caminho/ilegível.xml", 0});
}

TEST(FavoriteRecords, ValuesAreBareJsonValuesOfAnyKind) {
    FavoritePreview preview{"Porta", "Porta 01", {}, {}};
    // The values go out as bare JSON, so 3 stays a number and is not quoted as "3".
    preview.matches.push_back(
        FavoriteMatch{"gs_frame_pen", "PenColor", parsed("3"), parsed("12"), "Porta 01/gs_frame_pen", MatchStatus::Matched});
    preview.matches.push_back(FavoriteMatch{"A", "Length", parsed("0.9"), parsed("0.9"), "Porta 01/A", MatchStatus::NoChange});
    // The current value is a boolean and the new one a string. The status is set by hand here; the
    // record keeps both values with their own types.
    preview.matches.push_back(
        FavoriteMatch{"bOn", "Boolean", parsed("true"), parsed("\"sim\""), "Porta 01/bOn", MatchStatus::TypeMismatch});
    // A null value is a real value and is written as such, which differs from leaving the member
    // out.
    preview.unmatched.push_back(FavoriteParameter{"nada", "String", parsed("null")});
    preview.unmatched.push_back(FavoriteParameter{"lista", "String", parsed("\"a\\nb\"")});
    EXPECT_EQ(json::to_compact(preview),
              R"({"favorite_name":"Porta","object_name":"Porta 01","matches":[)"
              R"({"parameter_name":"gs_frame_pen","parameter_type":"PenColor","current_value":3,"new_value":12,)"
              R"("json_meaning":"Porta 01/gs_frame_pen","status":"matched"},)"
              R"({"parameter_name":"A","parameter_type":"Length","current_value":0.9,"new_value":0.9,)"
              R"("json_meaning":"Porta 01/A","status":"no_change"},)"
              R"({"parameter_name":"bOn","parameter_type":"Boolean","current_value":true,"new_value":"sim",)"
              R"("json_meaning":"Porta 01/bOn","status":"type_mismatch"}],)"
              R"("unmatched":[{"name":"nada","param_type":"String","value":null},)"
              R"({"name":"lista","param_type":"String","value":"a\nb"}]})");
    expect_round_trips(preview);
    expect_round_trips(ParsedFavorite{"Porta", "Porta 01.gsm", "Porta 01", preview.unmatched});
}

TEST(FavoriteRecords, MatchStatusNamesAndReadingFailures) {
    EXPECT_EQ(json::to_compact(std::vector<MatchStatus>{MatchStatus::Matched, MatchStatus::TypeMismatch,
                                                        MatchStatus::NotFound, MatchStatus::NoChange}),
              R"(["matched","type_mismatch","not_found","no_change"])");
    EXPECT_EQ(read_error<MatchStatus>(R"("Matched")"),
              "unknown variant `Matched`, expected one of `matched`, `type_mismatch`, `not_found`, `no_change`");
    // Although null is accepted as a value, an absent member is still an error.
    EXPECT_EQ(read_error<FavoriteParameter>(R"({"name":"a","param_type":"Pen"})"), "missing field `value`");
    // In the array form the fourth element is the parameter count, which is unsigned, so -1 is
    // refused as an invalid value rather than as a wrong type.
    EXPECT_EQ(read_error<FavoriteFile>(R"(["n","f","o",-1,"p"])"), "invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace delva

namespace delva {
namespace {

TEST(GranularSummary, GroupsByMeaningWithTheLatestEntryWinningAndLayersWinnerFirst) {
    // The meaning "b" comes first and appears with two property types, so the test shows that
    // groups are sorted by meaning and that the property type does not split them.
    const std::vector<GranularReplacement> list = {
        {"b", "PenColor", "1", ReplacementSource::Favorite, false},
        {"a", "Length", "2", ReplacementSource::Manual, false},
        {"b", "Integer", "3", ReplacementSource::Manual, true},
        {"b", "PenColor", "4", ReplacementSource::Favorite, false},
        {"b", "Integer", "5", ReplacementSource::Manual, true},
    };
    // For "b" the values arrive as 1, 3, 4, 5. The last one wins and moves to the front, and the
    // others keep their list order, giving 5, 1, 3, 4. The group takes its property type, Integer,
    // from the winner. The counters cover entries, not groups: 2 favorites and 3 manual make 5.
    const GranularSummary summary = granular_summary(list);
    EXPECT_EQ(json::to_compact(summary),
              R"({"favoritesCount":2,"manualCount":3,"totalEntries":5,"groups":[)"
              R"({"meaning":"a","propertyType":"Length","winningValue":"2","winningSource":"manual",)"
              R"("layers":[{"value":"2","source":"manual","winning":true}],"needsReview":false},)"
              R"({"meaning":"b","propertyType":"Integer","winningValue":"5","winningSource":"manual",)"
              R"("layers":[{"value":"5","source":"manual","winning":true},{"value":"1","source":"favorite","winning":false},)"
              R"({"value":"3","source":"manual","winning":false},{"value":"4","source":"favorite","winning":false}],)"
              R"("needsReview":true}]})");
    // An empty list gives zero counters and an empty group array, not null.
    EXPECT_EQ(json::to_compact(granular_summary({})), R"({"favoritesCount":0,"manualCount":0,"totalEntries":0,"groups":[]})");
}

}  // namespace
}  // namespace delva
