/*
 * Checks that an upsert takes out the listed entries that agree with an incoming one in meaning,
 * type and source, and puts the incoming ones at the end.
 */
#include "engine/granular.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delva {
namespace {

constexpr auto kFavorite = ReplacementSource::Favorite;
constexpr auto kManual = ReplacementSource::Manual;

GranularReplacement entry(std::string meaning, std::string type, std::string value, ReplacementSource source) {
    return GranularReplacement{std::move(meaning), std::move(type), std::move(value), source, false};
}

// Writes the compared fields as one text per entry, so that a failed comparison is easy to read;
// the flag at the end of the struct is left out.
std::vector<std::string> shape(const std::vector<GranularReplacement>& list) {
    std::vector<std::string> out;
    for (const auto& g : list) {
        out.push_back(g.meaning + "|" + g.property_type + "|" + g.new_value + "|" + std::string(replacement_source_name(g.source)));
    }
    return out;
}

TEST(GranularUpsert, ReplacesTheSameMeaningTypeAndSourceAndAppendsInOrder) {
    std::vector<GranularReplacement> list = {
        entry("a", "T", "1", kFavorite), entry("b", "T", "2", kManual), entry("a", "T", "3", kManual),
        entry("c", "T", "4", kManual)};
    upsert_granular_replacements(list, {
        entry("a", "T", "5", kManual),    // replaces the manual "a", keeps the favourite one
        entry("b", "U", "6", kManual),    // another type: both stay
        entry("c", "T", "7", kManual),
        entry("c", "T", "8", kManual),    // the later of two in one call
    });
    // Replaced entries do not keep their place: "c" stood fourth, but its successor follows the
    // new "b" of type U, in the order of the call.
    EXPECT_EQ(shape(list), (std::vector<std::string>{"a|T|1|favorite", "b|T|2|manual", "a|T|5|manual", "b|U|6|manual",
                                                     "c|T|8|manual"}));
}

}  // namespace
}  // namespace delva
