#pragma once

// The property list's way into the state.

#include <string>
#include <vector>

#include "models/property.hpp"

namespace delva {

struct AppState;

namespace commands {

// The step of loading a properties file after it is read and walked: the list and the two
// paths installed, the state marked dirty and then saved. Until the loading command lands
// only the benchmarks call it.
void install_properties(AppState& state, std::vector<Property> properties, std::string properties_path,
                        std::string favorites_folder);

}  // namespace commands
}  // namespace delva
