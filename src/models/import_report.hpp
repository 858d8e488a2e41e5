#pragma once

// What loading an attribute file reports: the summary of each type and the changes against the
// rows that were there. Answers are written compact with every member in declaration order; the
// few members that are left out or written as null are marked in the table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

struct AttributeSummary {
    std::string type;
    std::string index;
    std::string description;

    bool operator==(const AttributeSummary&) const = default;
};

struct AttributeChange {
    std::string type;
    std::string index;
    std::string old_description;
    std::string new_description;
    bool color_changed = false;

    bool operator==(const AttributeChange&) const = default;
};

// What changed when one side's attribute list was rebuilt.
struct ImportReport {
    std::uint64_t imported_count = 0;  // rows of the new list, pseudo rows included
    std::vector<std::string> types;    // distinct row types, byte order
    std::vector<AttributeSummary> added;
    std::vector<AttributeSummary> removed;
    std::vector<AttributeChange> changed;
    std::vector<std::string> orphaned_value_mapping_types;
    std::uint64_t orphaned_granular_count = 0;
    std::uint64_t revision_dropped = 0;
    std::uint64_t values_followed = 0;
    std::uint64_t values_to_review = 0;
    std::uint64_t granular_to_review = 0;

    bool operator==(const ImportReport&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::AttributeSummary> {
    static constexpr std::string_view name = "AttributeSummary";
    static constexpr auto members = std::make_tuple(
        field("type", &AttributeSummary::type),
        field("index", &AttributeSummary::index),
        field("description", &AttributeSummary::description));
};

template <>
struct delva::json::RecordInfo<delva::AttributeChange> {
    static constexpr std::string_view name = "AttributeChange";
    static constexpr auto members = std::make_tuple(
        field("type", &AttributeChange::type),
        field("index", &AttributeChange::index),
        field("oldDescription", &AttributeChange::old_description),
        field("newDescription", &AttributeChange::new_description),
        field("colorChanged", &AttributeChange::color_changed));
};

template <>
struct delva::json::RecordInfo<delva::ImportReport> {
    static constexpr std::string_view name = "ImportReport";
    static constexpr auto members = std::make_tuple(
        field("importedCount", &ImportReport::imported_count),
        field("types", &ImportReport::types),
        field("added", &ImportReport::added),
        field("removed", &ImportReport::removed),
        field("changed", &ImportReport::changed),
        field("orphanedValueMappingTypes", &ImportReport::orphaned_value_mapping_types),
        field("orphanedGranularCount", &ImportReport::orphaned_granular_count),
        field("revisionDropped", &ImportReport::revision_dropped),
        field("valuesFollowed", &ImportReport::values_followed),
        field("valuesToReview", &ImportReport::values_to_review),
        field("granularToReview", &ImportReport::granular_to_review));
};
