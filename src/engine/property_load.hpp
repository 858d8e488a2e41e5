#pragma once

// Installing a read property list into the state: the steps of a properties load after the
// file has been read and checked, which cannot fail.

#include <cstdint>
#include <string>
#include <vector>

#include "models/property.hpp"

namespace delva {

struct AppState;
class Mutation;

// Replaces the properties and their path, keeping the user's work: the type mappings
// refreshed (identifiers and labels kept, default labels restored, new types added), the
// value mappings regenerated with orphans kept when there are any, the granular replacements
// untouched; the processing statistics and search results dropped; the state marked dirty;
// orphans reported in the log. Answers the number of properties.
std::uint64_t install_properties(AppState& state, Mutation& m, std::vector<Property> properties, std::string path);

}  // namespace delva
