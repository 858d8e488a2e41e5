#pragma once

// A state holding a whole generated library, for the rows that measure the state with
// everything loaded (checkpoints, undo, saving): both attribute files as load_attributes
// loads them (files, lists, pen tables, paths), the properties as load_properties loads them,
// the favourites path; marked saved, with an empty history.

#include <memory>
#include <string>

#include "bench_app.hpp"
#include "library_inputs.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace delva::bench {

// Fills the state of `app` with the library, calling load_attributes for both sides and
// load_properties as the front end does.
Status load_library(App& app, const Library& library);
// Fills `state` (a fresh one) with the library through the bodies of those commands, which is
// all the commands do besides reading their arguments.
Status load_library(AppState& state, const Library& library);
// A new AppState with the library.
Result<std::shared_ptr<AppState>, std::string> loaded_state(const Library& library);

}  // namespace delva::bench
