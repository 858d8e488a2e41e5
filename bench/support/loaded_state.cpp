/*
 * Fills an AppState with a generated library by two routes: the app's named commands with JSON
 * arguments, or direct calls of the loading functions. Both load the original attributes, then the
 * new ones, then the properties, and return at the first failure without undoing what was loaded
 * before it. Only a complete load reaches the shared last step, which sets the favourites path and
 * the saved mark.
 */
#include "loaded_state.hpp"

#include "commands/attributes.hpp"
#include "commands/properties.hpp"
#include "operation.hpp"
#include "state/history.hpp"

namespace delva::bench {

namespace {

// The favourites folder as a scan would remember it; the state is then marked saved.
void finish(AppState& state, const Library& library) {
    auto m = state.begin_mutation();
    state.favorites_folder_path.set(m, library.favorites_folder().string());
    mark_dirty(state, m);
    // Comes after mark_dirty, in the same mutation, so that saved is the mark that stands.
    mark_saved(state, m);
}

std::string load_args(const std::filesystem::path& path, bool original) {
    // For /a/o.xml and true this gives {"path":"/a/o.xml","isOriginal":true}.
    return "{\"path\":" + bench::quoted(path.string()) + ",\"isOriginal\":" + (original ? "true" : "false") + "}";
}

}  // namespace

Status load_library(App& app, const Library& library) {
    DELVA_TRY_VOID(app.call("load_attributes", load_args(library.original_xml(), true)));
    DELVA_TRY_VOID(app.call("load_attributes", load_args(library.new_xml(), false)));
    DELVA_TRY_VOID(app.call("load_properties", "{\"path\":" + bench::quoted(library.properties_json().string()) + "}"));
    finish(app.state(), library);
    return {};
}

Status load_library(AppState& state, const Library& library) {
    auto original = load_attributes(state, library.original_xml().string(), AttributeSide::Original);
    if (!original.ok()) return fail(library.original_xml().string() + ": " + original.error());
    auto revised = load_attributes(state, library.new_xml().string(), AttributeSide::New);
    if (!revised.ok()) return fail(library.new_xml().string() + ": " + revised.error());
    auto properties = load_properties(state, library.properties_json().string());
    if (!properties.ok()) return fail(library.properties_json().string() + ": " + properties.error());
    finish(state, library);
    return {};
}

Result<std::shared_ptr<AppState>, std::string> loaded_state(const Library& library) {
    auto state = std::make_shared<AppState>();
    // On failure the new state is dropped with its pointer, so a caller never receives a
    // half-loaded one.
    DELVA_TRY_VOID(load_library(*state, library));
    return state;
}

}  // namespace delva::bench
