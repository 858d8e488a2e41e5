#pragma once

// Granular replacements and value mappings name the loaded properties by text (a meaning, a
// property type); after another properties file or a replacements file some name nothing.

#include <string>
#include <vector>

#include "models/consistency_report.hpp"
#include "models/mapping.hpp"
#include "models/property.hpp"
#include "models/replacement.hpp"

namespace delva {

struct AppState;
class Mutation;

// The orphans among the given lists: replacements whose meaning no property has (each
// entry, in order, its meaning repeated when several share it), and the distinct value-mapping
// types that no property has (in first-appearance order).
ConsistencyReport find_orphans_in(const std::vector<Property>& properties,
                                  const std::vector<ValueMapping>& value_mappings,
                                  const std::vector<GranularReplacement>& granular);

// The same over the state's properties, value mappings and granular replacements, read as
// one moment.
ConsistencyReport find_orphans(const AppState& state);

// Drops the granular replacements whose meaning and the value mappings whose type no loaded
// property has, keeping the order of the rest. With no properties loaded nothing is dropped:
// everything would count as orphaned, and the clean-up has no undo.
void remove_orphans(AppState& state, Mutation& m);

}  // namespace delva
