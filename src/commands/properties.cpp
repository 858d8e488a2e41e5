#include "commands/properties.hpp"

#include "state/app_state.hpp"
#include "state/history.hpp"

namespace delva::commands {

void install_properties(AppState& state, std::vector<Property> properties, std::string properties_path,
                        std::string favorites_folder) {
    auto m = state.begin_mutation();
    state.properties.set(m, std::move(properties));
    state.properties_file_path.set(m, std::move(properties_path));
    state.favorites_folder_path.set(m, std::move(favorites_folder));
    mark_dirty(state, m);
    mark_saved(state, m);
}

}  // namespace delva::commands
