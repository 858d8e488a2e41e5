/*
 * Translates attribute kinds between their JSON names, the labels shown in lists and the element
 * names of the attribute file, and defines their equality, order, hash and JSON form. One table of
 * twelve families serves the translations in both directions. A kind outside it is Other and
 * carries its own name, which the conversions hand through unchanged, so unknown elements survive
 * a round trip.
 */
#include "models/attribute_kind.hpp"

#include <utility>

namespace delva {

namespace {

// The three names can differ: Surfaces is "Surfaces" in JSON and as a label, but "Material" as an
// element.
struct FamilyNames {
    AttributeFamily family;
    std::string_view variant;
    std::string_view label;
    std::string_view element;
};

// The rows must stay in the order of the enumerators, because names_of uses the family's number as
// the row index. A row out of place would give its neighbour's names.
constexpr std::array<FamilyNames, 12> kFamilyNames{{
    {AttributeFamily::PenTables, "PenTables", "Pen Tables", "PenTable"},
    {AttributeFamily::Layers, "Layers", "Layers", "Layer"},
    {AttributeFamily::LayerCombinations, "LayerCombinations", "Layer Combinations", "LayerCombination"},
    {AttributeFamily::LineTypes, "LineTypes", "Line Types", "LineType"},
    {AttributeFamily::Fills, "Fills", "Fills", "Fill"},
    {AttributeFamily::Surfaces, "Surfaces", "Surfaces", "Material"},
    {AttributeFamily::BuildingMaterials, "BuildingMaterials", "Building Materials", "BuildingMaterial"},
    {AttributeFamily::Composites, "Composites", "Composites", "CompositeWall"},
    {AttributeFamily::Profiles, "Profiles", "Profiles", "Profile"},
    {AttributeFamily::ZoneCategories, "ZoneCategories", "Zone Categories", "RoomCategory"},
    {AttributeFamily::MepSystems, "MepSystems", "MEP Systems", "MEPSystem"},
    {AttributeFamily::OperationProfiles, "OperationProfiles", "Operation Profiles", "OperationProfile"},
}};

// Null means that the family has no row, as for Other; callers then fall back on the kind's own
// name.
const FamilyNames* names_of(AttributeFamily family) {
    auto i = static_cast<std::size_t>(family);
    return i < kFamilyNames.size() ? &kFamilyNames[i] : nullptr;
}

constexpr std::string_view kOtherVariant = "Other";

// The variant names in declaration order, for "unknown variant" messages.
constexpr std::array<std::string_view, 13> kVariantNames = [] {
    std::array<std::string_view, 13> names{};
    for (std::size_t i = 0; i < kFamilyNames.size(); ++i) names[i] = kFamilyNames[i].variant;
    // The twelve table names fill 0 to 11, so this index and the array's size must grow with the
    // table.
    names[12] = kOtherVariant;
    return names;
}();

}  // namespace

AttributeKind AttributeKind::other(std::string element_name) {
    AttributeKind k(Family::Other);
    k.other_name = std::move(element_name);
    return k;
}

// other_name counts only for Other; a leftover name on a known family is ignored. The order and
// the hash below follow the same rule.
bool operator==(const AttributeKind& a, const AttributeKind& b) {
    if (a.family != b.family) return false;
    return a.family != AttributeFamily::Other || a.other_name == b.other_name;
}

std::strong_ordering operator<=>(const AttributeKind& a, const AttributeKind& b) {
    if (auto c = a.family <=> b.family; c != 0) return c;
    if (a.family != AttributeFamily::Other) return std::strong_ordering::equal;
    // compare gives a plain int, and comparing that with 0 turns it into an ordering: "Alpha"
    // sorts before "Beta".
    return a.other_name.compare(b.other_name) <=> 0;
}

std::string_view attribute_family_name(AttributeFamily family) {
    if (const auto* n = names_of(family)) return n->variant;
    return kOtherVariant;
}

std::string attribute_kind_label(const AttributeKind& kind) {
    if (const auto* n = names_of(kind.family)) return std::string(n->label);
    return kind.other_name;
}

// Gives no kind for an empty label or for the pen rows, which belong to no family. The match is
// exact, so "layers" becomes Other with that name and not Layers.
std::optional<AttributeKind> attribute_kind_from_label(std::string_view label) {
    if (label.empty() || label == "Pens") return std::nullopt;
    for (const auto& n : kFamilyNames) {
        if (n.label == label) return AttributeKind(n.family);
    }
    return AttributeKind::other(std::string(label));
}

// Always gives a kind. "Material" becomes Surfaces, whereas "Surfaces", which is a label and no
// element, becomes Other.
AttributeKind attribute_kind_from_element(std::string_view element_name) {
    for (const auto& n : kFamilyNames) {
        if (n.element == element_name) return AttributeKind(n.family);
    }
    return AttributeKind::other(std::string(element_name));
}

std::string attribute_kind_element_name(const AttributeKind& kind) {
    if (const auto* n = names_of(kind.family)) return std::string(n->element);
    return kind.other_name;
}

// Writes a key and its value only, so the caller must have an object open.
void write_kind_field_pretty(json::Writer& w, const AttributeKind& kind) {
    w.key("kind");
    json::Codec<AttributeKind>::write(w, kind);
}

}  // namespace delva

std::size_t std::hash<delva::AttributeKind>::operator()(const delva::AttributeKind& k) const noexcept {
    std::size_t h = static_cast<std::size_t>(k.family);
    // The name is mixed in for Other alone, since kinds that compare equal must also hash equal.
    if (k.is_other()) h ^= std::hash<std::string>{}(k.other_name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

namespace delva::json {

// Accepts a known family as "Layers" or as {"Layers":null}, though write produces only the first;
// Other needs the object form with a string.
Result<AttributeKind, Error> Codec<AttributeKind>::read(const Value& v) {
    if (v.is_string()) {
        const std::string& name = v.as_string();
        for (const auto& n : kFamilyNames) {
            if (n.variant == name) return AttributeKind(n.family);
        }
        // `Other` needs its element name, so the bare string cannot stand for it.
        if (name == kOtherVariant) return fail(Error{"invalid type: unit variant, expected newtype variant", {}});
        return fail(unknown_variant(name, kVariantNames.data(), kVariantNames.size()));
    }
    if (v.is_object()) {
        const auto& members = v.as_object();
        // An empty object is refused here too, which front() below depends on.
        if (members.size() != 1) {
            return fail(Error{"invalid type: map, expected map with a single key", {}});
        }
        const auto& name = members.front().key;
        const auto& payload = members.front().value;
        if (name == kOtherVariant) {
            if (!payload.is_string()) {
                return fail(invalid_type(payload, "a string"));
            }
            return AttributeKind::other(payload.as_string());
        }
        for (const auto& n : kFamilyNames) {
            if (n.variant != name) continue;
            if (!payload.is_null()) {
                return fail(invalid_type(payload, "unit variant"));
            }
            return AttributeKind(n.family);
        }
        return fail(unknown_variant(name, kVariantNames.data(), kVariantNames.size()));
    }
    return fail(invalid_type(v, "enum AttributeKind"));
}

void Codec<AttributeKind>::write(Writer& w, const AttributeKind& kind) {
    if (!kind.is_other()) {
        w.string(attribute_family_name(kind.family));
        return;
    }
    w.begin_object();
    w.key(kOtherVariant);
    w.string(kind.other_name);
    w.end_object();
}

}  // namespace delva::json
