#pragma once

// Full Unicode lower-casing, for every comparison that ignores case: revision names, value
// mapping names, search and favourites. Unlike a per-character table lookup it follows the
// full mappings: "İ" (U+0130) becomes "i" and a combining dot above, a capital sigma at the
// end of a word becomes "ς", the Kelvin sign becomes "k". No language-specific rule applies
// (no Turkish dotless i). Bytes that are not valid UTF-8 become U+FFFD.

#include <string>
#include <string_view>

namespace delva {

std::string lower_case(std::string_view text);

}  // namespace delva
