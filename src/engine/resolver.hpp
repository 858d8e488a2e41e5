#pragma once

// A property's effective value: its granular replacement, else the value mapping of its type
// and value text, else its own value. Two keyings of the replacements:
//   - shown, resolved and searched: by meaning alone (ResolverContext, resolve_value);
//   - processed, counted and exported: by meaning and property type (granular_key_map,
//     property_will_change).
// Maps are built per call and hold views into the lists they were built from.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/value_mappings.hpp"
#include "models/paginated.hpp"
#include "models/resolved_property.hpp"
#include "models/property.hpp"
#include "models/replacement.hpp"

namespace delva {

struct ResolverContext {
    // Meaning to the last replacement of that meaning in the list, whatever its type and source.
    std::unordered_map<std::string_view, const GranularReplacement*> granular;
    const ValueMappingMap* value_mappings = nullptr;
};

ResolverContext resolver_context(const std::vector<GranularReplacement>& granular, const ValueMappingMap& value_mappings);

std::optional<std::string_view> lookup_value_mapping(const ValueMappingMap& map, std::string_view property_type,
                                                     std::string_view value_text);

// The effective value text as shown.
std::string resolve_value(const ResolverContext& context, const Property& property);

// (meaning, property type) to the new value of the last replacement with both.
using GranularKeyMap = std::unordered_map<TextPair, std::string_view, TextPairHash>;
GranularKeyMap granular_key_map(const std::vector<GranularReplacement>& granular);

// Whether processing gives the property another value: modified, or replaced for its own
// meaning and type (even by an equal text), or mapped to a different text.
bool property_will_change(const Property& property, const GranularKeyMap& granular, const ValueMappingMap& value_mappings);

// The page of resolved rows of the properties that pass the type filter (none or empty: all),
// with the number of those that pass.
Paginated<ResolvedPropertyRow> resolved_property_rows(const std::vector<Property>& properties,
                                                      const ResolverContext& context, std::uint64_t offset,
                                                      std::uint64_t limit, const std::optional<std::string>& type_filter);

}  // namespace delva
