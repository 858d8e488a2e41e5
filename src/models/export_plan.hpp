#pragma once

// The plan of an attribute export: what is written, what is left behind, the zone stamps (and the
// export scope, which only arrives as an argument). Answers are written compact with every member
// in declaration order; the few members that are left out or written as null are marked in the
// table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/attribute_kind.hpp"
#include "models/json_record.hpp"

namespace delva {

enum class ExportAction : std::uint8_t { Append, Replace };

enum class ExportReason : std::uint8_t { Edited, Pens, References, Created, Unchanged };

enum class ExportScope : std::uint8_t { Changes, All };

struct ExportPlanItem {
    AttributeKind kind;
    std::uint32_t index = 0;  // after the revision
    std::string name;
    ExportAction action = ExportAction::Append;
    ExportReason reason = ExportReason::Edited;

    bool operator==(const ExportPlanItem&) const = default;
};

// An attribute moved off an index that nothing of its family holds after the revision: an
// import by index deletes nothing, so it has to be deleted by hand.
struct LeftBehindAttribute {
    AttributeKind kind;
    std::uint32_t index = 0;  // the old index
    std::string name;

    bool operator==(const LeftBehindAttribute&) const = default;
};

struct ZoneStampCandidate {
    std::string file;   // "AddPars/" and the file name, relative to the source file's folder
    std::string label;  // the zone name taken from the file name

    bool operator==(const ZoneStampCandidate&) const = default;
};

// A zone category whose zone-stamp file must be chosen.
struct ZoneStampPlan {
    std::uint32_t index = 0;
    std::string name;
    std::string file;                  // the missing parameter file, "/"-separated
    std::optional<std::string> stamp;  // null when blank
    std::vector<ZoneStampCandidate> candidates;
    std::optional<std::string> suggested;  // a candidate's "file", null without a proposal

    bool operator==(const ZoneStampPlan&) const = default;
};

struct AttributeExportPlan {
    std::vector<ExportPlanItem> items;
    std::vector<LeftBehindAttribute> left_behind;
    std::vector<std::string> warnings;
    std::vector<ZoneStampPlan> zone_stamps;

    bool operator==(const AttributeExportPlan&) const = default;
};

}  // namespace delva

template <>
struct delva::json::EnumInfo<delva::ExportAction> {
    static constexpr std::string_view name = "ExportAction";
    static constexpr auto variants = std::array{
        std::pair{delva::ExportAction::Append, std::string_view("append")},
        std::pair{delva::ExportAction::Replace, std::string_view("replace")}};
};

template <>
struct delva::json::EnumInfo<delva::ExportReason> {
    static constexpr std::string_view name = "ExportReason";
    static constexpr auto variants = std::array{
        std::pair{delva::ExportReason::Edited, std::string_view("edited")},
        std::pair{delva::ExportReason::Pens, std::string_view("pens")},
        std::pair{delva::ExportReason::References, std::string_view("references")},
        std::pair{delva::ExportReason::Created, std::string_view("created")},
        std::pair{delva::ExportReason::Unchanged, std::string_view("unchanged")}};
};

template <>
struct delva::json::EnumInfo<delva::ExportScope> {
    static constexpr std::string_view name = "ExportScope";
    static constexpr auto variants = std::array{
        std::pair{delva::ExportScope::Changes, std::string_view("changes")},
        std::pair{delva::ExportScope::All, std::string_view("all")}};
};

template <>
struct delva::json::RecordInfo<delva::ExportPlanItem> {
    static constexpr std::string_view name = "ExportPlanItem";
    static constexpr auto members = std::make_tuple(
        field("kind", &ExportPlanItem::kind),
        field("index", &ExportPlanItem::index),
        field("name", &ExportPlanItem::name),
        field("action", &ExportPlanItem::action),
        field("reason", &ExportPlanItem::reason));
};

template <>
struct delva::json::RecordInfo<delva::LeftBehindAttribute> {
    static constexpr std::string_view name = "LeftBehindAttribute";
    static constexpr auto members = std::make_tuple(
        field("kind", &LeftBehindAttribute::kind),
        field("index", &LeftBehindAttribute::index),
        field("name", &LeftBehindAttribute::name));
};

template <>
struct delva::json::RecordInfo<delva::ZoneStampCandidate> {
    static constexpr std::string_view name = "ZoneStampCandidate";
    static constexpr auto members = std::make_tuple(
        field("file", &ZoneStampCandidate::file),
        field("label", &ZoneStampCandidate::label));
};

template <>
struct delva::json::RecordInfo<delva::ZoneStampPlan> {
    static constexpr std::string_view name = "ZoneStampPlan";
    static constexpr auto members = std::make_tuple(
        field("index", &ZoneStampPlan::index),
        field("name", &ZoneStampPlan::name),
        field("file", &ZoneStampPlan::file),
        optional("stamp", &ZoneStampPlan::stamp),
        field("candidates", &ZoneStampPlan::candidates),
        optional("suggested", &ZoneStampPlan::suggested));
};

template <>
struct delva::json::RecordInfo<delva::AttributeExportPlan> {
    static constexpr std::string_view name = "AttributeExportPlan";
    static constexpr auto members = std::make_tuple(
        field("items", &AttributeExportPlan::items),
        field("leftBehind", &AttributeExportPlan::left_behind),
        field("warnings", &AttributeExportPlan::warnings),
        field("zoneStamps", &AttributeExportPlan::zone_stamps));
};
