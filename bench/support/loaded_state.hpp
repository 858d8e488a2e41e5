#pragma once

// A state holding a whole generated library, for the rows that measure the state with
// everything loaded (checkpoints, undo, saving): both attribute files as parse_attribute_xml
// reads them, the properties, the import paths; marked saved, with an empty history.
//
// Hook: the attribute lists and the properties are filled here directly because the load
// commands do not exist yet; when load_attributes and load_properties land, this becomes
// three calls through bench::App and the rows keep working unchanged.

#include <memory>
#include <string>
#include <vector>

#include "library_inputs.hpp"
#include "models/json_free.hpp"
#include "models/property.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva::bench {

// Fills `state` (a fresh one, or the one of a bench::App) with the library.
Status load_library(AppState& state, const Library& library);
// A new AppState with the library.
Result<std::shared_ptr<AppState>, std::string> loaded_state(const Library& library);

// The properties of a parsed document, walked the way the properties file is read: arrays in
// order, objects in key order, an object with "meaning" and "type" or "value" one property
// (its members not walked further).
std::vector<Property> properties_of(json::FreeNode root);

}  // namespace delva::bench
