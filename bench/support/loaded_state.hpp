#pragma once

// A state holding a whole generated library, for the rows that measure the state with
// everything loaded (checkpoints, undo, saving): both attribute files as load_attributes
// loads them (files, lists, pen tables, paths), the properties, the favourites path; marked
// saved, with an empty history.
//
// The attribute side goes through the load_attributes command (through bench::App, or its
// body on a bare state). Hook: the properties are still filled here directly, from a walk of
// the free document, because load_properties does not exist yet; when it lands, that part
// becomes one more call and the rows keep working unchanged.

#include <memory>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "library_inputs.hpp"
#include "models/json_free.hpp"
#include "models/property.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva::bench {

// Fills the state of `app` with the library, calling load_attributes for both sides as the
// front end does.
Status load_library(App& app, const Library& library);
// Fills `state` (a fresh one) with the library; the attribute files through the body of
// load_attributes (engine/attribute_load.hpp), which is all the command does besides
// reading its arguments.
Status load_library(AppState& state, const Library& library);
// A new AppState with the library.
Result<std::shared_ptr<AppState>, std::string> loaded_state(const Library& library);

// The properties of a parsed document, walked the way the properties file is read: arrays in
// order, objects in key order, an object with "meaning" and "type" or "value" one property
// (its members not walked further).
std::vector<Property> properties_of(json::FreeNode root);

}  // namespace delva::bench
