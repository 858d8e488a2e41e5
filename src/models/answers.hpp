/*
 * Holds the plain value records that commands answer with and, after them, the tables that tell
 * the JSON layer how to spell each one. A record carries no JSON code itself: its RecordInfo table
 * pairs a key with a pointer to a member, and its EnumInfo counterpart pairs an enumerator with a
 * word. Records nest, so writing an export plan also goes through the tables of its items,
 * left-behind attributes and zone stamps. A member must therefore be in both the struct and its
 * table to reach the page. Paginated is the exception, with a hand-written codec, because its JSON
 * is an array and not an object.
 */
#pragma once

// Records that exist only as command answers (and the export scope, which only arrives as an
// argument). Answers are written compact with every member in declaration order; the few
// members that are left out or written as null are marked in the tables.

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

// The labels of the top entries of the undo and redo stacks; none when a stack is empty.
struct HistoryState {
    // An optional and not an empty string, so that an entry whose label happens to be empty still
    // differs from an empty stack.
    std::optional<std::string> undo;
    std::optional<std::string> redo;

    bool operator==(const HistoryState&) const = default;
};

// The page sees the words of the EnumInfo table further down, such as "value_mapping", and not
// these numbers.
enum class ResolutionSource : std::uint8_t { Original, ValueMapping, GranularFavorite, GranularManual };

// One hit of a search over the loaded properties.
struct SearchResult {
    std::uint64_t index = 0;  // position in the loaded property list
    std::string meaning;
    std::string property_type;
    std::string current_value;
    // A half-open range, so match_end minus match_start is the match's length in bytes. Bytes and
    // characters part ways after an accent: in UTF-8, the "o" of "Ação" is the fourth character
    // but has match_start 5 and match_end 6, since "ç" and "ã" take two bytes each. Code that cuts
    // the meaning by characters has to convert first.
    std::uint64_t match_start = 0;  // byte offsets into the meaning
    std::uint64_t match_end = 0;    // one past the last matched byte
    std::optional<std::string> resolved_value;            // left out when none
    std::optional<ResolutionSource> resolution_source;  // left out when none

    bool operator==(const SearchResult&) const = default;
};

// The defaults describe a consistent state: nothing orphaned and the flag true. The flag is a
// stored value that nothing here derives from the lists, so whoever adds an orphan must also set
// is_consistent.
struct ConsistencyReport {
    std::uint64_t orphaned_granular_count = 0;
    std::vector<std::string> orphaned_granular_meanings;
    std::vector<std::string> orphaned_value_mapping_types;
    bool is_consistent = true;

    bool operator==(const ConsistencyReport&) const = default;
};

// Shares its three text members with Attribute. The index stays text here, unlike the unsigned
// index of the export records below, because an attribute row can also carry "-1".
struct AttributeSummary {
    std::string type;
    std::string index;
    std::string description;

    bool operator==(const AttributeSummary&) const = default;
};

// There is one type and one index but two descriptions, so a record speaks of a single row that
// kept its place. A change of colour alone fits too: both descriptions are then equal and
// color_changed is true. The colours themselves are not carried.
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
    // Only the number is reported here; ConsistencyReport has the meanings as well.
    std::uint64_t orphaned_granular_count = 0;
    std::uint64_t revision_dropped = 0;
    std::uint64_t values_followed = 0;
    std::uint64_t values_to_review = 0;
    std::uint64_t granular_to_review = 0;

    bool operator==(const ImportReport&) const = default;
};

struct ProcessingStats {
    std::uint64_t total_properties = 0;
    std::uint64_t properties_changed = 0;
    std::uint64_t types_count = 0;
    // Whole milliseconds, so a very short run can show 0.
    std::uint64_t processing_time_ms = 0;

    bool operator==(const ProcessingStats&) const = default;
};

// The summary of the saved original defaults.
struct OriginalDefaultsInfo {
    // Both texts are free-form as far as this record goes: nothing here checks or parses the name
    // or the time.
    std::string source_name;
    std::string saved_at;
    std::uint64_t pen_table_count = 0;
    std::uint64_t attribute_count = 0;

    bool operator==(const OriginalDefaultsInfo&) const = default;
};

enum class ExportAction : std::uint8_t { Append, Replace };
enum class ExportReason : std::uint8_t { Edited, Pens, References, Created, Unchanged };
// Picks what an export covers; ExportReason::Unchanged gives a name to items that have no change
// of their own.
enum class ExportScope : std::uint8_t { Changes, All };

// The index here is the new one, while LeftBehindAttribute has the old one. If a layer moves from
// 12 to 40, its item says 40, and 12 is reported as left behind only when no other layer holds 12
// after the revision.
struct ExportPlanItem {
    // Unlike the members after it, the kind has no initialiser here, so it should be given
    // whenever an item is built.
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

// ZoneStampPlan::suggested points at a candidate by its file and not by its label, so two
// candidates may share a label, but a repeated file would make the suggestion ambiguous.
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
    // Null and an empty candidate list say different things: this one is about the stamp the
    // category has now, the list about what it could be given.
    std::optional<std::string> stamp;  // null when blank
    std::vector<ZoneStampCandidate> candidates;
    std::optional<std::string> suggested;  // a candidate's "file", null without a proposal

    bool operator==(const ZoneStampPlan&) const = default;
};

// A default-made plan is a valid answer meaning that there is nothing to export: its four lists
// are empty, and their keys are still written.
struct AttributeExportPlan {
    std::vector<ExportPlanItem> items;
    std::vector<LeftBehindAttribute> left_behind;
    std::vector<std::string> warnings;
    std::vector<ZoneStampPlan> zone_stamps;

    bool operator==(const AttributeExportPlan&) const = default;
};

// One row of get_properties_with_resolved_values.
struct ResolvedPropertyRow {
    // The effective value is a plain string here, where SearchResult has an optional, so a row has
    // no way to say that nothing was resolved. is_changed is likewise stored, not worked out from
    // the two values.
    std::string meaning;
    std::string type;
    std::string value;           // text form of the property's own value
    std::string resolved_value;  // the effective value
    bool is_changed = false;

    bool operator==(const ResolvedPropertyRow&) const = default;
};

// One entry of ComparisonStats::by_type. It has no unchanged count, so a reader subtracts: 30 in
// total with 12 changed leaves 18.
struct TypeChangeStats {
    std::string property_type;
    std::uint64_t total = 0;
    std::uint64_t changed = 0;

    bool operator==(const TypeChangeStats&) const = default;
};

// How many loaded properties the processing would change, in all and per type.
struct ComparisonStats {
    // With a total of 120 and 45 changed, unchanged is 75. The counts are unsigned, so changed
    // must not exceed total, or the subtraction would wrap round to a huge number.
    std::uint64_t total = 0;
    std::uint64_t changed = 0;
    std::uint64_t unchanged = 0;  // total minus changed
    std::vector<TypeChangeStats> by_type;

    bool operator==(const ComparisonStats&) const = default;
};

// A paginated answer: the page, then the number of all matching items, as a two-element
// JSON array.
template <class T>
struct Paginated {
    // Total does not follow from the size of this page: 50 items out of 230 matches give 50
    // elements here and 230 below. An empty page can therefore still come with a total above zero.
    std::vector<T> items;
    std::uint64_t total = 0;

    bool operator==(const Paginated&) const = default;
};

}  // namespace delva

// The optional entries keep their keys and write null, so two empty stacks give
// {"undo":null,"redo":null} and the page can read both keys without testing whether they exist.
template <>
struct delva::json::RecordInfo<delva::HistoryState> {
    static constexpr std::string_view name = "HistoryState";
    static constexpr auto members = std::make_tuple(
        optional("undo", &HistoryState::undo),
        optional("redo", &HistoryState::redo));
};

template <>
struct delva::json::EnumInfo<delva::ResolutionSource> {
    static constexpr std::string_view name = "ResolutionSource";
    // The string_view is spelled out because a bare literal would make each pair's second type a
    // const char pointer.
    static constexpr auto variants = std::array{
        std::pair{delva::ResolutionSource::Original, std::string_view("original")},
        std::pair{delva::ResolutionSource::ValueMapping, std::string_view("value_mapping")},
        std::pair{delva::ResolutionSource::GranularFavorite, std::string_view("granular_favorite")},
        std::pair{delva::ResolutionSource::GranularManual, std::string_view("granular_manual")}};
};

// With optional_omitted an empty member loses its key altogether. A hit for "fill" in "Wall fill"
// has match_start 5 and match_end 9, and when nothing was resolved its object ends after
// match_end. The page has to test for a missing key here, not for null.
template <>
struct delva::json::RecordInfo<delva::SearchResult> {
    static constexpr std::string_view name = "SearchResult";
    static constexpr auto members = std::make_tuple(
        field("index", &SearchResult::index),
        field("meaning", &SearchResult::meaning),
        field("property_type", &SearchResult::property_type),
        field("current_value", &SearchResult::current_value),
        field("match_start", &SearchResult::match_start),
        field("match_end", &SearchResult::match_end),
        optional_omitted("resolved_value", &SearchResult::resolved_value),
        optional_omitted("resolution_source", &SearchResult::resolution_source));
};

// The keys are camelCase, while SearchResult and the statistics records use snake_case. The
// spelling is chosen per record, so a key cannot be guessed from another table, and changing one
// breaks whatever reads that answer.
template <>
struct delva::json::RecordInfo<delva::ConsistencyReport> {
    static constexpr std::string_view name = "ConsistencyReport";
    static constexpr auto members = std::make_tuple(
        field("orphanedGranularCount", &ConsistencyReport::orphaned_granular_count),
        field("orphanedGranularMeanings", &ConsistencyReport::orphaned_granular_meanings),
        field("orphanedValueMappingTypes", &ConsistencyReport::orphaned_value_mapping_types),
        field("isConsistent", &ConsistencyReport::is_consistent));
};

template <>
struct delva::json::RecordInfo<delva::AttributeSummary> {
    static constexpr std::string_view name = "AttributeSummary";
    static constexpr auto members = std::make_tuple(
        field("type", &AttributeSummary::type),
        field("index", &AttributeSummary::index),
        field("description", &AttributeSummary::description));
};

// The key and the member name differ for the last three entries, so renaming a C++ member is
// harmless as long as the quoted key stays as it is.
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

// The elements of added, removed and changed are written by the AttributeSummary and
// AttributeChange tables above, so a key altered there changes this answer too.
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

// These keys equal the member names, underscores included.
template <>
struct delva::json::RecordInfo<delva::ProcessingStats> {
    static constexpr std::string_view name = "ProcessingStats";
    static constexpr auto members = std::make_tuple(
        field("total_properties", &ProcessingStats::total_properties),
        field("properties_changed", &ProcessingStats::properties_changed),
        field("types_count", &ProcessingStats::types_count),
        field("processing_time_ms", &ProcessingStats::processing_time_ms));
};

template <>
struct delva::json::RecordInfo<delva::OriginalDefaultsInfo> {
    static constexpr std::string_view name = "OriginalDefaultsInfo";
    static constexpr auto members = std::make_tuple(
        field("sourceName", &OriginalDefaultsInfo::source_name),
        field("savedAt", &OriginalDefaultsInfo::saved_at),
        field("penTableCount", &OriginalDefaultsInfo::pen_table_count),
        field("attributeCount", &OriginalDefaultsInfo::attribute_count));
};

// The words are tied to the enumerators by the pairs and not by position, so reordering the enum
// does not alter the JSON.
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

// Since the scope comes in as an argument, this table serves to turn the received word into the
// enumerator: "changes" gives Changes and "all" gives All.
template <>
struct delva::json::EnumInfo<delva::ExportScope> {
    static constexpr std::string_view name = "ExportScope";
    static constexpr auto variants = std::array{
        std::pair{delva::ExportScope::Changes, std::string_view("changes")},
        std::pair{delva::ExportScope::All, std::string_view("all")}};
};

// The kind has two JSON shapes, set by its own codec: a known family is a bare string such as
// "Layers", any other is an object such as {"Other":"Foo"}. A reader of the item has to accept
// both.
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

// Stamp and suggested keep their keys and become null when empty, unlike the optional members of
// SearchResult, which vanish.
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

// Plain fields throughout, so an empty list appears as [] under its key.
template <>
struct delva::json::RecordInfo<delva::AttributeExportPlan> {
    static constexpr std::string_view name = "AttributeExportPlan";
    static constexpr auto members = std::make_tuple(
        field("items", &AttributeExportPlan::items),
        field("leftBehind", &AttributeExportPlan::left_behind),
        field("warnings", &AttributeExportPlan::warnings),
        field("zoneStamps", &AttributeExportPlan::zone_stamps));
};

template <>
struct delva::json::RecordInfo<delva::ResolvedPropertyRow> {
    static constexpr std::string_view name = "ResolvedPropertyRow";
    static constexpr auto members = std::make_tuple(
        field("meaning", &ResolvedPropertyRow::meaning),
        field("type", &ResolvedPropertyRow::type),
        field("value", &ResolvedPropertyRow::value),
        field("resolved_value", &ResolvedPropertyRow::resolved_value),
        field("is_changed", &ResolvedPropertyRow::is_changed));
};

template <>
struct delva::json::RecordInfo<delva::TypeChangeStats> {
    static constexpr std::string_view name = "TypeChangeStats";
    static constexpr auto members = std::make_tuple(
        field("property_type", &TypeChangeStats::property_type),
        field("total", &TypeChangeStats::total),
        field("changed", &TypeChangeStats::changed));
};

// The by_type elements take their keys from the TypeChangeStats table above, which has to be kept
// in step with what the page expects.
template <>
struct delva::json::RecordInfo<delva::ComparisonStats> {
    static constexpr std::string_view name = "ComparisonStats";
    static constexpr auto members = std::make_tuple(
        field("total", &ComparisonStats::total),
        field("changed", &ComparisonStats::changed),
        field("unchanged", &ComparisonStats::unchanged),
        field("by_type", &ComparisonStats::by_type));
};

// [page, total]. Read as well, so a test or a caller can take an answer apart.
template <class T>
struct delva::json::Codec<delva::Paginated<T>, void> {
    // Checks the outer shape first, then reads the page and the total in turn, and stops at the
    // first failure. An error inside an element is passed on as it came.
    static Result<delva::Paginated<T>, Error> read(const Value& v) {
        if (!v.is_array()) return fail(invalid_type(v, expecting()));
        const auto& elements = v.as_array();
        // Must come before the two element accesses below, which rely on there being exactly two.
        // An array of three fails here with its length, 3, in the error.
        if (elements.size() != 2) return fail(invalid_length(elements.size(), expecting()));
        auto items = from_value<std::vector<T>>(elements[0]);
        if (!items.ok()) return fail(std::move(items).error());
        auto total = from_value<std::uint64_t>(elements[1]);
        if (!total.ok()) return fail(std::move(total).error());
        return delva::Paginated<T>{std::move(items).value(), total.value()};
    }
    // The order is the format, as an array has no keys: [[],0] stands for no matches, and swapping
    // the two writes would make read fail.
    static void write(Writer& w, const delva::Paginated<T>& page) {
        w.begin_array();
        // The qualifier is needed: inside this codec a plain write would find the static member of
        // the same name and never look at the namespace's function.
        json::write(w, page.items);
        w.unsigned_integer(page.total);
        w.end_array();
    }
    static std::string expecting() { return "a tuple of size 2"; }
};
