#pragma once

// Processing: what the processed properties JSON will hold. The counts tell the user how much
// will change before anything is written; the export works every effective value out afresh
// (by meaning and property type, see resolver.hpp), checks every value against its type's
// class, and writes the user's own document back with only the values changed, or, when the
// document no longer lists the loaded properties, a plain array of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/resolver.hpp"
#include "engine/value_checks.hpp"
#include "models/comparison_stats.hpp"
#include "models/mapping.hpp"
#include "models/processing_stats.hpp"
#include "models/property.hpp"
#include "models/replacement.hpp"
#include "util/result.hpp"

namespace delva {

// Totals, changed (property_will_change) and distinct types; processing_time_ms left 0.
ProcessingStats count_processing(const std::vector<Property>& properties, const GranularKeyMap& granular,
                                 const ValueMappingMap& value_mappings);

// The same counts per type, the types with the most changes first.
ComparisonStats comparison_stats(const std::vector<Property>& properties, const GranularKeyMap& granular,
                                 const ValueMappingMap& value_mappings);

// `new_text` read back as the kind of `value`: an integer takes an integer text, else a
// float text; a float a float text; a bool "0", "no", "false", "1", "yes", "true" in any
// case; anything that does not read so, and every text, stays the new text unchanged.
PropertyValue processed_value(const PropertyValue& value, std::string_view new_text);

// The list with every effective value in place: the replacement for the property's meaning
// and type, else the value mapping of its type and value text, else its own value.
std::vector<Property> processed_properties(const std::vector<Property>& properties, const GranularKeyMap& granular,
                                           const ValueMappingMap& value_mappings);

// A value that Archicad would refuse for its type.
struct SchemaFailure {
    std::string meaning;
    std::string type;
    std::string value_text;
    std::string_view label;  // the class as the message names it ("numero inteiro", …)
};

// The class label of the one property's value when it does not fit its type's class.
std::optional<std::string_view> schema_failure_label(const Property& property);

// Every property whose value does not fit its type's class: booleans must be bools, texts
// texts, integers integers, numbers finite integers or floats; the class any is not checked.
std::vector<SchemaFailure> schema_failures(const std::vector<Property>& processed);

// "Exportação bloqueada: {n} propriedade(s) com esquema inválido para o Archicad.", then the
// first ten failures one a line, then "  … e mais {n} (ver registo)" for the rest.
std::string blocked_export_message(const std::vector<SchemaFailure>& failures);

// The whole export over lists read as one moment: checked, built, written to `path` in one
// step. `properties_path`: the recorded properties file (null: none). When that file, read
// afresh, still lists the loaded properties, the text is its document with the processed
// values written in (see write_processed_values for the values nobody changed); else the
// plain array of {"meaning", "type", "value"}, silently when the file is missing or
// unreadable, with a warning when it is no JSON or lists other properties. Both indented by
// two spaces, members in key order, no byte-order mark; written into the temporary file as
// they are made, not whole in memory. Answers the number of properties; fails with "Nenhuma
// propriedade para guardar", the blocking message or "Erro ao guardar ficheiro: {}" (the old
// file then stays as it was).
Result<std::uint64_t, std::string> save_processed_properties(const std::vector<Property>& properties,
                                                             const std::vector<ValueMapping>& value_mappings,
                                                             const std::vector<GranularReplacement>& granular,
                                                             const std::string* properties_path,
                                                             const std::string& path);

}  // namespace delva
