#include "engine/index_moves.hpp"

#include "state/app_state.hpp"

namespace delva {

// Nothing moves until the revision work computes the moves of the pen and attribute
// revisions here.
MovesByLabel current_index_moves(const AppState&) { return {}; }

}  // namespace delva
