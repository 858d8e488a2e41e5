/*
 * Turns loaded properties into their processed values, counts what changes and exports the result
 * as JSON. The export first gathers the changed values by position, then lays them over the loaded
 * list through processed_at, both to check the values and to write them. The target file is opened
 * only after that check passes. The text is either the recorded document refilled or a plain
 * array, and both go through the same drain into one atomic file. The two statistics functions
 * only count, through property_will_change, and build no values.
 */
#include "engine/processing.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "host/core/log.hpp"
#include "models/json.hpp"
#include "models/json_record.hpp"
#include "parsers/properties.hpp"
#include "state/pending_writes.hpp"
#include "util/files.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::export";
constexpr std::string_view kRebuildTarget = "delva_lib::parsers::properties";
constexpr std::size_t kListedFailures = 10;
// The export's text goes to its file in parts of this size as it is written.
constexpr std::size_t kExportPartBytes = std::size_t{1} << 20;

// The granular replacement is looked up first, so it wins over a value mapping for the same
// property. No hit in either map gives none, which callers read as keeping the loaded value. The
// view borrows its text from the maps or the lists behind them, so those must outlive it.
std::optional<std::string_view> new_text_of(const Property& p, const std::string& value_text,
                                            const GranularKeyMap& granular, const ValueMappingMap& value_mappings) {
    if (const auto g = granular.find(TextPair(p.meaning, p.type)); g != granular.end()) return g->second;
    return lookup_value_mapping(value_mappings, p.type, value_text);
}

// The export's part of the processed list: the processed value of each property that changes,
// by position, in order. The list itself is not copied (it can hold half a million rows).
using ValueChanges = std::vector<std::pair<std::size_t, PropertyValue>>;

// Positions are appended in rising order, which the binary search in processed_at depends on; a
// property without a change gets no entry.
ValueChanges processed_changes(const std::vector<Property>& properties, const GranularKeyMap& granular,
                               const ValueMappingMap& value_mappings) {
    ValueChanges changes;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const Property& p = properties[i];
        const std::string text = value_to_text(p.value);
        const std::optional<std::string_view> new_text = new_text_of(p, text, granular, value_mappings);
        // The comparison is on text, so a replacement that spells the loaded value is no change:
        // with 3 loaded, "3" is skipped and "4" is recorded.
        if (!new_text || *new_text == text) continue;
        changes.emplace_back(i, processed_value(p.value, *new_text));
    }
    return changes;
}

// The processed value at position `i`: its change, else the loaded value.
const PropertyValue& processed_at(const std::vector<Property>& loaded, const ValueChanges& changes, std::size_t i) {
    // Finds the first change at or after `i`. With changes at positions 2 and 7, asking for 5
    // lands on 7, which is not 5, so the loaded value is returned; asking for 7 returns the
    // change.
    const auto at = std::lower_bound(changes.begin(), changes.end(), i,
                                     [](const auto& change, std::size_t n) { return change.first < n; });
    return at != changes.end() && at->first == i ? at->second : loaded[i].value;
}

// The expected class comes from the declared type and is held against the kind the value really
// has; none means that it fits. The label returned is a literal, so it can be kept after the call.
std::optional<std::string_view> value_failure_label(std::string_view type, const PropertyValue& v) {
    switch (property_value_class(type)) {
        case PropertyValueClass::Boolean:
            if (v.is_bool()) return std::nullopt;
            return "booleano (true/false)";
        case PropertyValueClass::Text:
            if (v.is_text()) return std::nullopt;
            return "texto";
        // A float that is not finite would be written as a string into a number-typed value.
        case PropertyValueClass::Integer:
            if (v.is_integer()) return std::nullopt;
            return "numero inteiro";
        case PropertyValueClass::Number:
            // An integer also passes as a number. The kind is tested before as_float, so only a
            // float is asked for its float value.
            if (v.is_integer() || (v.is_float() && std::isfinite(v.as_float()))) return std::nullopt;
            return "numero";
        case PropertyValueClass::Any: return std::nullopt;
    }
    return std::nullopt;
}

// The recorded document, read afresh, when it still lists the loaded properties; else none
// (with the reason logged where there is one).
std::optional<json::FreeDocument> recorded_document(const std::vector<Property>& loaded,
                                                    const std::string& properties_path) {
    auto read = read_properties_document(properties_path);
    if (!read.ok()) {
        // A file that is gone or unreadable is no news; one that is no longer JSON is.
        if (read.error().kind() == AppError::Kind::FileRead) return std::nullopt;
        log::warn(kRebuildTarget, "{}: o JSON exportado é feito das propriedades carregadas", read.error().message());
        return std::nullopt;
    }
    // The processed values are put back by position, so the document is usable only while its
    // properties line up with the loaded ones.
    if (const auto mismatch = find_properties_mismatch(read->root(), loaded)) {
        const AppError reason = AppError::properties(fmt::format(
            "O JSON original já não corresponde às propriedades carregadas (primeira diferença na propriedade {}: {} "
            "no ficheiro, {} carregadas)",
            mismatch->position, mismatch->in_document, loaded.size()));
        log::warn(kRebuildTarget, "{}: o JSON exportado é feito das propriedades carregadas", reason.message());
        return std::nullopt;
    }
    return std::move(read).value();
}

// The plain array of {"meaning", "type", "value"}, written item by item.
void write_plain_array(const std::vector<Property>& loaded, const ValueChanges& changes,
                       const std::function<void(std::string)>& drain) {
    json::Writer w(true);
    // Set before the first item, so that full parts leave while the array is being built. What
    // remains at the end has to be drained by hand with take().
    w.drain_into(kExportPartBytes, drain);
    w.begin_array();
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        w.begin_object();
        w.key("meaning");
        w.string(loaded[i].meaning);
        w.key("type");
        w.string(loaded[i].type);
        w.key("value");
        w.value(property_value_to_json(processed_at(loaded, changes, i)));
        w.end_object();
    }
    w.end_array();
    drain(w.take());
}

// What a property holding `value` breaks of the schema Archicad reads, if anything.
std::optional<SchemaFailure> failure_of(const Property& p, const PropertyValue& value) {
    const auto label = value_failure_label(p.type, value);
    if (!label) return std::nullopt;
    return SchemaFailure{p.meaning, p.type, value_to_text(value), *label};
}

}  // namespace

// The set holds views into the properties' own type texts, so nothing is copied. Three properties
// of types A, A and B give a total of 3 and a types count of 2.
ProcessingStats count_processing(const std::vector<Property>& properties, const GranularKeyMap& granular,
                                 const ValueMappingMap& value_mappings) {
    ProcessingStats stats;
    std::unordered_set<std::string_view> types;
    for (const Property& p : properties) {
        types.insert(p.type);
        stats.properties_changed += property_will_change(p, granular, value_mappings) ? 1 : 0;
    }
    stats.total_properties = properties.size();
    stats.types_count = types.size();
    return stats;
}

ComparisonStats comparison_stats(const std::vector<Property>& properties, const GranularKeyMap& granular,
                                 const ValueMappingMap& value_mappings) {
    ComparisonStats stats;
    std::unordered_map<std::string_view, std::size_t> position_of;
    for (const Property& p : properties) {
        const bool changed = property_will_change(p, granular, value_mappings);
        // The map keeps a row's position, not its address, because by_type may move its rows when
        // it grows. The size before the push is the position that a new row will get.
        auto [it, added] = position_of.try_emplace(p.type, stats.by_type.size());
        if (added) stats.by_type.push_back(TypeChangeStats{p.type, 0, 0});
        TypeChangeStats& row = stats.by_type[it->second];
        ++row.total;
        row.changed += changed ? 1 : 0;
        stats.changed += changed ? 1 : 0;
    }
    stats.total = properties.size();
    stats.unchanged = stats.total - stats.changed;
    // Sorting comes last because it makes the recorded positions useless. Being stable, it leaves
    // equal counts in order of first appearance: types A, B, C with 2, 5, 2 changes come out as B,
    // A, C.
    std::stable_sort(stats.by_type.begin(), stats.by_type.end(),
                     [](const TypeChangeStats& a, const TypeChangeStats& b) { return a.changed > b.changed; });
    return stats;
}

// The kind of the loaded value decides how the text is read, not the property's declared type. A
// text that does not read as that kind is kept as text, so the mismatch shows up in the schema
// check.
PropertyValue processed_value(const PropertyValue& value, std::string_view new_text) {
    switch (value.kind()) {
        case PropertyValue::Kind::Integer:
            if (const auto i = parse_i64(new_text)) return PropertyValue::integer(*i);
            // An integer may turn into a float here: "2.5" over a loaded 3 gives 2.5, which passes
            // for a number type but is refused for an integer type.
            if (const auto d = parse_float(new_text)) return PropertyValue::floating(*d);
            break;
        case PropertyValue::Kind::Float:
            if (const auto d = parse_float(new_text)) return PropertyValue::floating(*d);
            break;
        case PropertyValue::Kind::Bool:
            if (const auto b = read_boolean_word(new_text)) return PropertyValue::boolean(*b);
            break;
        case PropertyValue::Kind::Text: break;
    }
    return PropertyValue::text(std::string(new_text));
}

std::vector<Property> processed_properties(const std::vector<Property>& properties, const GranularKeyMap& granular,
                                           const ValueMappingMap& value_mappings) {
    std::vector<Property> processed = properties;
    // The changes are worked out from the untouched input, so a replaced value cannot influence
    // the lookup of another one.
    for (auto& [i, value] : processed_changes(properties, granular, value_mappings)) processed[i].value = std::move(value);
    return processed;
}

std::optional<std::string_view> schema_failure_label(const Property& p) { return value_failure_label(p.type, p.value); }

std::vector<SchemaFailure> schema_failures(const std::vector<Property>& processed) {
    std::vector<SchemaFailure> failures;
    for (const Property& p : processed) {
        if (auto failure = failure_of(p, p.value)) failures.push_back(std::move(*failure));
    }
    return failures;
}

std::string blocked_export_message(const std::vector<SchemaFailure>& failures) {
    std::string lines;
    // With twelve failures, ten lines are listed and the tail reports the other 2; with ten or
    // fewer there is no tail.
    const std::size_t listed = std::min(failures.size(), kListedFailures);
    for (std::size_t i = 0; i < listed; ++i) {
        const SchemaFailure& f = failures[i];
        if (i > 0) lines += '\n';
        lines += fmt::format("  • {} ({}): valor «{}» — esperado {}", f.meaning, f.type, f.value_text, f.label);
    }
    std::string message =
        fmt::format("Exportação bloqueada: {} propriedade(s) com esquema inválido para o Archicad.\n{}",
                    failures.size(), lines);
    if (failures.size() > kListedFailures) {
        message += fmt::format("\n  … e mais {} (ver registo)", failures.size() - kListedFailures);
    }
    return message;
}

Result<std::uint64_t, std::string> save_processed_properties(const std::vector<Property>& properties,
                                                             const std::vector<ValueMapping>& value_mappings,
                                                             const std::vector<GranularReplacement>& granular,
                                                             const std::string* properties_path,
                                                             const std::string& path) {
    if (properties.empty()) return fail(std::string("Nenhuma propriedade para guardar"));

    const ValueMappingMap mapping_map = value_mapping_map(value_mappings);
    const GranularKeyMap granular_map = granular_key_map(granular);
    // Worked out once and used by both the check and the writer, so what is written is exactly
    // what was checked.
    const ValueChanges changes = processed_changes(properties, granular_map, mapping_map);

    std::vector<SchemaFailure> failures;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // Loaded values that nothing changes are checked as well, so a single one that does not
        // fit its type is enough to block the export.
        if (auto failure = failure_of(properties[i], processed_at(properties, changes, i))) failures.push_back(std::move(*failure));
    }
    // Leaves before the output file is created, so a blocked export does not touch the target. The
    // log gets the full list of failures, while the message names only the first ones.
    if (!failures.empty()) {
        std::string message = blocked_export_message(failures);
        log::error(kTarget, "{}", message);
        for (const SchemaFailure& f : failures) {
            log::error(kTarget, "Esquema inválido: {} ({}) = «{}» — esperado {}", f.meaning, f.type, f.value_text,
                       f.label);
        }
        return fail(std::move(message));
    }

    std::optional<json::FreeDocument> document;
    // Without a recorded path, or when the recorded document is not usable, `document` stays empty
    // and the plain array is written.
    if (properties_path) document = recorded_document(properties, *properties_path);

    // The text goes to the temporary file in parts as it is made, never whole in memory.
    auto saving_failed = [](const files::WriteFailure& w) {
        return fail(fmt::format("Erro ao guardar ficheiro: {}", w.message));
    };
    auto file = files::AtomicFile::create(path, record_for_save("Exportação das propriedades"));
    if (!file.ok()) return saving_failed(file.error());
    // The writers have no way to hear about a failed write, so the first failure is kept here.
    // Later parts are then discarded and the failure is answered once the writer has finished.
    std::optional<files::WriteFailure> write_failure;
    auto drain = [&](std::string_view part) {
        if (write_failure) return;
        if (auto written = file->write(part); !written.ok()) write_failure = std::move(written).error();
    };
    if (document) {
        // The callback returns a reference into `changes` or `properties`, so both must stay
        // unmodified while the document is written. The result counts document values that no
        // longer match the loaded ones; it leads to a warning, not a failure.
        const std::size_t stale = write_processed_document(
            *document, properties, [&](std::size_t i) -> const PropertyValue& { return processed_at(properties, changes, i); },
            kExportPartBytes, drain);
        if (stale > 0) {
            log::warn(kRebuildTarget,
                      "{} valor(es) do JSON original mudaram desde o carregamento: foram escritos os valores processados "
                      "das propriedades carregadas",
                      stale);
        }
    } else {
        write_plain_array(properties, changes, [&](std::string part) { drain(part); });
    }
    // Has to come before the commit, otherwise a file with parts missing would replace the target.
    if (write_failure) return saving_failed(*write_failure);
    if (auto committed = file->commit(); !committed.ok()) return saving_failed(committed.error());
    log::info(kTarget, "Ficheiro guardado: {} ({} propriedades)", path, properties.size());
    return static_cast<std::uint64_t>(properties.size());
}

}  // namespace delva
