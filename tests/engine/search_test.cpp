/*
 * Checks the search over property meanings: how a mode name is parsed, where a match starts and
 * ends, and which properties the search and the replace select. The matcher runs on its own for
 * the spans, replace_positions gives positions in the list, and search_property_list adds the
 * value a hit resolves to through the granular replacements and the value mappings. Offsets and
 * positions refer to the text and the list as passed in, not to a folded or filtered copy.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/search.hpp"

namespace delva {
namespace {

// The value is the text "v" throughout, so a value mapping applies to a property only under the
// key of its type and "v".
Property prop(std::string meaning, std::string type = "String") {
    return Property{.meaning = std::move(meaning), .type = std::move(type), .value = PropertyValue::text("v")};
}

TEST(Search, ModesParseAfterLowerCasing) {
    EXPECT_EQ(parse_search_mode("StArTsWiTh"), SearchMode::StartsWith);
    EXPECT_EQ(parse_search_mode("ends_with"), SearchMode::EndsWith);
    EXPECT_EQ(parse_search_mode("EXACT"), SearchMode::Exact);
    EXPECT_EQ(parse_search_mode("Regex"), SearchMode::Regex);
    // An unknown name is not an error and falls back to Contains.
    EXPECT_EQ(parse_search_mode("prefix"), SearchMode::Contains);
}

TEST(Search, EachModeFindsItsHitsWithOffsetsIntoTheMeaningAsGiven) {
    struct Case {
        std::string meaning, pattern;
        SearchMode mode;
        bool case_sensitive;
        // Byte offsets with an exclusive end: "Objects/" takes 8 bytes, so "wall" in
        // "Objects/Wall/Pen" is 8 to 12. Without a value no match is expected.
        std::optional<MatchSpan> span;
    };
    const std::string kelvin = "\xE2\x84\xAA";       // U+212A, lower-cases to "k"
    const std::string dotted_i = "\xC4\xB0";         // U+0130, lower-cases to three bytes
    // An empty pattern matches nothing, and an expression that does not compile gives no span
    // instead of an error. Two dotted capitals take four bytes in the meaning but six once folded,
    // so the x found at folded offset 6 has to be led back to offset 4.
    const std::vector<Case> cases = {
        {"Objects/Wall/Pen", "wall", SearchMode::Contains, false, MatchSpan{8, 12}},
        {"Objects/Wall/Pen", "wall", SearchMode::Contains, true, std::nullopt},
        {"a/B", "b", SearchMode::EndsWith, false, MatchSpan{2, 3}},
        {"Door/Pen", "DOOR", SearchMode::StartsWith, false, MatchSpan{0, 4}},
        {"Door/Pen", "door/pen", SearchMode::Exact, false, MatchSpan{0, 8}},
        {"Door/Pen", "Door", SearchMode::Exact, true, std::nullopt},
        {"Door/Pen", "", SearchMode::Contains, false, std::nullopt},
        // The Kelvin sign is three bytes in the meaning and one in the folded text: the offsets
        // land on the sign itself, never before it or past the meaning.
        {kelvin + "/x", "k", SearchMode::Contains, false, MatchSpan{0, 3}},
        {"a/" + kelvin, "K", SearchMode::EndsWith, false, MatchSpan{2, 5}},
        {"k", kelvin, SearchMode::EndsWith, false, MatchSpan{0, 1}},
        {dotted_i + dotted_i + "x", "x", SearchMode::Contains, false, MatchSpan{4, 5}},
        // The search page runs an expression as typed, whatever the case flag says.
        {"wall/x", "^Wall", SearchMode::Regex, false, std::nullopt},
        {"Wall/x12", "\\d+", SearchMode::Regex, false, MatchSpan{6, 8}},
        {"Wall/x", "(", SearchMode::Regex, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const MeaningMatcher matcher(SearchQuery{c.pattern, c.mode, c.case_sensitive, std::nullopt}, false);
        const auto span = matcher.match(prop(c.meaning));
        // A mismatch has to end the test here, because the lines below read both spans and one of
        // them would be missing.
        ASSERT_EQ(span.has_value(), c.span.has_value()) << c.meaning << " / " << c.pattern;
        if (span) {
            EXPECT_EQ(span->start, c.span->start) << c.meaning << " / " << c.pattern;
            EXPECT_EQ(span->end, c.span->end) << c.meaning << " / " << c.pattern;
        }
    }
}

TEST(Search, TheReplaceHonoursTheCaseFlagInExpressionsWithoutInvertingClasses) {
    const std::vector<Property> list = {prop("wall/x"), prop("Wall/12"), prop("WALL/Ab")};
    // Lower-casing the expression would turn \D into \d and match the wrong meanings.
    EXPECT_EQ(replace_positions(list, {"^wall/\\D", SearchMode::Regex, false, std::nullopt}),
              (std::vector<std::size_t>{0, 2}));
    // With the case respected only "wall/x" is left; "WALL/Ab" passed above because the flag was
    // off.
    EXPECT_EQ(replace_positions(list, {"^wall/\\D", SearchMode::Regex, true, std::nullopt}), (std::vector<std::size_t>{0}));
    EXPECT_EQ(replace_positions(list, {"/\\d", SearchMode::Regex, false, std::nullopt}), (std::vector<std::size_t>{1}));
    // An expression that does not compile selects no position.
    EXPECT_TRUE(replace_positions(list, {"[", SearchMode::Regex, false, std::nullopt}).empty());
}

TEST(Search, TheTypeFilterIsExactAndAnEmptyOneLetsEveryTypePass) {
    const std::vector<Property> list = {prop("a/1", "Integer"), prop("a/2", "String")};
    // The case flag covers the pattern only: the type "integer" does not let "Integer" pass
    // although the query ignores case.
    EXPECT_EQ(replace_positions(list, {"a", SearchMode::Contains, false, std::string("integer")}).size(), 0u);
    EXPECT_EQ(replace_positions(list, {"a", SearchMode::Contains, false, std::string("Integer")}),
              (std::vector<std::size_t>{0}));
    EXPECT_EQ(replace_positions(list, {"a", SearchMode::Contains, false, std::string("")}).size(), 2u);
}

TEST(Search, HitsCarryTheReplacementOrAChangingMapping) {
    std::vector<Property> list = {prop("d/a"), prop("d/b"), prop("skip"), prop("d/c")};
    // The replacement carries the type "Other" while "d/a" is a String. It still applies below, so
    // it is found by its meaning whatever its type says.
    const std::vector<GranularReplacement> granular = {{"d/a", "Other", "v", ReplacementSource::Favorite, false}};
    ValueMappingMap map;
    const std::string same = "v";
    list[1].type = "T";
    map.emplace(TextPair("T", "v"), std::string_view(same));
    const std::string other = "w";
    list[3].type = "U";
    map.emplace(TextPair("U", "v"), std::string_view(other));
    const auto hits = search_property_list(list, resolver_context(granular, map), {"d/", SearchMode::Contains, false, std::nullopt});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].resolved_value, "v");  // a replacement equal to the value still shows
    EXPECT_EQ(hits[0].resolution_source, ResolutionSource::GranularFavorite);
    EXPECT_FALSE(hits[1].resolved_value);  // a mapping onto the same text does not
    // Positions count the whole list: "skip" at 2 is no hit, so the third hit has index 3.
    EXPECT_EQ(hits[2].index, 3u);
    EXPECT_EQ(hits[2].resolved_value, "w");
    EXPECT_EQ(hits[2].resolution_source, ResolutionSource::ValueMapping);
}

TEST(Search, ALongListSearchedInRangesGivesTheHitsOfOneWalkInListOrder) {
    // Ranges of 7 over 1,000 properties: hits fall at range edges and in ranges with none, and
    // every hit keeps its place in the whole list and its resolution.
    std::vector<Property> list;
    for (int i = 0; i < 1000; ++i) list.push_back(prop(fmt::format("{}/{}", i % 3 == 0 ? "porta" : "janela", i)));
    const std::vector<GranularReplacement> granular = {{"porta/999", "String", "x", ReplacementSource::Manual, false}};
    const ValueMappingMap map;
    const SearchQuery query{"PORTA/", SearchMode::Contains, false, std::nullopt};
    // The list's own length as range size gives a single range, the result the smaller ranges are
    // compared with.
    const auto whole = search_property_list(list, resolver_context(granular, map), query, list.size());
    // The multiples of 3 from 0 to 999 are "porta": 999 / 3 + 1 = 334.
    ASSERT_EQ(whole.size(), 334u);
    // A size of 1 gives many ranges without a hit, and 7 leaves a short last range of 6. Sizes 333
    // and 999 leave one property over, "porta/999", which is a hit and the one with a replacement.
    for (const std::size_t range : {1u, 7u, 333u, 999u}) {
        EXPECT_EQ(search_property_list(list, resolver_context(granular, map), query, range), whole) << range;
    }
    EXPECT_EQ(whole.back().index, 999u);
    EXPECT_EQ(whole.back().resolution_source, ResolutionSource::GranularManual);
    EXPECT_TRUE(search_property_list(list, resolver_context(granular, map), {"nada", SearchMode::Contains, false, std::nullopt}, 7).empty());
}

}  // namespace
}  // namespace delva
