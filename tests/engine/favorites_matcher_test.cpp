/*
 * Checks how a favourite's parameters are paired with the loaded properties, how their JSON values
 * are written and compared, and how the maps behind a preview are kept by each application state.
 * The first tests call the matcher's helpers with literal values, and the middle one runs
 * match_favorite over hand-built properties. The last two go through preview_favorite: load_door
 * fills a state and must run before previewed_pen can find a match in the fixture. Pointers
 * returned by kept() serve as identities there, an equal pointer meaning that the maps were
 * reused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/favorites_matcher.hpp"
#include "state/app_state.hpp"

namespace delva {
namespace {

// A whole float keeps its ".0", so 2.0 gives "2.0" while the integer -3 gives "-3". The cases sit
// on both sides of each switch to the exponent form: 1e15 is still written out but 1e16 is not,
// and 0.00001 is written out but 0.000001 becomes "1e-6".
TEST(FavoritesMatcher, NewValueTextsFollowTheFloatForm) {
    const std::vector<std::pair<json::Value, std::string>> cases = {
        {json::Value::floating(2.0), "2.0"},      {json::Value::floating(0.5), "0.5"},
        {json::Value::floating(1e16), "1e+16"},   {json::Value::floating(0.000001), "1e-6"},
        {json::Value::floating(1e15), "1000000000000000.0"}, {json::Value::floating(0.00001), "0.00001"},
        {json::Value::floating(-1.25e-7), "-1.25e-7"}, {json::Value::floating(123.456), "123.456"},
        {json::Value::integer(-3), "-3"},         {json::Value::null(), ""},
        {json::Value::boolean(true), "true"},     {json::Value::string("x y"), "x y"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(favorite_value_text(value), text);
}

TEST(FavoritesMatcher, TypeCompatibilityFollowsTheNumberedRules) {
    EXPECT_TRUE(favorite_types_compatible("Pen", "Integer"));
    EXPECT_TRUE(favorite_types_compatible("Pen", "integer"));
    EXPECT_FALSE(favorite_types_compatible("Pen", "PenColor"));
    // The relation has a direction: RealNum before Length passes, Length before RealNum fails, so
    // swapping the arguments changes the answer.
    EXPECT_TRUE(favorite_types_compatible("RealNum", "Length"));
    EXPECT_FALSE(favorite_types_compatible("Length", "RealNum"));
    EXPECT_FALSE(favorite_types_compatible("Length", "Float"));
    EXPECT_TRUE(favorite_types_compatible("length", "Length"));
}

TEST(FavoritesMatcher, ValuesCompareAcrossNumberKindsOnly) {
    EXPECT_TRUE(favorite_values_equal(json::Value::integer(5), json::Value::floating(5.0)));
    EXPECT_FALSE(favorite_values_equal(json::Value::string("5"), json::Value::integer(5)));
    EXPECT_TRUE(favorite_values_equal(json::Value::null(), json::Value::null()));
    Property p{.meaning = "a", .type = "Float", .value = PropertyValue::floating(1.0)};
    // The text is read in the kind of the value the property holds, here a float. Text that is no
    // number stays a string, and "inf" becomes null because JSON has no number for it.
    EXPECT_EQ(favorite_current_value(p, "abc"), json::Value::string("abc"));
    EXPECT_EQ(favorite_current_value(p, "inf"), json::Value::null());
    p.value = PropertyValue::integer(1);
    EXPECT_EQ(favorite_current_value(p, "+5"), json::Value::integer(5));
    p.value = PropertyValue::boolean(true);
    // For a boolean property the capitalised "True" is not read as a boolean and stays a string.
    EXPECT_EQ(favorite_current_value(p, "True"), json::Value::string("True"));
}

// A parameter name must fill a whole segment of the path after the object's name: "A" finds
// "Door/A/x" and passes over "Door/AB", although that one comes first in the list.
TEST(FavoritesMatcher, ParametersFindTheirPropertyAndGetAStatus) {
    const std::vector<Property> properties = {
        {.meaning = "Door/AB", .type = "Integer", .value = PropertyValue::integer(1)},
        {.meaning = "Door/A/x", .type = "Integer", .value = PropertyValue::integer(5)},
        {.meaning = "Door/pen", .type = "PenColor", .value = PropertyValue::integer(3)},
        {.meaning = "Door/w", .type = "Length", .value = PropertyValue::floating(1.0)},
        {.meaning = "Door/n", .type = "Integer", .value = PropertyValue::integer(2)},
        {.meaning = "Door/t", .type = "String", .value = PropertyValue::text("5")},
    };
    const MeaningIndex index = build_meaning_index(properties, 0);
    // Both are empty, so the effective value of each property is simply its own value.
    const std::vector<GranularReplacement> granular;
    const ValueMappingMap map;
    const ParsedFavorite favorite{"Fav", "Door.gsm", "Door",
                                  {{"A", "Length", json::Value::floating(5.0)},
                                   {"pen", "Pen", json::Value::integer(4)},
                                   {"w", "length", json::Value::floating(2.5)},
                                   {"n", "Length", json::Value::floating(2.0)},
                                   {"t", "String", json::Value::integer(5)},
                                   {"gs_x", "Length", json::Value::floating(1.0)},
                                   {"none", "Length", json::Value::floating(1.0)}}};
    const FavoritePreview preview = match_favorite(favorite, properties, index, resolver_context(granular, map));
    // Seven parameters give five matches and one unmatched entry; "gs_x" is in neither list. The
    // check must stop the test on a wrong count, because the lines below index up to 4.
    ASSERT_EQ(preview.matches.size(), 5u);
    EXPECT_EQ(preview.matches[0].json_meaning, "Door/A/x");  // not Door/AB
    EXPECT_EQ(preview.matches[0].status, MatchStatus::TypeMismatch);  // 5.0 is no Integer text
    EXPECT_EQ(preview.matches[1].status, MatchStatus::TypeMismatch);
    // Matched does not mean that the values agree: the favourite brings 2.5 where the property
    // holds 1.0.
    EXPECT_EQ(preview.matches[2].status, MatchStatus::Matched);
    EXPECT_EQ(preview.matches[3].status, MatchStatus::TypeMismatch);  // Length 2.0 into an Integer
    EXPECT_EQ(preview.matches[4].status, MatchStatus::Matched);       // text "5" against the number 5
    EXPECT_EQ(preview.unmatched, (std::vector<FavoriteParameter>{{"none", "Length", json::Value::floating(1.0)}}));
}

std::string door_favorite() {
    // The path starts from a directory fixed at build time, so the test does not depend on the
    // directory it is run from.
    return (std::filesystem::path(DELVA_SOURCE_DIR) / "tests" / "fixtures" / "favorites" / "AddPars" /
            "Favorite - 003 - Door Office - Door_2.xml")
        .string();
}

// A state holding the property of the door favourite's "frame_pen", and a value mapping of
// its value when `mapped_to` is given.
void load_door(AppState& s, std::optional<std::string> mapped_to) {
    Property pen;
    pen.meaning = "Door/frame_pen";
    pen.type = "Integer";
    pen.value = PropertyValue::integer(3);
    auto m = s.begin_mutation();
    s.properties.set(m, std::vector<Property>{pen});
    // The mapping is looked up by type and current text, so it applies to an Integer written "3",
    // as the pen above is. Without `mapped_to` the state's mappings are left as they are, not
    // cleared.
    if (mapped_to) s.value_mappings.set(m, std::vector<ValueMapping>{{"id-1", "Integer", "3", *mapped_to, false}});
}

// The effective value the preview shows for the pen.
json::Value previewed_pen(const AppState& s) {
    auto preview = preview_favorite(s, door_favorite());
    EXPECT_TRUE(preview.ok());
    // The fatal assertions of the test library need a function returning void, so this one records
    // a failure and returns null before the missing match could be read.
    if (!preview.ok() || preview->matches.size() != 1) {
        ADD_FAILURE() << "one match expected";
        return json::Value::null();
    }
    return preview->matches[0].current_value;
}

// Each preview resolves through the maps of its own state, and each state keeps its own,
// whatever the other does.
TEST(FavoritesMatcher, EachStateKeepsTheMapsOfItsOwnPreviews) {
    AppState mapped, plain;
    load_door(mapped, "9");
    load_door(plain, std::nullopt);
    EXPECT_EQ(previewed_pen(mapped), json::Value::integer(9));
    const auto mapped_maps = mapped.favorite_preview_maps.kept();
    const auto mapped_moves = mapped.favorite_moves.kept();
    ASSERT_NE(mapped_maps, nullptr);
    ASSERT_NE(mapped_moves, nullptr);
    // Loading alone builds no maps; a state keeps some only after its own first preview.
    EXPECT_EQ(plain.favorite_preview_maps.kept(), nullptr);
    EXPECT_EQ(plain.favorite_moves.kept(), nullptr);

    // A cache shared between the states would give 9 here, the value mapped in the other one.
    EXPECT_EQ(previewed_pen(plain), json::Value::integer(3));
    ASSERT_NE(plain.favorite_preview_maps.kept(), nullptr);
    EXPECT_NE(plain.favorite_preview_maps.kept(), mapped_maps);
    EXPECT_NE(plain.favorite_moves.kept(), mapped_moves);
    // The other state's preview left these alone, and the next preview reuses them.
    EXPECT_EQ(mapped.favorite_preview_maps.kept(), mapped_maps);
    EXPECT_EQ(previewed_pen(mapped), json::Value::integer(9));
    EXPECT_EQ(mapped.favorite_preview_maps.kept(), mapped_maps);
    EXPECT_EQ(mapped.favorite_moves.kept(), mapped_moves);

    // Another list of value mappings is another moment: its maps replace the kept ones.
    load_door(mapped, "4");
    // Maps left over from the earlier list would still give 9.
    EXPECT_EQ(previewed_pen(mapped), json::Value::integer(4));
    EXPECT_NE(mapped.favorite_preview_maps.kept(), mapped_maps);
}

TEST(FavoritesMatcher, ANewProjectLetsGoOfTheKeptMaps) {
    AppState s;
    load_door(s, "9");
    // This preview has to come first: without it nothing would be kept, and the null checks below
    // would pass without showing anything.
    EXPECT_EQ(previewed_pen(s), json::Value::integer(9));
    {
        auto m = s.begin_mutation();
        reset_state(s, m);
    }
    EXPECT_EQ(s.favorite_preview_maps.kept(), nullptr);
    EXPECT_EQ(s.favorite_moves.kept(), nullptr);
}

}  // namespace
}  // namespace delva
