/*
 * Checks how stored index values follow indices that have moved. The first test feeds single texts
 * to remap_index_value; the second sends whole favourite parameters through a context that leads
 * from type to family label, and from label to moves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/revision.hpp"

namespace delva {
namespace {

TEST(RemapIndexValue, AMovedIndexComesBackPlainAndAnythingElseStaysAsItWas) {
    const IndexMoves moves{{3, 7}, {7, 3}, {12, 0}, {4294967295u, 1}};
    // No result means that the caller's text stays as it is, which differs from a move to 0, as
    // for "12". A move is applied once: "3" gives "7" and is not sent on to 3. The index
    // 4294967295 is the largest that 32 bits hold, and one more yields nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"3", "7"},
        {" 7", "3"},
        {"\u00a0+007\t", "3"},  // Unicode blanks, one plus sign and leading zeros
        {"12", "0"},
        {"4294967295", "1"},
        {"5", std::nullopt},  // does not move
        {"3.0", std::nullopt},
        {"abc", std::nullopt},
        {"-3", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"4294967296", std::nullopt},
        {"3a", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(remap_index_value(moves, text), expected) << "«" << text << "»";
    EXPECT_EQ(remap_index_value({}, "3"), std::nullopt);
}

TEST(RemapFavoriteValues, IntegersAndIndexTextsOfMovedFamiliesFollowTheirMoves) {
    FavoriteRemapContext context;
    context.labels = {{"fillpattern", "Fills"}, {"pencolor", "Pens"}};
    // Both links are needed: Pens has a label but no moves, and Layers has moves but no type
    // leading to it, so only FillPattern values can change.
    context.moves = {{"Fills", {{12, 15}}}, {"Layers", {{12, 20}}}};

    auto parameter = [](std::string type, json::Value value) { return FavoriteParameter{"p", std::move(type), value}; };
    std::vector<FavoriteParameter> parameters = {
        parameter("FillPattern", json::Value::string("+12")),
        parameter("FILLPATTERN", json::Value::integer(12)),  // types compare in lower case
        parameter("FillPattern", json::Value::floating(12.0)),
        parameter("FillPattern", json::Value::integer(-1)),
        parameter("FillPattern", json::Value::string("12a")),
        parameter("FillPattern", json::Value::boolean(true)),
        parameter("FillPattern", json::Value::integer(13)),   // does not move
        parameter("PenColor", json::Value::integer(12)),      // its family did not move
        parameter("LayerIndex", json::Value::integer(12)),    // no type mapping names its family
    };
    std::vector<FavoriteParameter> expected = parameters;
    // The JSON kind is kept: the text "+12" becomes the text "15" and the integer 12 the integer
    // 15, while the float 12.0 is not taken for an index.
    expected[0].value = json::Value::string("15");
    expected[1].value = json::Value::integer(15);
    remap_favorite_values(context, parameters);
    EXPECT_EQ(parameters, expected);

    // Without moves nothing is touched at all.
    std::vector<FavoriteParameter> untouched = {parameter("FillPattern", json::Value::integer(12))};
    remap_favorite_values(FavoriteRemapContext{context.labels, {}}, untouched);
    EXPECT_EQ(untouched[0].value, json::Value::integer(12));
}

}  // namespace
}  // namespace delva
