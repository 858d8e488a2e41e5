#include "engine/reload_follow_up.hpp"

namespace delva {

ReloadFollowUp follow_reloaded_attribute_file(AppState&, Mutation&, const AttributeFile&) { return {}; }

void follow_index_remap(AppState&, Mutation&, const ReloadFollowUp&, ImportReport&) {}

}  // namespace delva
