/*
 * Runs the search and replace commands through the application against a library of three
 * properties, two of them pens, and checks the JSON answers next to what is left in the state.
 * Searches store hits and a query but leave the state clean, while replacements add manual entries
 * to the granular list and mark it dirty. The fixture marks the state as saved after loading, so a
 * later dirty mark comes from the commands a test ran.
 */
#include <gtest/gtest.h>

#include "commands/attributes_fixture.hpp"
#include "models/replacement.hpp"
#include "models/search_result.hpp"

namespace delva {
namespace {

class SearchCommands : public test::AttributeCommandsTest {
protected:
    // The base SetUp has to come first because ok() needs the running application. Marking as
    // saved comes last, so the library load cannot account for a dirty mark seen later.
    void SetUp() override {
        test::AttributeCommandsTest::SetUp();
        ok("load_properties", path_arg(write_file("properties.json", R"([
            {"meaning": "Wall/pen", "type": "PenColor", "value": 3},
            {"meaning": "Wall/name", "type": "String", "value": "Parede"},
            {"meaning": "Door/pen", "type": "PenColor", "value": 3}
        ])")));
        mark_saved_now();
    }
    // The extra text is spliced in just before the closing brace, so it must start with its own
    // comma.
    static std::string query(const std::string& pattern, const std::string& extra = "") {
        return R"({"pattern":)" + quote(pattern) + R"(,"mode":"contains","caseSensitive":false,"typeFilter":null)" + extra + "}";
    }
    std::vector<GranularReplacement> list() { return *state().granular_replacements.get(); }
};

TEST_F(SearchCommands, SearchesStoreTheirHitsAndQueryAndAnEmptyPatternKeepsThem) {
    const auto hits = parse<std::vector<SearchResult>>(ok("search_properties", query("wall")));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].index, 1u);
    // Two meanings contain "pen", so offset 1 leaves one hit on the page while the total after it
    // stays 2. An offset past the end gives an empty page with the same total.
    EXPECT_EQ(ok("search_properties_paginated", query("pen", R"(,"offset":1,"limit":5)")).substr(0, 11), R"([[{"index":)");
    EXPECT_TRUE(ok("search_properties_paginated", query("pen", R"(,"offset":1,"limit":5)")).ends_with("],2]"));
    EXPECT_EQ(ok("search_properties_paginated", query("pen", R"(,"offset":9,"limit":5)")), "[[],2]");
    EXPECT_EQ(ok("search_properties", query("")), "[]");
    EXPECT_EQ(parse<std::vector<SearchResult>>(ok("get_search_results")).size(), 2u);
    EXPECT_EQ(state().last_search.get()->pattern, "pen");
    EXPECT_TRUE(state().last_search.get()->type_filter.empty());
    ok("search_properties", R"({"pattern":"a","mode":"regex","caseSensitive":true,"typeFilter":""})");
    // A null filter is stored as an empty list, but an empty string is stored as a list holding
    // that one string.
    EXPECT_EQ(state().last_search.get()->type_filter, std::vector<std::string>{""});
    EXPECT_EQ(state().last_search.get()->mode, SearchMode::Regex);
    EXPECT_EQ(ok("clear_search_results"), "null");
    EXPECT_EQ(ok("get_search_results"), "[]");
    EXPECT_EQ(state().last_search.get()->pattern, "a");
    EXPECT_FALSE(is_dirty(state()));
}

TEST_F(SearchCommands, ReplaceValuesChecksEveryValueFirstAndRepeatsIndices) {
    // The value 300 suits the String at index 1 but not the pen at index 0. Trying both orders
    // shows that nothing is recorded for the String even when it comes first.
    for (const char* indices : {"[0,1]", "[1,0]"}) {
        const std::string message = parse<std::string>(refused("replace_values", std::string(R"({"indices":)") + indices + R"(,"newValue":"300"})"));
        EXPECT_TRUE(message.find("PenColor") != std::string::npos) << message;
        EXPECT_TRUE(list().empty());
    }
    EXPECT_FALSE(is_dirty(state()));
    // Index 0 counts twice and 99 lies outside the library, hence 2, yet the list gets a single
    // entry. The space in " 7" is kept.
    EXPECT_EQ(ok("replace_values", R"({"indices":[0,0,99],"newValue":" 7"})"), "2");
    EXPECT_EQ(list(), (std::vector<GranularReplacement>{{"Wall/pen", "PenColor", " 7", ReplacementSource::Manual, false}}));
    EXPECT_TRUE(is_dirty(state()));
    const auto hits = parse<std::vector<SearchResult>>(ok("search_properties", query("wall/pen")));
    EXPECT_EQ(hits.at(0).resolved_value, " 7");
    EXPECT_EQ(hits.at(0).resolution_source, ResolutionSource::GranularManual);
}

TEST_F(SearchCommands, SearchAndReplaceRecordsManualReplacementsForEveryHit) {
    const std::string args = R"({"pattern":"^WALL/","mode":"regex","caseSensitive":false,"typeFilter":null,"newValue":"x"})";
    EXPECT_EQ(parse<std::string>(refused("search_and_replace", args)).find("PenColor") != std::string::npos, true);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(ok("search_and_replace", R"({"pattern":"^WALL/","mode":"regex","caseSensitive":false,"typeFilter":"String","newValue":"x"})"), "1");
    EXPECT_EQ(ok("search_and_replace", R"({"pattern":"pen","mode":"endswith","caseSensitive":true,"typeFilter":null,"newValue":"9"})"), "2");
    EXPECT_EQ(list(), (std::vector<GranularReplacement>{{"Wall/name", "String", "x", ReplacementSource::Manual, false},
                                                        {"Wall/pen", "PenColor", "9", ReplacementSource::Manual, false},
                                                        {"Door/pen", "PenColor", "9", ReplacementSource::Manual, false}}));
    EXPECT_TRUE(is_dirty(state()));
    mark_saved_now();
    // A pattern that is not a valid regex, like an empty one, counts as no hits instead of a
    // refusal, and leaves the state clean.
    EXPECT_EQ(ok("search_and_replace", R"({"pattern":"(","mode":"regex","caseSensitive":false,"typeFilter":null,"newValue":"9"})"), "0");
    EXPECT_EQ(ok("search_and_replace", R"({"pattern":"","mode":"contains","caseSensitive":false,"typeFilter":null,"newValue":"9"})"), "0");
    EXPECT_FALSE(is_dirty(state()));
    EXPECT_EQ(ok("get_search_results"), "[]");  // the replace stores no search
}

}  // namespace
}  // namespace delva
