#pragma once

// Favourites against the loaded properties: each parameter of a favourite file found by the
// object's name and its own, its value compared with the property's effective value, and
// applying favourites as favourite granular replacements (also again after every properties
// load, where they fill only meanings that nothing replaces yet).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resolver.hpp"
#include "models/app_error.hpp"
#include "models/favorite.hpp"
#include "models/json.hpp"
#include "models/property.hpp"
#include "state/meaning_index.hpp"
#include "util/result.hpp"

namespace delva {

struct AppState;
class Mutation;

// The first property whose meaning is the key or begins with the key and a "/".
std::optional<std::size_t> find_parameter_property(const MeaningIndex& index, std::string_view key);

// Whether a property of type `property_type` takes a parameter of type `parameter_type`.
bool favorite_types_compatible(std::string_view parameter_type, std::string_view property_type);

// The property's effective value typed by its own value kind.
json::Value favorite_current_value(const Property& property, const std::string& effective);

// Numbers equal within 1e-10 (an integer 5 equals a float 5.0); texts, booleans and nulls
// by value; values of different kinds never.
bool favorite_values_equal(const json::Value& a, const json::Value& b);

// The text a favourite value is stored as: floats in their shortest digits, plainly between
// 1e-5 and 1e15 with ".0" on integral values ("2.0"), else in exponent form ("1e+16").
std::string favorite_value_text(const json::Value& value);

// The preview of one favourite. A compatible value that the property's own type does not
// take (a Length 2.0 for an Integer property) is a type mismatch: it could never be applied.
FavoritePreview match_favorite(const ParsedFavorite& favorite, const std::vector<Property>& properties,
                               const MeaningIndex& index, const ResolverContext& context);

// The preview command's work: nothing is stored.
Result<FavoritePreview, AppError> preview_favorite(const AppState& state, const std::string& path);

// Applies the files in order as favourite replacements, under the caller's mutation.
// Re-apply mode adds nothing for a meaning that already has a replacement and leaves the
// applied list alone; an explicit application moves each file read to the end of that list.
std::vector<FavoriteApplyResult> apply_favorites(AppState& state, Mutation& m, const std::vector<std::string>& paths,
                                                 bool reapply);

// After a properties load: the applied files that still exist, applied again.
void reapply_favorites(AppState& state, Mutation& m);

}  // namespace delva
