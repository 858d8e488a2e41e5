#pragma once

// The family of an attribute of an Archicad attribute file. Twelve families are known by
// name; an element name outside them is kept as `Other` with that name, so that a file with
// attributes this program does not know still reads, shows and exports them.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/json_record.hpp"

namespace delva {

struct AttributeKind {
    // Declaration order is the JSON variant order (used in "unknown variant" messages).
    enum class Family : std::uint8_t {
        PenTables,
        Layers,
        LayerCombinations,
        LineTypes,
        Fills,
        Surfaces,
        BuildingMaterials,
        Composites,
        Profiles,
        ZoneCategories,
        MepSystems,
        OperationProfiles,
        Other,
    };

    Family family = Family::PenTables;
    // The element name of an `Other` kind; empty for the named families.
    std::string other_name;

    constexpr AttributeKind() = default;
    constexpr AttributeKind(Family f) : family(f) {}  // NOLINT: a family is a kind
    static AttributeKind other(std::string element_name);

    bool is_other() const { return family == Family::Other; }

    static const AttributeKind PenTables;
    static const AttributeKind Layers;
    static const AttributeKind LayerCombinations;
    static const AttributeKind LineTypes;
    static const AttributeKind Fills;
    static const AttributeKind Surfaces;
    static const AttributeKind BuildingMaterials;
    static const AttributeKind Composites;
    static const AttributeKind Profiles;
    static const AttributeKind ZoneCategories;
    static const AttributeKind MepSystems;
    static const AttributeKind OperationProfiles;

    // Same family and, for `Other`, the same element name byte for byte; the text of a named
    // family never takes part.
    friend bool operator==(const AttributeKind& a, const AttributeKind& b);
    friend std::strong_ordering operator<=>(const AttributeKind& a, const AttributeKind& b);
};

using AttributeFamily = AttributeKind::Family;

// Constant-initialised, so tables in other files may use them during static initialisation.
// clang 14 with libstdc++ 12 cannot constant-initialise a std::string member, so there (the
// fuzzing build only) they are initialised dynamically.
#if defined(__clang__) && __clang_major__ < 15
#define DELVA_KIND_CONSTINIT
#else
#define DELVA_KIND_CONSTINIT constinit
#endif

inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::PenTables{Family::PenTables};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::Layers{Family::Layers};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::LayerCombinations{Family::LayerCombinations};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::LineTypes{Family::LineTypes};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::Fills{Family::Fills};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::Surfaces{Family::Surfaces};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::BuildingMaterials{Family::BuildingMaterials};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::Composites{Family::Composites};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::Profiles{Family::Profiles};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::ZoneCategories{Family::ZoneCategories};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::MepSystems{Family::MepSystems};
inline DELVA_KIND_CONSTINIT const AttributeKind AttributeKind::OperationProfiles{Family::OperationProfiles};

// The twelve named families in declaration order.
inline constexpr std::array<AttributeFamily, 12> kNamedAttributeFamilies{
    AttributeFamily::PenTables,      AttributeFamily::Layers,
    AttributeFamily::LayerCombinations, AttributeFamily::LineTypes,
    AttributeFamily::Fills,          AttributeFamily::Surfaces,
    AttributeFamily::BuildingMaterials, AttributeFamily::Composites,
    AttributeFamily::Profiles,       AttributeFamily::ZoneCategories,
    AttributeFamily::MepSystems,     AttributeFamily::OperationProfiles};

// The JSON variant name: "PenTables" … "OperationProfiles", "Other".
std::string_view attribute_family_name(AttributeFamily family);

// The display label: "Pen Tables", "Layers", "Layer Combinations", … "Operation Profiles";
// for `Other` the element name itself. It is the `type` of attribute rows, the family a type
// mapping names and the family's name in messages.
std::string attribute_kind_label(const AttributeKind& kind);

// The inverse of attribute_kind_label: a label of the twelve families gives that family, any
// other non-empty text an `Other` kind carrying it. "Pens" (the pens of a pen set, which are
// no attribute family) and the empty text (a type mapped to nothing) give none.
std::optional<AttributeKind> attribute_kind_from_label(std::string_view label);

// The kind of an attribute element of an attribute file ("PenTable", "Layer", "Material",
// "CompositeWall", "RoomCategory", "MEPSystem", …), compared exactly; any other name gives
// `Other` carrying it.
AttributeKind attribute_kind_from_element(std::string_view element_name);

// The element name of a kind in an attribute file; for `Other` its carried name.
std::string attribute_kind_element_name(const AttributeKind& kind);

// Writes the member "kind" with its value (the indented project entries).
void write_kind_field_pretty(json::Writer& w, const AttributeKind& kind);

}  // namespace delva

template <>
struct std::hash<delva::AttributeKind> {
    std::size_t operator()(const delva::AttributeKind& k) const noexcept;
};

namespace delva {

// A key of the (kind, index) pairs that must be unique in an attribute file. The kind is
// pointed to: the key lives no longer than the rows it was taken from.
struct KindIndex {
    const AttributeKind* kind;
    std::uint32_t index;
    bool operator==(const KindIndex& o) const { return index == o.index && *kind == *o.kind; }
};
struct KindIndexHash {
    std::size_t operator()(const KindIndex& k) const noexcept {
        return std::hash<AttributeKind>()(*k.kind) ^ (static_cast<std::size_t>(k.index) * 0x9E3779B97F4A7C15ULL);
    }
};

}  // namespace delva

// A named family is its variant name as a JSON string ("Layers"); `Other` is the one-member
// object {"Other": "ElementName"}. Reading also takes a named family as {"Layers": null}.
template <>
struct delva::json::Codec<delva::AttributeKind> {
    static Result<delva::AttributeKind, Error> read(const Value& v);
    static void write(Writer& w, const delva::AttributeKind& kind);
    static std::string expecting() { return "enum AttributeKind"; }
};
