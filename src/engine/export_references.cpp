/*
 * Rewrites the numbers by which one attribute's XML names pens or attributes of other families, so
 * that they follow the moves of an export. A table, built once and split by family, gives the
 * element paths that hold such numbers and what each one points to. The fields of a text are
 * visited in turn, and reference_field_text decides for each whether its number is replaced, kept,
 * or kept with a warning. Warnings gather in the caller's vector even when the text stays as it
 * was.
 */
#include "engine/export_detail.hpp"

#include <algorithm>
#include <array>

#include "engine/xml_rewrite.hpp"
#include "util/numbers.hpp"

namespace delva {

namespace fs = std::filesystem;
using namespace export_detail;

namespace {

// The names are views of string literals, which is why the rows can outlive the function that
// makes them.
struct ReferenceRow {
    AttributeFamily kind;
    std::vector<std::string_view> names;
    std::optional<AttributeFamily> target;  // none: a pen
};

std::vector<ReferenceRow> make_reference_rows() {
    using F = AttributeFamily;
    const std::optional<F> pen;
    std::vector<ReferenceRow> rows = {
        {F::LayerCombinations, {"LayerIndex"}, F::Layers},
        {F::Fills, {"PaintedPenIndex"}, pen},
        {F::Surfaces, {"FillIndex"}, F::Fills},
        {F::Surfaces, {"FillColor"}, pen},
        {F::BuildingMaterials, {"CutFill"}, F::Fills},
        {F::BuildingMaterials, {"CutFillPen"}, pen},
        {F::BuildingMaterials, {"CutFillBackgroundPen"}, pen},
        {F::BuildingMaterials, {"CutMaterial"}, F::Surfaces},
        {F::Composites, {"SkinFaceLine", "LineType"}, F::LineTypes},
        {F::Composites, {"SkinFaceLine", "Pen"}, pen},
        {F::Composites, {"Skin", "EndFacePen"}, pen},
        {F::Composites, {"Skin", "BuildingMaterialIndex"}, F::BuildingMaterials},
    };
    // The hatch entries of a profile's drawing.
    const std::vector<std::string_view> hatch = {"ProfileVectorImage", "VectorImageData", "Objects",
                                                 "hatchObjectsTable", "hatchObjectsEntry"};
    // Each tail is appended to the five names of the prefix: the FillIdx row gets a path of six
    // names, the ExtendedPen row one of seven.
    const std::pair<std::vector<std::string_view>, std::optional<F>> hatch_rows[] = {
        {{"FillIdx"}, F::Fills},
        {{"FillBkgPen"}, pen},
        {{"BuildMatIdx"}, F::BuildingMaterials},
        {{"SurfaceIndex"}, F::Surfaces},
        {{"ContourLineType"}, F::LineTypes},
        // The attribute XML spells it with three t.
        {{"ExtendedPen", "PenAtttributeIndex"}, pen},
    };
    for (const auto& [tail, target] : hatch_rows) {
        std::vector<std::string_view> names = hatch;
        names.insert(names.end(), tail.begin(), tail.end());
        rows.push_back({F::Profiles, std::move(names), target});
    }
    const std::vector<std::string_view> edge = {"ProfileVectorImage", "EdgeOverrideData"};
    // "OuerPen", as the attribute XML has it.
    const std::pair<std::string_view, std::optional<F>> edge_rows[] = {
        {"OuerPen", pen}, {"InnerPen", pen}, {"InnerLineType", F::LineTypes}, {"OuterLineType", F::LineTypes}};
    for (const auto& [last, target] : edge_rows) {
        std::vector<std::string_view> names = edge;
        names.push_back(last);
        rows.push_back({F::Profiles, std::move(names), target});
    }
    const std::pair<std::string_view, std::optional<F>> mep_rows[] = {
        {"Material", F::Surfaces},          {"InsulationMaterial", F::Surfaces}, {"FillPattern", F::Fills},
        {"CenterLineType", F::LineTypes},   {"SchematicLineType", F::LineTypes}, {"FillColor", pen},
        {"FillBgColor", pen},               {"ContourColor", pen},               {"CenterLineColor", pen},
        {"SchematicLineColor", pen}};
    for (const auto& [name, target] : mep_rows) rows.push_back({F::MepSystems, {name}, target});
    return rows;
}

// The rows of each family, so a site is compared with its own family's rows only.
const std::vector<ReferenceRow>& reference_rows(AttributeFamily family) {
    // Built on the first call and constant from then on, so threads can read it without a lock and
    // pointers to its rows stay valid.
    static const auto by_family = [] {
        // The slot is the family's own enum value, which must stay below this size: the indexing
        // does no bounds check.
        std::array<std::vector<ReferenceRow>, kNamedAttributeFamilies.size() + 1> out;
        for (ReferenceRow& row : make_reference_rows()) out[static_cast<std::size_t>(row.kind)].push_back(std::move(row));
        return out;
    }();
    return by_family[static_cast<std::size_t>(family)];
}

// The whole path must match, name by name and in length: for a composite, Skin then EndFacePen is
// found, EndFacePen alone is not. No family lists a path twice, so the order of its rows does not
// matter.
const ReferenceRow* reference_row(const AttributeKind& kind, std::span<const std::string_view> names) {
    for (const ReferenceRow& row : reference_rows(kind.family)) {
        if (std::equal(names.begin(), names.end(), row.names.begin(), row.names.end())) return &row;
    }
    return nullptr;
}

bool has_reference_rows(const AttributeKind& kind) { return !reference_rows(kind.family).empty(); }

}  // namespace

// None means the field keeps its text exactly, spaces included; a value is the number to put
// there.
std::optional<std::string> reference_field_text(const ReferringAttribute& attribute,
                                                std::span<const std::string_view> names, std::string_view text,
                                                bool written_by_revision, const ExportMoves& moves,
                                                const RevisedIndices& indices, std::vector<std::string>& warnings) {
    const ReferenceRow* row = reference_row(attribute.kind, names);
    if (!row) return std::nullopt;
    const auto value = parse_i64(xml::trim(text));
    // Zero, a negative number or text that is no number refers to nothing here, so it is kept
    // without a warning.
    if (!value || *value <= 0) return std::nullopt;
    // Indices are 32-bit: a larger number names nothing and moves nowhere.
    const bool in_range = *value <= std::int64_t{UINT32_MAX};
    // Without the range test the cast would wrap, and 4294967297 would pass for index 1. The 0
    // only fills the place: no lookup is made with it.
    const auto number = static_cast<std::uint32_t>(in_range ? *value : 0);
    if (!row->target) {
        // Pens are moved but not checked for existence, so this branch never warns.
        if (written_by_revision || !in_range) return std::nullopt;
        auto moved = moves.pens.find(number);
        if (moved == moves.pens.end()) return std::nullopt;
        return std::to_string(moved->second);
    }
    const AttributeKind target{*row->target};
    const IndexMoves* kind_moves = nullptr;
    // A number the revision wrote is already in the new numbering; moving it again could point it
    // at another attribute.
    if (auto it = moves.kinds.find(target); it != moves.kinds.end() && !written_by_revision) kind_moves = &it->second;
    std::optional<std::uint32_t> moved;
    if (kind_moves && in_range) {
        if (auto it = kind_moves->find(number); it != kind_moves->end()) moved = it->second;
    }
    // The check is against the revised indices, so it takes the number after its move: if 7 moves
    // to 12, 12 must exist. The warning still quotes 7, as the text has it, and does not stop the
    // replacement.
    const std::uint32_t named = moved.value_or(number);
    if (!in_range || !holds(indices, target, named)) {
        warnings.push_back(fmt::format("{} {} «{}» refere {} {} que não existe", attribute_kind_label(attribute.kind),
                                       attribute.index, attribute.name, attribute_kind_label(target), *value));
    }
    if (!moved) return std::nullopt;
    return std::to_string(*moved);
}

std::optional<std::string> export_detail::rewritten_references(std::string_view text, const ReferringAttribute& attribute,
                                                               const RevisedPaths& written, const ExportMoves& moves,
                                                               const RevisedIndices& indices,
                                                               std::vector<std::string>& warnings) {
    // Families without rows, such as Layers, skip the walk through the XML.
    if (!has_reference_rows(attribute.kind)) return std::nullopt;
    const std::vector<XmlReplacement> replacements = collect_xml_replacements(text, [&](const XmlFieldSite& site) {
        // The emptiness test comes first to spare a string per field when the revision wrote
        // nothing.
        const bool wrote = !written.empty() && written.count(std::string(site.path)) > 0;
        return reference_field_text(attribute, site.names, site.text, wrote, moves, indices, warnings);
    });
    if (replacements.empty()) return std::nullopt;
    return apply_xml_replacements(text, replacements);
}

ReferenceRewrite rewrite_references(std::string_view text, const ReferringAttribute& attribute,
                                    const RevisedPaths& written, const ExportMoves& moves,
                                    const RevisedIndices& indices) {
    ReferenceRewrite out;
    std::optional<std::string> rewritten = rewritten_references(text, attribute, written, moves, indices, out.warnings);
    // With nothing to replace, the caller still gets a full copy of the text, next to any
    // warnings.
    out.text = rewritten ? std::move(*rewritten) : std::string(text);
    return out;
}

}  // namespace delva
