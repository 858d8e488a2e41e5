/*
 * Turns an attribute's XML into typed, labelled fields for review, and typed edits back into XML.
 * Reading flattens the XML to a map of path to text, picks descriptors by attribute family, drops
 * those the element lacks and fills in the shown values. Writing builds the same descriptors from
 * the same XML, checks the edits against them, gathers accepted text in a FieldWrites map and
 * applies that map once at the end. The descriptor key links the two directions: it is the XML
 * path itself, except for colours, whose channels lie one level below it.
 */
#include "engine/attribute_fields.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "models/property.hpp"
#include "parsers/xml_reader.hpp"
#include "util/numbers.hpp"
#include "util/xml_text.hpp"

namespace delva {

namespace {

// Used both to split and to join, so text joined here can be split again by flag_pieces.
constexpr std::string_view kFlagSeparator = "|";

// The intersection priority: Archicad's own scale, shown as 0 to 999.
constexpr double kPriorityOffset = 4298.06;
constexpr double kPriorityStep = 1.61291;
// The upper bound for shown priorities: the display clamps to it and the checks refuse what
// exceeds it.
constexpr std::int64_t kPriorityMax = 999;

// --- The descriptor tables -----------------------------------------------------------------

struct FieldRow {
    const char* element;  // the element below the block's base, or a whole path
    const char* label;    // after "review.fields."
    FieldType type;
};

// Sets the key, label and type; group, hint, parameters and value keep their defaults until a
// caller fills them in.
FieldDescriptor descriptor(std::string key, std::string_view label, FieldType type) {
    FieldDescriptor d;
    d.key = std::move(key);
    d.label = fmt::format("review.fields.{}", label);
    d.field_type = std::move(type);
    return d;
}

std::string group_key(std::string_view name) { return fmt::format("review.fields.{}", name); }

// Rows whose key is the element name and "#0", or the row's own path when it holds a "/".
void add_fixed(std::vector<FieldDescriptor>& out, const std::vector<FieldRow>& rows) {
    for (const FieldRow& r : rows) {
        std::string_view element = r.element;
        // "ConnPriority" becomes "ConnPriority#0", while "ImageAttributes#0/Transparency#0" is
        // used as written, so a row with a "/" must carry its own "#n" on the last step too.
        std::string key = element.find('/') != std::string_view::npos ? std::string(element) : fmt::format("{}#0", element);
        out.push_back(descriptor(std::move(key), r.label, r.type));
    }
}

// One block of rows below `base`, under one heading.
void add_block(std::vector<FieldDescriptor>& out, std::string_view base, const std::vector<FieldRow>& rows,
               std::string_view group, std::optional<std::string> group_param) {
    for (const FieldRow& r : rows) {
        // Unlike add_fixed, this appends "#0" even to a row holding a "/". With base "Skin#2", the
        // row "FillThickness" gives "Skin#2/FillThickness#0".
        FieldDescriptor d = descriptor(fmt::format("{}/{}#0", base, r.element), r.label, r.type);
        d.group = group_key(group);
        d.group_param = group_param;
        out.push_back(std::move(d));
    }
}

// A missing path and an empty text both give an empty view, so code that must tell them apart uses
// find or count. The view points into the map and is valid while that entry stays unchanged.
std::string_view text_at(const FieldMap& fields, const std::string& path) {
    auto it = fields.find(path);
    return it == fields.end() ? std::string_view() : std::string_view(it->second);
}

// The row tables are function-local statics: built on the first call, initialised once even with
// several threads, and handed out by reference.
const std::vector<FieldRow>& layer_rows() {
    static const std::vector<FieldRow> rows = {
        {"ConnectionClassId", "connectionClassId", FieldType::integer()},
        {"Flags", "layerDefaults", FieldType::flags({"Layer_Hidden"}, true)},
    };
    return rows;
}

// Rows below one "LayerStatus#n"; layer_combination_fields repeats them for the layers of a
// combination.
const std::vector<FieldRow>& layer_status_rows() {
    static const std::vector<FieldRow> rows = {
        {"Hidden", "hidden", FieldType::boolean()},
        {"Locked", "locked", FieldType::boolean()},
        {"ForceToWire", "forceToWire", FieldType::boolean()},
        {"ConnectionClassId", "connectionClassIdShort", FieldType::integer()},
    };
    return rows;
}

// LineFlags is an enumeration, so exactly one of the two words is accepted, unlike the flag
// fields, which combine.
const std::vector<FieldRow>& line_type_rows() {
    static const std::vector<FieldRow> rows = {
        {"LineFlags", "lineScale", FieldType::enumeration({"FixScale", "ScaleWithPlan"})},
        {"DefineScale", "defineScale", FieldType::range(1, 100000)},
    };
    return rows;
}

const std::vector<FieldRow>& fill_rows() {
    static const std::vector<FieldRow> rows = {
        {"Flags", "fillUse", FieldType::flags({"ScaledFill", "SectionFill", "DrawingFill", "SurfaceFill"}, true)},
    };
    return rows;
}

// The colour row's key names the parent of the Red, Green and Blue elements and holds no text of
// its own; is_present, display_value and write_color handle that case.
const std::vector<FieldRow>& surface_rows() {
    static const std::vector<FieldRow> rows = {
        {"FillIndex", "surfaceFill", FieldType::ref(AttributeKind::Fills, false)},
        {"FillColor", "surfaceFillPen", FieldType::pen(false)},
        {"ImageAttributes#0/SurfaceColor#0", "surfaceColor", FieldType::color16()},
        {"ImageAttributes#0/Transparency#0", "transparency", FieldType::range(0, 100)},
    };
    return rows;
}

// The second CutFillOrientation option contains a "|" but is one choice: enumerations are compared
// as whole text and are not split as flags are.
const std::vector<FieldRow>& building_material_rows() {
    static const std::vector<FieldRow> rows = {
        {"ID", "id", FieldType::text()},
        {"Description", "description", FieldType::text()},
        {"ConnPriority", "connPriority", FieldType::priority()},
        {"ManuFacturer", "manufacturer", FieldType::text()},
        {"CutFill", "cutFill", FieldType::ref(AttributeKind::Fills, false)},
        {"CutFillPen", "cutFillPen", FieldType::pen(false)},
        {"CutFillBackgroundPen", "cutFillBackgroundPen", FieldType::pen(true)},
        {"CutFillOrientation", "cutFillOrientation",
         FieldType::enumeration({"BuildingMaterialProjectOrigin",
                                 "BuildingMaterialProjectOrigin|BuildingMaterialFitToSkin"})},
        {"CutMaterial", "cutMaterial", FieldType::ref(AttributeKind::Surfaces, false)},
        {"CollisionDetection", "collisionDetection", FieldType::boolean()},
        {"ShowUncutLines", "showUncutLines", FieldType::boolean()},
        {"Density", "density", FieldType::floating("kg/m³")},
        {"ThermalConductivity", "thermalConductivity", FieldType::floating("W/(m·K)")},
        {"HeatCapacity", "heatCapacity", FieldType::floating("J/(kg·K)")},
        {"EmbodiedEnergy", "embodiedEnergy", FieldType::floating("MJ/kg")},
        {"EmbodiedCarbon", "embodiedCarbon", FieldType::floating("kgCO₂/kg")},
    };
    return rows;
}

const std::vector<FieldRow>& composite_rows() {
    static const std::vector<FieldRow> rows = {
        {"Flags", "compositeUse",
         FieldType::flags({"CompositeWall", "CompositeSlab", "CompositeRoof", "CompositeShell"}, false)},
    };
    return rows;
}

// Rows below one "Skin#n". FillThickness is also what recompute_total_thickness adds up, by that
// same path.
const std::vector<FieldRow>& skin_rows() {
    static const std::vector<FieldRow> rows = {
        {"BuildingMaterialIndex", "buildingMaterial", FieldType::ref(AttributeKind::BuildingMaterials, false)},
        {"FillThickness", "thickness", FieldType::floating("m")},
        {"SkinType", "skinType", FieldType::enumeration({"SkinIsCore", "SkinIsFinish", "SkinIsOther"})},
        {"EndFacePen", "endFacePen", FieldType::pen(false)},
    };
    return rows;
}

const std::vector<FieldRow>& face_line_rows() {
    static const std::vector<FieldRow> rows = {
        {"LineType", "lineType", FieldType::ref(AttributeKind::LineTypes, false)},
        {"Pen", "pen", FieldType::pen(false)},
    };
    return rows;
}

// ProfileType is a number whose bits combine: a stored 5 is 1 + 4 and shows as
// "ProfileWall|ProfileBeam". Bitmask fields are refused by add_edit_write, so this one can be seen
// but not changed.
const std::vector<FieldRow>& profile_rows() {
    static const std::vector<FieldRow> rows = {
        {"ProfileType", "profileType",
         FieldType::bitmask({{1, "ProfileWall"}, {2, "ProfileColumn"}, {4, "ProfileBeam"}, {8, "ProfileRailing"},
                             {16, "ProfileOther"}})},
    };
    return rows;
}

// The element names as the attribute XML spells them: "OuerPen", "PenAtttributeIndex".
const std::vector<FieldRow>& edge_override_rows() {
    static const std::vector<FieldRow> rows = {
        {"OverrideSectionLines", "overrideSectionLines", FieldType::boolean()},
        {"InnerPen", "innerPen", FieldType::pen(false)},
        {"InnerLineType", "innerLineType", FieldType::ref(AttributeKind::LineTypes, false)},
        {"OuerPen", "outerPen", FieldType::pen(false)},
        {"OuterLineType", "outerLineType", FieldType::ref(AttributeKind::LineTypes, false)},
    };
    return rows;
}

// Rows below one hatch entry. The contour pen sits in the ExtendedPen numbered 1; add_block
// supplies the final "#0" of that path.
const std::vector<FieldRow>& zone_rows() {
    static const std::vector<FieldRow> rows = {
        {"BuildMatIdx", "buildingMaterial", FieldType::ref(AttributeKind::BuildingMaterials, false)},
        {"ContourVisible", "contourVisible", FieldType::boolean()},
        {"ExtendedPen#1/PenAtttributeIndex", "contourPenShort", FieldType::pen(false)},
        {"ContourLineType", "lineType", FieldType::ref(AttributeKind::LineTypes, false)},
    };
    return rows;
}

// attribute_field_descriptors sets a hint on the third row by its position, so adding or moving
// rows above StampDocumentName means changing that index as well.
const std::vector<FieldRow>& zone_category_rows() {
    static const std::vector<FieldRow> rows = {
        {"Code", "code", FieldType::text()},
        {"RGBColor", "color", FieldType::color16()},
        {"StampDocumentName", "stampName", FieldType::read_only()},
        {"StampFileName", "stampFile", FieldType::read_only()},
    };
    return rows;
}

// The elements whose names end in "Color" are treated as pen numbers here, not as RGB values like
// the Color16 fields.
const std::vector<FieldRow>& mep_system_rows() {
    static const std::vector<FieldRow> rows = {
        {"ContourColor", "contourPen", FieldType::pen(false)},
        {"CenterLineColor", "centerLinePen", FieldType::pen(false)},
        {"SchematicLineColor", "schematicLinePen", FieldType::pen(false)},
        {"FillColor", "fillPen", FieldType::pen(false)},
        {"FillBgColor", "fillBackgroundPen", FieldType::pen(true)},
        {"FillPattern", "fill", FieldType::ref(AttributeKind::Fills, false)},
        {"CenterLineType", "centerLineType", FieldType::ref(AttributeKind::LineTypes, false)},
        {"SchematicLineType", "schematicLineType", FieldType::ref(AttributeKind::LineTypes, false)},
        {"Material", "mepMaterial", FieldType::ref(AttributeKind::Surfaces, false)},
        {"InsulationMaterial", "insulationMaterial", FieldType::ref(AttributeKind::Surfaces, false)},
    };
    return rows;
}

const std::vector<FieldRow>& operation_profile_rows() {
    static const std::vector<FieldRow> rows = {
        {"OccupancyType", "occupancyType", FieldType::integer()},
        {"HotWaterLoad", "hotWaterLoad", FieldType::floating(std::nullopt)},
        {"HumanHeatGain", "humanHeatGain", FieldType::floating("W")},
        {"Humidity", "humidity", FieldType::floating(std::nullopt)},
    };
    return rows;
}

void layer_combination_fields(std::vector<FieldDescriptor>& out, const FieldMap& fields, const LayerNames& names) {
    // Walks LayerIndex#0, #1 and so on, and stops at the first number missing; entries after a gap
    // are not reached.
    for (std::size_t n = 0;; ++n) {
        auto it = fields.find(fmt::format("LayerIndex#{}", n));
        if (it == fields.end()) break;
        const std::string& t = it->second;
        // The heading falls back to the raw index text when it does not parse or the layer has no
        // known name. With a name, index 7 and "Walls" give "7 · Walls".
        std::string param = t;
        if (auto index = parse_u32(t)) {
            if (auto name = names.find(*index); name != names.end()) param = fmt::format("{} · {}", *index, name->second);
        }
        // Remembers where this layer's block begins, so that the read-only change below touches
        // these rows and not those of earlier layers.
        const std::size_t first = out.size();
        add_block(out, fmt::format("LayerStatus#{}", n), layer_status_rows(), "layerStatus", param);
        if (t == "1") {  // layer 1's status is fixed in every combination
            for (std::size_t i = first; i < out.size(); ++i) out[i].field_type = FieldType::read_only();
        }
    }
}

void building_material_fields(std::vector<FieldDescriptor>& out, const FieldMap& fields) {
    add_fixed(out, building_material_rows());
    for (std::size_t n = 0;; ++n) {
        const std::string set = fmt::format("BIMData#0/ClassificationItemSet#{}", n);
        std::string key = set + "/ClassificationItemUserID#0";
        // The item's user ID decides whether the set exists; system and edition may be missing and
        // then leave their part of the label empty.
        if (!fields.count(key)) break;
        const auto system = text_at(fields, set + "/ClassificationSystemUserID#0/Name#0");
        const auto edition = text_at(fields, set + "/ClassificationSystemUserID#0/EditionVersion#0");
        FieldDescriptor d = descriptor(std::move(key), "readOnlyLabel", FieldType::read_only());
        // Trimming removes the blank that the format leaves at either end when the system or the
        // edition is empty.
        d.label_param = std::string(xml::trim(fmt::format("{} {}", system, edition)));
        d.group = group_key("classification");
        out.push_back(std::move(d));
    }
    for (std::size_t m = 0;; ++m) {
        // The definition's name and the value are paired by number: the name of
        // PropertyDefinitionUserId#3 labels the text of Variant#3. Where the value is absent, the
        // descriptor is added here and dropped later by the presence filter.
        auto name = fields.find(fmt::format("BIMData#0/PropertyValueTableProxy#0/PropertyDefinitionUserId#{}/Name#0", m));
        if (name == fields.end()) break;
        FieldDescriptor d = descriptor(fmt::format("BIMData#0/PropertyValueTableProxy#0/Variant#{}/Value#0", m),
                                       "readOnlyLabel", FieldType::read_only());
        d.label_param = name->second;
        d.group = group_key("environmental");
        out.push_back(std::move(d));
    }
}

void composite_fields(std::vector<FieldDescriptor>& out, const FieldMap& fields) {
    add_fixed(out, composite_rows());
    // A skin counts as existing when it has a BuildingMaterialIndex. Paths count from 0 but
    // headings from 1, so Skin#0 is shown as skin 1.
    for (std::size_t n = 0; fields.count(fmt::format("Skin#{}/BuildingMaterialIndex#0", n)); ++n) {
        add_block(out, fmt::format("Skin#{}", n), skin_rows(), "skin", std::to_string(n + 1));
    }
    for (std::size_t n = 0; fields.count(fmt::format("SkinFaceLine#{}/Pen#0", n)); ++n) {
        add_block(out, fmt::format("SkinFaceLine#{}", n), face_line_rows(), "faceLine", std::to_string(n + 1));
    }
}

void profile_fields(std::vector<FieldDescriptor>& out, const FieldMap& fields) {
    add_fixed(out, profile_rows());
    add_block(out, "ProfileVectorImage#0/EdgeOverrideData#0", edge_override_rows(), "edgeOverride", std::nullopt);
    std::size_t i = 0;
    // One block per group of entries that share an id, with the key of the group's first entry. An
    // edit therefore names that entry alone, and hatch_entry_fields copies it to the others.
    for (const auto& zone : hatch_entry_groups(fields)) {
        add_block(out, zone.front(), zone_rows(), "profileZone", std::to_string(++i));
    }
}

bool is_present(const FieldDescriptor& d, const FieldMap& fields) {
    // A colour has no text under its own key, so its Red channel stands for the whole.
    if (d.field_type.variant == FieldType::Variant::Color16) return fields.count(d.key + "/Red#0") > 0;
    return fields.count(d.key) > 0;
}

// --- Values --------------------------------------------------------------------------------

std::int64_t shown_priority(std::int64_t stored) {
    // The inverse of stored_priority: a stored 5105 gives (5105 - 4298.06) / 1.61291 = 500.3,
    // shown as 500. Stored values outside the scale are clamped to 0 or 999 rather than refused.
    const double shown = std::round((static_cast<double>(stored) - kPriorityOffset) / kPriorityStep);
    return std::clamp<std::int64_t>(saturating_i64(shown), 0, kPriorityMax);
}

std::int64_t stored_priority(std::int64_t shown) {
    // 500 gives 806.455 + 4298.06 = 5104.515, stored as 5105. Because the step is larger than 1,
    // rounding to a whole stored number shifts the shown value by less than a half, so a priority
    // from 0 to 999 reads back unchanged.
    return saturating_i64(std::round(static_cast<double>(shown) * kPriorityStep + kPriorityOffset));
}

std::uint8_t channel_at(const FieldMap& fields, const std::string& key, std::string_view channel) {
    // A missing or unreadable channel counts as 0.
    auto v = parse_u32(text_at(fields, fmt::format("{}/{}#0", key, channel)));
    return channel_to_8_bits(v.value_or(0));
}

// Converts the stored text to what the review shows; add_edit_write holds the reverse conversions
// for the editable types. The two must change together, or an unchanged value would be written
// back as a different one.
std::string display_value(const FieldDescriptor& d, const FieldMap& fields) {
    auto it = fields.find(d.key);
    const bool missing = it == fields.end();
    const std::string_view t = missing ? std::string_view() : std::string_view(it->second);
    switch (d.field_type.variant) {
        case FieldType::Variant::Priority: {
            auto stored = missing ? std::nullopt : parse_i64(t);
            // Missing or unreadable text shows as 0.
            return std::to_string(stored ? shown_priority(*stored) : 0);
        }
        case FieldType::Variant::Percent: {
            auto fraction = missing ? std::nullopt : parse_finite_float(t);
            // Stored as a fraction, shown as a percentage: 0.25 becomes 25.
            return fraction ? format_number(*fraction * 100) : "0";
        }
        case FieldType::Variant::Bitmask: {
            const std::uint32_t bits = (missing ? std::nullopt : parse_u32(t)).value_or(0);
            std::string labels;
            // Labels follow the order of bit_options; bits without an option are left out of the
            // text.
            for (const auto& [bit, label] : d.field_type.bit_options) {
                if ((bits & bit) == 0) continue;
                if (!labels.empty()) labels += kFlagSeparator;
                labels += label;
            }
            return labels;
        }
        case FieldType::Variant::Color16:
            // The key's own lookup above does not matter here, since the channels are read from
            // their own paths below it.
            return fmt::format("#{:02x}{:02x}{:02x}", channel_at(fields, d.key, "Red"), channel_at(fields, d.key, "Green"),
                               channel_at(fields, d.key, "Blue"));
        // The remaining types are shown exactly as stored, and a missing entry as empty text.
        default: return std::string(t);
    }
}

// --- Checks --------------------------------------------------------------------------------

Result<std::string> check_integer(std::string_view t, std::int64_t& v) {
    // v is assigned on success alone, so a caller must look at the result before using it.
    auto parsed = parse_i64(t);
    if (!parsed) return fail(fmt::format("«{}» não é um número inteiro", t));
    v = *parsed;
    // The accepted text is rebuilt from the parsed number, so what gets written does not depend on
    // how it was typed.
    return std::to_string(v);
}

Result<std::string> check_range(std::string_view t, std::int64_t lo, std::int64_t hi) {
    std::int64_t v = 0;
    // Text that is not an integer returns here with that message; the bounds, both inclusive, are
    // tested on the parsed number.
    DELVA_TRY(std::string accepted, check_integer(t, v));
    if (v < lo || v > hi) return fail(fmt::format("{} fora de {}–{}", v, lo, hi));
    return accepted;
}

Result<std::string> check_float(std::string_view t) {
    std::string dotted(t);
    // A decimal comma is taken as a point, so "0,25" is read as 0.25. The error below still quotes
    // the text as it was typed.
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    auto v = parse_finite_float(dotted);
    if (!v) return fail(fmt::format("«{}» não é um número", t));
    return format_number(*v);
}

std::vector<std::string_view> flag_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t bar = text.find(kFlagSeparator);
        // When no separator is left, bar is npos and substr takes the whole rest. Blank pieces are
        // skipped, so "A| |B" gives A and B. The views point into the caller's text, which must
        // outlive them.
        std::string_view piece = xml::trim(text.substr(0, bar));
        if (!piece.empty()) pieces.push_back(piece);
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    return pieces;
}

Result<std::string> check_flags(std::string_view t, const FieldType& type) {
    const std::vector<std::string_view> pieces = flag_pieces(t);
    // Empty input is a valid choice of no flags for some fields and an error for those that need
    // at least one.
    if (pieces.empty()) {
        if (type.allow_empty) return std::string();
        return fail("escolha pelo menos uma opção");
    }
    // Unknown words are refused before anything is built, since the loop below walks the options
    // and would silently drop them.
    for (std::string_view piece : pieces) {
        if (std::find(type.options.begin(), type.options.end(), piece) == type.options.end()) {
            return fail(fmt::format("«{}» não é uma opção válida", piece));
        }
    }
    // Built from the option list, so the order typed and repetitions leave no trace.
    std::string accepted;
    // For composites, "CompositeRoof|CompositeWall|CompositeRoof" becomes
    // "CompositeWall|CompositeRoof".
    for (const std::string& option : type.options) {
        if (std::find(pieces.begin(), pieces.end(), option) == pieces.end()) continue;
        if (!accepted.empty()) accepted += kFlagSeparator;
        accepted += option;
    }
    return accepted;
}

// The accepted flags followed by the flags the element already holds that the review page
// does not offer, so that editing the offered ones keeps the others.
std::string keep_unknown_flags(std::string accepted, std::string_view current, const FieldType& type) {
    // Offered flags in the current text are skipped because the accepted text already decides
    // them: one that was deselected must not come back. With Layer_Hidden deselected, a current
    // "Layer_Hidden|X" leaves "X".
    for (std::string_view piece : flag_pieces(current)) {
        if (std::find(type.options.begin(), type.options.end(), piece) != type.options.end()) continue;
        if (!accepted.empty()) accepted += kFlagSeparator;
        accepted += piece;
    }
    return accepted;
}

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// Two hexadecimal digits, or a "+" and one.
std::optional<int> hex_pair(std::string_view pair) {
    // Reads two characters without a length check, so the caller must pass exactly two. "+f" is
    // 15, and "1f" is 1 * 16 + 15 = 31.
    if (pair[0] == '+') return hex_digit(pair[1]);
    auto hi = hex_digit(pair[0]);
    auto lo = hex_digit(pair[1]);
    if (!hi || !lo) return std::nullopt;
    return *hi * 16 + *lo;
}

Status write_color(const std::string& key, std::string_view typed, FieldWrites& writes) {
    std::string_view t = xml::trim(typed);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    std::optional<int> channels[3];
    // Any other length leaves the channels unset and ends in the error below; shorthand such as
    // "#fff" is not expanded.
    if (t.size() == 6) {
        for (int i = 0; i < 3; ++i) channels[i] = hex_pair(t.substr(static_cast<std::size_t>(2 * i), 2));
    }
    // All three channels are checked before the first write, so a bad colour adds nothing to the
    // writes.
    if (!channels[0] || !channels[1] || !channels[2]) return fail(fmt::format("Cor inválida: {}", typed));
    const char* names[] = {"Red", "Green", "Blue"};
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes 32896
    // and 255 becomes 65535.
    for (int i = 0; i < 3; ++i) writes[fmt::format("{}/{}#0", key, names[i])] = std::to_string(*channels[i] * 257);
    return {};
}

// Checks one edit against its descriptor and stores the text for the XML under its path. On
// failure it returns a message and leaves the writes as they were; a second edit of the same key
// replaces the first.
Status add_edit_write(const FieldDescriptor& d, const FieldMap& fields, const std::string& key, std::string_view value,
                      FieldWrites& writes) {
    auto refused = [&](const std::string& message) { return fail(fmt::format("{}: {}", key, message)); };
    const FieldType& type = d.field_type;
    switch (type.variant) {
        case FieldType::Variant::ReadOnly:
        case FieldType::Variant::Bitmask: return fail(fmt::format("Campo «{}» só se mostra", key));
        case FieldType::Variant::Priority: {
            auto accepted = check_field_value(FieldType::range(0, kPriorityMax), value);
            if (!accepted) return refused(accepted.error());
            // The parse cannot come back empty: the accepted text was made by to_string from a
            // number between 0 and 999.
            writes[key] = std::to_string(stored_priority(*parse_i64(*accepted)));
            return {};
        }
        case FieldType::Variant::Percent: {
            auto accepted = check_field_value(FieldType::floating(std::nullopt), value);
            if (!accepted) return refused(accepted.error());
            const double p = *parse_float(*accepted);
            // The bounds are tested on the percentage as typed, before the division; 25 is then
            // stored as 0.25.
            if (p < 0 || p > 100) {
                return fail(fmt::format("{}: {} fora de 0–100", key, value_to_text(PropertyValue::floating(p))));
            }
            writes[key] = format_number(p / 100);
            return {};
        }
        case FieldType::Variant::Color16: return write_color(key, value, writes);
        case FieldType::Variant::Flags: {
            auto accepted = check_field_value(type, value);
            if (!accepted) return refused(accepted.error());
            // The flags not offered come from the element as it was read, not from earlier writes,
            // so repeated edits of one key do not pile up.
            writes[key] = keep_unknown_flags(std::move(accepted).value(), text_at(fields, key), type);
            return {};
        }
        default: {
            auto accepted = check_field_value(type, value);
            if (!accepted) return refused(accepted.error());
            writes[key] = std::move(accepted).value();
            return {};
        }
    }
}

// A composite's total thickness is the sum of its skins' thicknesses, as written after the
// edits; Archicad does not recompute it on import.
void recompute_total_thickness(const FieldMap& fields, FieldWrites& writes) {
    // An element without a stored total does not gain one.
    if (!fields.count("TotalThickness#0")) return;
    double total = 0;
    for (std::size_t n = 0;; ++n) {
        const std::string path = fmt::format("Skin#{}/FillThickness#0", n);
        auto known = fields.find(path);
        // Skins are counted in the original element, because edits change texts but add no skins.
        // The first missing number ends the sum.
        if (known == fields.end()) break;
        auto written = writes.find(path);
        // An edited thickness takes precedence over the stored one: skins of 0.1 and 0.2 with the
        // second edited to 0.25 add up to 0.35. Text that is not a finite number adds 0.
        const std::string& text = written != writes.end() ? written->second : known->second;
        total += parse_finite_float(text).value_or(0);
    }
    writes["TotalThickness#0"] = format_number(total);
}

}  // namespace

// --- Public functions ----------------------------------------------------------------------

std::vector<FieldDescriptor> attribute_field_descriptors(const AttributeKind& kind, const FieldMap& fields,
                                                         const LayerNames& layer_names) {
    std::vector<FieldDescriptor> out;
    // Families differ in whether their rows are fixed or depend on the element's own content,
    // which is why the fields are passed in along with the kind.
    switch (kind.family) {
        case AttributeFamily::PenTables:
        case AttributeFamily::Other: return out;
        case AttributeFamily::Layers:
            add_fixed(out, layer_rows());
            if (is_archicad_layer(fields)) {
                // Archicad's own layer keeps its rows visible but locked, and field_edits_to_paths
                // refuses edits to it through the same read-only type.
                for (FieldDescriptor& d : out) d.field_type = FieldType::read_only();
                out.front().hint = "review.fields.archicadLayerHint";
            }
            break;
        case AttributeFamily::LayerCombinations: layer_combination_fields(out, fields, layer_names); break;
        case AttributeFamily::LineTypes: add_fixed(out, line_type_rows()); break;
        case AttributeFamily::Fills:
            add_fixed(out, fill_rows());
            // The percentage is offered for solid fills alone; other fill types do not get the row
            // even if the element exists.
            if (text_at(fields, "FillType#0") == "SolidFill") {
                out.push_back(descriptor("Percent#0", "fillPercent", FieldType::percent()));
            }
            break;
        case AttributeFamily::Surfaces: add_fixed(out, surface_rows()); break;
        case AttributeFamily::BuildingMaterials: building_material_fields(out, fields); break;
        case AttributeFamily::Composites: composite_fields(out, fields); break;
        case AttributeFamily::Profiles: profile_fields(out, fields); break;
        case AttributeFamily::ZoneCategories:
            add_fixed(out, zone_category_rows());
            // Set by position, so it has to happen before the filter at the end, which may remove
            // rows and shift the rest.
            out[2].hint = "review.fields.stampHint";
            break;
        case AttributeFamily::MepSystems: add_fixed(out, mep_system_rows()); break;
        case AttributeFamily::OperationProfiles: add_fixed(out, operation_profile_rows()); break;
    }
    // The tables list what a family can hold, and this keeps what the element does hold. Edits are
    // matched against the filtered list, so a field absent from the XML cannot be added by editing
    // it.
    std::erase_if(out, [&](const FieldDescriptor& d) { return !is_present(d, fields); });
    return out;
}

// Recognises the path of a hatch entry's UniqueId and splits it:
// "P/hatchObjectsEntry#12/UniqueId#0" gives prefix "P" and entry 12, with the element's text as
// the id. Other paths give nullopt.
std::optional<HatchEntryKey> parse_hatch_entry_key(std::string_view path, std::string_view value) {
    constexpr std::string_view kEnding = "/UniqueId#0";
    constexpr std::string_view kEntry = "/hatchObjectsEntry#";
    if (path.size() <= 10 || !path.ends_with(kEnding)) return std::nullopt;
    const std::string_view before = path.substr(0, path.size() - kEnding.size());
    // Searching from the end takes the innermost entry when entries are nested.
    const std::size_t at = before.rfind(kEntry);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view number = before.substr(at + kEntry.size());
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    std::uint64_t entry = 0;
    for (char c : number) {
        // A further path step between the entry and its UniqueId would show up here as a non-digit
        // and is turned away, so an id deeper inside the entry is not mistaken for the entry's
        // own.
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently
        // into a wrong entry number.
        if (entry > (UINT64_MAX - digit) / 10) return std::nullopt;
        entry = entry * 10 + digit;
    }
    return HatchEntryKey{std::string(before.substr(0, at)), entry, std::string(value)};
}

// Groups the hatch entries that carry the same id and returns the entries' base paths, with at
// least one path in each group. Entries 0, 1 and 2 with ids a, b and a give the groups {0, 2} and
// {1}.
std::vector<std::vector<std::string>> hatch_entry_groups(const FieldMap& fields) {
    std::vector<HatchEntryKey> keys;
    for (const auto& [path, value] : fields) {
        if (auto key = parse_hatch_entry_key(path, value)) keys.push_back(std::move(*key));
    }
    // Entries are compared as numbers, so 2 comes before 10. The order decides which entry is a
    // group's first, and both profile_fields and hatch_entry_fields depend on that being the same
    // one.
    std::sort(keys.begin(), keys.end(), [](const HatchEntryKey& a, const HatchEntryKey& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (a.entry != b.entry) return a.entry < b.entry;
        return a.id < b.id;
    });
    std::vector<std::vector<std::string>> groups;
    // The map's keys are views into the ids held by keys, so that vector must not be changed from
    // here on.
    std::unordered_map<std::string_view, std::size_t> group_of;  // id -> group
    for (const HatchEntryKey& k : keys) {
        // emplace leaves an existing id alone and returns its group; for a new id the current size
        // is the index of the group opened on the next line. The prefix plays no part, so equal
        // ids under different prefixes share a group.
        auto [it, opened] = group_of.emplace(k.id, groups.size());
        if (opened) groups.emplace_back();
        groups[it->second].push_back(fmt::format("{}/hatchObjectsEntry#{}", k.prefix, k.entry));
    }
    return groups;
}

// Shown and written decimals both pass through here, so changing the digit count alters the
// exported XML as well as the display.
std::string format_number(double value) { return format_fixed_trimmed(value, 6); }

std::vector<FieldDescriptor> read_attribute_fields(const AttributeKind& kind, std::string_view raw,
                                                   const LayerNames& layer_names, std::span<const std::string> emptied) {
    FieldMap fields = flatten_xml_fields(raw);
    // Adds the given keys with empty text so that the presence filter keeps their rows; emplace
    // does not overwrite a key the XML already has.
    for (const std::string& key : emptied) fields.emplace(key, std::string());
    std::vector<FieldDescriptor> out = attribute_field_descriptors(kind, fields, layer_names);
    // Values are filled in after the filter, so the work is done for the remaining fields alone.
    for (FieldDescriptor& d : out) d.value = display_value(d, fields);
    return out;
}

// Returns the text in the form to be stored for plain types, or a message saying why it is
// refused. Priorities and percentages are checked in their shown scale; add_edit_write converts
// them afterwards.
Result<std::string> check_field_value(const FieldType& type, std::string_view value) {
    const std::string_view t = xml::trim(value);
    switch (type.variant) {
        case FieldType::Variant::Int: {
            std::int64_t v = 0;
            return check_integer(t, v);
        }
        case FieldType::Variant::Range: return check_range(t, type.min, type.max);
        case FieldType::Variant::Priority: return check_range(t, 0, kPriorityMax);
        case FieldType::Variant::Float:
        case FieldType::Variant::Percent: return check_float(t);
        case FieldType::Variant::Bool:
            if (t == "true" || t == "false") return std::string(t);
            return fail(fmt::format("«{}» não é verdadeiro/falso", t));
        case FieldType::Variant::Pen: {
            auto v = parse_i64(t);
            if (!v) return fail(fmt::format("«{}» não é uma caneta", t));
            // -1 stands for no pen and passes only where the field allows none; 0 is refused
            // either way.
            if ((*v >= 1 && *v <= 255) || (*v == -1 && type.allow_none)) return std::to_string(*v);
            return fail(fmt::format("caneta {} fora de 1–255", *v));
        }
        case FieldType::Variant::Ref: {
            // Zero and negative numbers count as no reference and pass only with allow_none, down
            // to INT32_MIN.
            auto v = parse_i64(t);
            if (!v) return fail(fmt::format("«{}» não é um índice", t));
            // Indices are 32-bit: a larger number would name nothing Archicad can hold.
            if ((*v > 0 && *v <= std::int64_t{UINT32_MAX}) || (type.allow_none && *v <= 0 && *v >= INT32_MIN)) {
                return std::to_string(*v);
            }
            return fail(fmt::format("índice {} inválido", *v));
        }
        case FieldType::Variant::Enum:
            if (std::find(type.options.begin(), type.options.end(), t) != type.options.end()) return std::string(t);
            return fail(fmt::format("«{}» não é uma opção válida", t));
        case FieldType::Variant::Flags: return check_flags(t, type);
        // Text as typed, blanks included. Shown-only fields and colours are refused or
        // converted by field_edits_to_paths before any check.
        case FieldType::Variant::Text:
        case FieldType::Variant::ReadOnly:
        case FieldType::Variant::Bitmask:
        case FieldType::Variant::Color16: return std::string(value);
    }
    return std::string(value);
}

Result<std::string> field_edits_to_paths(const AttributeKind& kind, std::string_view raw,
                                         const std::vector<FieldEditText>& edits) {
    // Without edits the XML is returned byte for byte, with no parsing and no recomputed values.
    if (edits.empty()) return std::string(raw);
    const FieldMap fields = flatten_xml_fields(raw);
    // Layer names affect headings alone, so an empty list is enough for matching keys and types.
    const std::vector<FieldDescriptor> descriptors = attribute_field_descriptors(kind, fields, {});
    FieldWrites writes;
    for (const FieldEditText& edit : edits) {
        const std::string& key = edit.first;
        const std::string& value = edit.second;
        auto d = std::find_if(descriptors.begin(), descriptors.end(), [&](const FieldDescriptor& f) { return f.key == key; });
        if (d == descriptors.end()) {
            return fail(fmt::format("Campo «{}» não é editável em {}", key, attribute_kind_label(kind)));
        }
        // Shown-only fields skip this check so that add_edit_write answers with its own message
        // that the field is only displayed.
        if (d->field_type.variant != FieldType::Variant::ReadOnly && d->field_type.variant != FieldType::Variant::Bitmask) {
            // Whatever reaches the XML must be XML, or the exported file could not be read again.
            DELVA_TRY_VOID(check_xml_field_text(key, value));
        }
        // The first refused edit ends the call. Nothing has been applied by then, as the writes
        // reach the XML in a single step at the end.
        DELVA_TRY_VOID(add_edit_write(*d, fields, key, value, writes));
    }
    // Runs after the loop because it needs the final thickness of the skins, whatever order the
    // edits came in.
    if (kind == AttributeKind::Composites) recompute_total_thickness(fields, writes);
    if (kind == AttributeKind::Profiles) hatch_entry_fields(fields, writes);
    return write_xml_fields(raw, writes);
}

// Copies the writes made to a group's first entry onto the other entries of that group, so entries
// sharing an id keep the same values.
void hatch_entry_fields(const FieldMap& fields, FieldWrites& writes) {
    const auto zones = hatch_entry_groups(fields);
    // Gathered aside and added after the loop, because inserting into writes while iterating over
    // it could disturb the iteration or visit the copies themselves.
    std::vector<std::pair<std::string, std::string>> twins;
    for (const auto& [path, value] : writes) {
        for (const auto& zone : zones) {
            const std::string& first = zone.front();
            // The "/" test keeps a write to "hatchObjectsEntry#10/..." from matching the base path
            // "hatchObjectsEntry#1".
            if (path.size() <= first.size() || !path.starts_with(first) || path[first.size()] != '/') continue;
            const std::string_view rest = std::string_view(path).substr(first.size());
            // Starts at 1 because entry 0 is the one that was written. The rest of the path is
            // kept, so "/ContourVisible#0" lands under the same name in the twins.
            for (std::size_t i = 1; i < zone.size(); ++i) twins.emplace_back(zone[i] + std::string(rest), value);
        }
    }
    for (auto& [path, value] : twins) writes[std::move(path)] = std::move(value);
}

// Lists the attributes this one points to, with the field holding each index. For profiles the
// zone keys name the first entry of a group; its other entries are not listed separately.
std::vector<AttributeReference> attribute_references(const AttributeKind& kind, std::string_view raw) {
    std::vector<AttributeReference> out;
    for (const FieldDescriptor& d : read_attribute_fields(kind, raw, {})) {
        if (d.field_type.variant != FieldType::Variant::Ref) continue;
        // Reference fields are shown as stored, so the display value can be parsed back as the
        // index.
        auto v = parse_i64(d.value);
        // Above the index range a value names no attribute that can exist; it refers to nothing.
        if (!v || *v <= 0 || *v > static_cast<std::int64_t>(UINT32_MAX)) continue;
        out.push_back({d.key, d.field_type.kind, static_cast<std::uint32_t>(*v)});
    }
    return out;
}

// Maps the old index to the new one for the attributes of one kind. With attributes 4 and 5 and an
// edit from 5 to 9, the result is 4 to 4 and 5 to 9.
IndexMap index_map_for_kind(const std::vector<AttributeEdit>& edits, const std::vector<XmlAttribute>& attributes,
                            const AttributeKind& kind) {
    std::unordered_map<std::uint32_t, std::uint32_t> renumbered;
    for (const AttributeEdit& e : edits) {
        // If two edits name the same original index, the later one wins.
        if (e.kind == kind) renumbered[e.original] = e.index;
    }
    IndexMap map;
    for (const XmlAttribute& a : attributes) {
        if (a.kind != kind) continue;
        auto it = renumbered.find(a.index);
        // Unchanged attributes map to themselves, so an index missing from the result means that
        // no attribute in the list has it, not that it stayed the same.
        map[a.index] = it != renumbered.end() ? it->second : a.index;
    }
    return map;
}

}  // namespace delva
