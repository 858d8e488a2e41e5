/*
 * Turns a seed and a target size into two related attribute XML files. plan_attributes picks
 * counts for each kind, plans both sides, renders the original to measure it and plans again if
 * the size is off; the caller then renders either side with render_attribute_file. Both renderings
 * share one AttributePlan: its seeds give an attribute the same children on both sides, and its
 * new_index table translates references between attributes. A kind's original list must be
 * complete before its revised list is derived, and both must exist for every kind before the new
 * side is rendered, since references cross kinds.
 */
#pragma once

// The synthetic attribute files: a plan (which attributes each side has, by index and name),
// then the text of each side in the layout of Archicad's Attribute Manager exports: tabs, one
// element per line, localized group labels, the empty groups of kinds the office does not use.
//
// The new file is the original renumbered and renamed the way office templates differ from a
// library's attributes: most attributes keep index and name, some keep the index under another
// name, some move to another index under the same name (now and then in another letter case),
// some move and are renamed, some are gone, and a few exist only in the new file. Every index
// an attribute refers to (a skin's building material, a surface's fill) names an attribute of
// its own side, translated through the renumbering.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "random.hpp"
#include "text.hpp"

namespace delva::bench {

// The values index kKinds, the counts and the lists of SidePlan, and they also go into the random
// streams, so a change of order must be made in kKinds too and changes the generated data.
// PenTable has to stay 0, because attribute_counts sizes entry 0 by its own rule and shares out
// the rest from 1.
enum class Kind : int {
    PenTable,
    Layer,
    LayerCombination,
    LineType,
    Fill,
    Surface,
    BuildingMaterial,
    Composite,
    Profile,
    ZoneCategory,
    MepSystem,
    OperationProfile,
};
// Has to equal the number of enumerators above: plan_with_counts casts each number from 0 to
// kKindCount - 1 to a Kind.
inline constexpr int kKindCount = 12;

struct KindTraits {
    // The tag written for the kind, which may differ from the enumerator: a Surface is written as
    // Material and a Composite as CompositeWall.
    std::string_view element;
    double share;            // relative share of the bytes left after the pen tables
    double estimated_bytes;  // first guess of one attribute's size; measured on a first pass
    int minimum;             // every kind is present even in the smallest library
};

// Rows stand in the order of Kind. The shares add up to 0.98, which does no harm because
// attribute_counts divides by their sum. Pen tables have share 0 since their number follows from
// the file size alone.
inline constexpr KindTraits kKinds[kKindCount] = {
    {"PenTable", 0.0, 118000, 1},
    {"Layer", 0.10, 700, 4},
    {"LayerCombination", 0.06, 6000, 3},
    {"LineType", 0.06, 1300, 3},
    {"Fill", 0.12, 1800, 4},
    {"Material", 0.14, 2500, 4},
    {"BuildingMaterial", 0.16, 3000, 4},
    {"CompositeWall", 0.10, 2000, 3},
    {"Profile", 0.12, 5000, 3},
    {"RoomCategory", 0.04, 1300, 3},
    {"MEPSystem", 0.04, 1200, 3},
    {"OperationProfile", 0.04, 2500, 3},
};

inline const KindTraits& traits(Kind k) { return kKinds[static_cast<int>(k)]; }

// The sixteen groups of an export, in the order Archicad writes them. kind < 0: a kind the
// program does not model, exported as an empty group.
struct GroupInfo {
    // Written as RefID on both sides, while the label next to it changes with the language. It is
    // what the two files have in common for a group.
    std::string_view ref_id;
    std::string_view label_original;  // German installation, like the real exports
    std::string_view label_new;       // Portuguese installation
    int kind;
};

// Twelve rows carry a kind and four are empty groups. render_attribute_file writes the count 16 as
// a constant, so a row added or removed here needs that number changed as well.
inline constexpr GroupInfo kGroups[] = {
    {"1128879154", "Städte", "Cidades", -1},
    {"1129791794", "Mehrschichtige Bauteile", "Compostos", static_cast<int>(Kind::Composite)},
    {"1398033970", "Bemaßungsstandards", "Normas de cotagem", -1},
    {"1179208755", "Schraffurtypen", "Tipos de trama", static_cast<int>(Kind::Fill)},
    {"1279351090", "Ebenen", "Vegetais", static_cast<int>(Kind::Layer)},
    {"1279479602", "Ebenen-Kombinationen", "Combinações de vegetais", static_cast<int>(Kind::LayerCombination)},
    {"1279872562", "Linientypen", "Tipos de linha", static_cast<int>(Kind::LineType)},
    {"1296127026", "Oberflächen", "Superfícies", static_cast<int>(Kind::Surface)},
    {"1347699276", "Stifte", "Canetas", static_cast<int>(Kind::PenTable)},
    {"1380795186", "Raumkategorien", "Categorias de zona", static_cast<int>(Kind::ZoneCategory)},
    {"1297306713", "Projektmarker-Stile", "Estilos de marcadores", -1},
    {"1347571526", "Profile", "Perfis", static_cast<int>(Kind::Profile)},
    {"1296388179", "HKLSE/MEP-Systeme", "Sistemas MEP", static_cast<int>(Kind::MepSystem)},
    {"1162104656", "Nutzungsprofile", "Perfis de operação", static_cast<int>(Kind::OperationProfile)},
    {"1196381778", "Umbau-Überschreibungsstile", "Estilos de renovação", -1},
    {"1112359252", "Baustoffe", "Materiais de construção", static_cast<int>(Kind::BuildingMaterial)},
};

// What became of an original attribute in the new file.
enum class Fate : std::uint8_t { Kept, Renamed, Moved, MovedRenamed, Dropped, OnlyNew };

// One attribute on one side. Within a kind and side no index repeats; the same number in another
// kind is a different attribute.
struct PlannedAttribute {
    std::uint32_t index = 0;
    std::string name;
    // In the original list this equals the attribute's own position, which is also its position in
    // new_index.
    std::int32_t origin = -1;    // ordinal of the original attribute it comes from; -1: new only
    // Rendering seeds the attribute's streams with this, not with its index or name, so a moved or
    // renamed attribute keeps its children.
    std::uint64_t content = 0;   // seed of its children (shared with the original it comes from)
    Fate fate = Fate::Kept;
    // Lets rendering replace some of the drawn values from a second stream; the original side
    // ignores it.
    bool revised_values = false; // the new file changed some of its values
};

// Lists by Kind. Both sides end up in rising index order, but only in the original list is the
// position also the origin ordinal. A dropped attribute has no entry on the revised side at all.
struct SidePlan {
    std::array<std::vector<PlannedAttribute>, kKindCount> kinds;
    const std::vector<PlannedAttribute>& of(Kind k) const { return kinds[static_cast<int>(k)]; }
    std::vector<PlannedAttribute>& of(Kind k) { return kinds[static_cast<int>(k)]; }
};

// Everything rendering needs. The seed is kept because the children are not stored: they are drawn
// again from it each time a side is rendered.
struct AttributePlan {
    std::uint64_t seed = 0;
    SidePlan original;
    SidePlan revised;
    // By kind and original ordinal: the index the attribute has in the new file, 0 when gone.
    std::array<std::vector<std::uint32_t>, kKindCount> new_index;
};

// Names ----------------------------------------------------------------------------------------

namespace names {

inline constexpr std::string_view kLayerWords[] = {
    "Paredes exteriores", "Wände tragend", "Lajes", "Decken", "Cotas", "Bemaßung", "Mobiliário",
    "Möblierung", "Estrutura", "Tragwerk", "Caixilharia", "Fenster & Türen", "Texto 1:100",
    "Schraffuren", "Equipamento sanitário", "Elektro", "Terreno", "Höhenkurven", "Zonas",
    "Raumstempel", "Coberturas", "Dächer", "Escadas", "Treppen", "Vegetação", "Detalhes 1:20",
};
inline constexpr std::string_view kDisciplines[] = {"A", "S", "E", "M", "L", "G", "X"};
inline constexpr std::string_view kCombinationWords[] = {
    "Estudo prévio", "Entwurf", "Licenciamento", "Genehmigung", "Projecto de execução",
    "Ausführung", "Apresentação", "Präsentation", "Medições", "Alles sichtbar",
};
inline constexpr std::string_view kScales[] = {"1:500", "1:200", "1:100", "1:50", "1:20"};
inline constexpr std::string_view kLineWords[] = {
    "Tracejado", "Punkt", "Strich-Punkt", "Traço-ponto", "Eixo", "Achse", "Isolamento",
    "Dämmung", "Invisível", "Verdeckt", "Limite do lote", "Grundstücksgrenze",
};
inline constexpr std::string_view kFillWords[] = {
    "Betão", "Beton", "Tijolo", "Ziegel", "Isolamento & Ar", "Dämmung weich", "Madeira",
    "Holz Längsschnitt", "Terra", "Erdreich", "Gravilha", "Kies", "Aço", "Stahl", "Vidro",
    "Azulejo 15×15", "Fliesen 20×20", "Pedra", "Naturstein", "Sólido", "Vollfüllung",
};
// Some of these hold quotes or angle brackets, and other lists hold ampersands, so names have to
// be escaped when they go into the XML.
inline constexpr std::string_view kSurfaceWords[] = {
    "Madeira - Carvalho", "Holz - Eiche", "Metal - Aço inox", "Metall - Edelstahl",
    "Reboco branco", "Putz weiß", "Vidro - Transparente", "Glas - klar", "Betão aparente",
    "Sichtbeton", "Cerâmica", "Keramik", "Tecido - Linho", "Stoff", "Pedra - Granito",
    "Stein - Granit", "Pintura \"Cinza\"", "Anstrich <RAL 7035>",
};
inline constexpr std::string_view kMaterialWords[] = {
    "Betão armado C30/37", "Stahlbeton C25/30", "Alvenaria de tijolo", "Mauerwerk Ziegel",
    "Isolamento XPS", "Wärmedämmung EPS", "Madeira lamelada", "Brettschichtholz",
    "Gesso cartonado", "Gipskarton", "Aço S275", "Stahl S235", "Reboco", "Putz",
    "Vidro duplo", "Isolierglas", "Betonilha", "Estrich", "Terra", "Erdreich",
};
inline constexpr std::string_view kCompositeWords[] = {
    "Parede exterior", "Außenwand", "Parede interior", "Innenwand", "Laje", "Decke",
    "Cobertura", "Dach", "Pavimento", "Fußbodenaufbau", "Parede dupla", "Doppelwand",
};
inline constexpr std::string_view kProfileWords[] = {
    "Pilar HEB", "Stütze HEB", "Viga IPE", "Träger IPE", "Caixilho", "Fensterrahmen",
    "Guarda", "Geländer", "Rodapé", "Sockelleiste", "Pilar circular", "Rundstütze",
};
inline constexpr std::string_view kZoneWords[] = {
    "Escritório", "Büro", "Arrumos", "Lager", "Cozinha", "Küche", "Instalação sanitária",
    "WC", "Circulação", "Flur", "Sala de reuniões", "Besprechung", "Quarto", "Schlafzimmer",
    "Garagem", "Technik",
};
inline constexpr std::string_view kStampWords[] = {
    "Carimbo de Zona", "Raumstempel", "Zone Stamp", "Carimbo Área", "Stempel Fläche",
};
inline constexpr std::string_view kMepWords[] = {
    "Água fria", "Kaltwasser", "Água quente", "Warmwasser", "Esgoto", "Abwasser",
    "Ventilação", "Lüftung", "Climatização", "Klima", "Gás", "Sprinkler",
};
inline constexpr std::string_view kOperationWords[] = {
    "Escritório 08-18", "Büro 07-19", "Residencial", "Wohnen", "Escola", "Schule",
    "Comércio", "Einzelhandel", "Hotel", "Armazém",
};
inline constexpr std::string_view kPenTableWords[] = {
    "Escritório", "Büro Standard", "Apresentação", "Präsentation", "Cor", "Farbe",
    "Preto e branco", "Schwarzweiß",
};
// Added to the end of a name, so the new name no longer equals the old one even after trimming and
// lower-casing.
inline constexpr std::string_view kRenameSuffixes[] = {" v2", " (novo)", " - revisto", " neu"};

// Pads but never cuts: 7 at width 3 gives 007, while 5012 at width 3 stays 5012.
inline std::string zero_padded(std::uint64_t v, int width) {
    std::string s = number_text(static_cast<std::int64_t>(v));
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// Names are unique within a kind: the serial is part of every name.
inline std::string attribute_name(Kind kind, Rng& rng, std::uint64_t serial) {
    // The draws come from the caller's planning stream. One draw more or less in a case changes
    // the names, and in the planning also the index holes or fates, of the attributes of that kind
    // that follow.
    std::string s;
    switch (kind) {
        case Kind::PenTable:
            s = zero_padded(serial, 2) + " " + std::string(rng.pick(kPenTableWords));
            break;
        case Kind::Layer:
            // For example "A-007 | Lajes" for serial 7.
            s = std::string(rng.pick(kDisciplines)) + "-" + zero_padded(serial, 3) + " | " +
                std::string(rng.pick(kLayerWords));
            break;
        case Kind::LayerCombination:
            s = zero_padded(serial, 2) + " " + std::string(rng.pick(kCombinationWords)) + " " +
                std::string(rng.pick(kScales));
            break;
        case Kind::LineType:
            s = std::string(rng.pick(kLineWords)) + " " + number_text(rng.between(1, 9)) + "mm " +
                number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::Fill:
            s = std::string(rng.pick(kFillWords)) + " " + number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::Surface:
            s = std::string(rng.pick(kSurfaceWords)) + " " + number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::BuildingMaterial:
            s = std::string(rng.pick(kMaterialWords)) + " " + number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::Composite:
            s = std::string(rng.pick(kCompositeWords)) + " " + number_text(rng.between(10, 45)) + "cm " +
                number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::Profile:
            s = std::string(rng.pick(kProfileWords)) + " " + number_text(rng.between(100, 400)) + " " +
                number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::ZoneCategory:
            s = std::string(rng.pick(kZoneWords)) + " " + zero_padded(serial, 3);
            break;
        case Kind::MepSystem:
            s = std::string(rng.pick(kMepWords)) + " " + number_text(static_cast<std::int64_t>(serial));
            break;
        case Kind::OperationProfile:
            s = std::string(rng.pick(kOperationWords)) + " " + number_text(static_cast<std::int64_t>(serial));
            break;
    }
    return s;
}

}  // namespace names

// Planning -------------------------------------------------------------------------------------

inline std::array<std::uint64_t, kKindCount> attribute_counts(std::uint64_t xml_bytes,
                                                              const std::array<double, kKindCount>& bytes_each) {
    // Turns a byte target into a count for each kind: pen tables first, then the remaining bytes
    // by share, divided by the size of one attribute. plan_attributes calls it with estimated
    // sizes first and with measured ones later.
    std::array<std::uint64_t, kKindCount> counts{};
    const double target = static_cast<double>(xml_bytes);
    // One table for every 6 MB, rounded and held between 1 and 8: 3 MB gives 1, 20 MB gives 3, and
    // 48 MB or more gives 8.
    const auto pen_tables = static_cast<std::uint64_t>(std::clamp(std::llround(target / 6e6), 1ll, 8ll));
    counts[0] = pen_tables;
    // With 20,000,000 bytes and the estimated sizes, 3 tables take 354,000 and a fixed 4,000 is
    // set aside, which leaves 19,642,000. A small target can make this negative.
    double rest = target - static_cast<double>(pen_tables) * bytes_each[0] - 4000.0;
    double shares = 0;
    for (int k = 1; k < kKindCount; ++k) shares += kKinds[k].share;
    for (int k = 1; k < kKindCount; ++k) {
        // Continuing that example, layers get 19,642,000 × 0.10 / 0.98 / 700, about 2863. When
        // nothing is left the count is 0 here and the kind's minimum takes over on the next line.
        double n = rest > 0 ? rest * kKinds[k].share / shares / bytes_each[k] : 0.0;
        counts[k] = std::max<std::uint64_t>(static_cast<std::uint64_t>(kKinds[k].minimum),
                                            static_cast<std::uint64_t>(std::llround(n)));
    }
    return counts;
}

// Appends count attributes with rising indices. The stream is keyed by kind, so the number of
// attributes in one kind does not change the names or holes of another.
inline void plan_original_kind(std::uint64_t seed, Kind kind, std::uint64_t count, SidePlan& side) {
    Rng rng(seed, "original-plan", static_cast<std::uint64_t>(kind));
    auto& list = side.of(kind);
    list.reserve(count);
    // The first attribute gets index 1 whatever the draws say, because a hole needs i > 0. Later
    // steps are 1, or 2 to 5 at a hole: after index 7 comes 8, or something from 9 to 12.
    std::uint32_t index = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Real files have holes where attributes were deleted.
        index += 1 + (i > 0 && rng.chance(0.03) ? static_cast<std::uint32_t>(rng.between(1, 4)) : 0u);
        PlannedAttribute a;
        a.index = index;
        a.origin = static_cast<std::int32_t>(i);
        // The kind sits in the top byte and the ordinal in the low bits, so no two original
        // attributes feed the same number into the mix.
        a.content = mix64(seed ^ (static_cast<std::uint64_t>(kind) << 56) ^ i);
        // The first layer has a fixed name, takes no name draw, and is held in place by
        // plan_revised_kind.
        if (kind == Kind::Layer && index == 1)
            a.name = "ARCHICAD Layer";
        else
            a.name = names::attribute_name(kind, rng, i + 1);
        list.push_back(std::move(a));
    }
}

// Derives the new side of one kind from its finished original list. A first pass decides what
// becomes of each attribute and collects the indices that fall free; then the new ones are added,
// the movers get their indices, and the list is sorted.
inline void plan_revised_kind(std::uint64_t seed, Kind kind, AttributePlan& plan) {
    Rng rng(seed, "renumbering", static_cast<std::uint64_t>(kind));
    const auto& original = plan.original.of(kind);
    auto& revised = plan.revised.of(kind);
    auto& moved_to = plan.new_index[static_cast<int>(kind)];
    // 0 stands for gone. Kept and renamed attributes are filled in during the pass below and
    // movers when they get an index; whatever was dropped simply stays 0.
    moved_to.assign(original.size(), 0);

    std::vector<std::uint32_t> taken;  // indices kept in place
    // Positions rather than pointers, because revised still grows and may reallocate. They hold
    // only until the sort at the end.
    std::vector<std::size_t> movers;   // ordinals in `revised` that need a new index
    std::vector<std::uint32_t> freed;  // indices that moved away or were dropped
    std::uint32_t highest = 0;
    for (std::size_t o = 0; o < original.size(); ++o) {
        const auto& a = original[o];
        highest = std::max(highest, a.index);
        // The copy carries origin and content over, which ties the new attribute to the original's
        // children.
        PlannedAttribute b = a;
        // Drawn for every attribute before its fate is known, so kept and renamed ones can have
        // changed values as well as moved ones.
        b.revised_values = rng.chance(0.2);
        const double r = rng.unit();
        // The first layer has to keep index 1: layer_combination and the flags in
        // render_attribute_file treat that index as special on both sides.
        const bool pinned = kind == Kind::Layer && a.index == 1;  // Archicad's own layer
        // The limits add up: 55% are kept, 12% renamed, 15% moved, 8% moved and renamed, and the
        // last 10% dropped.
        if (pinned || r < 0.55) {
            b.fate = Fate::Kept;
        } else if (r < 0.67) {
            b.fate = Fate::Renamed;
            b.name += rng.pick(names::kRenameSuffixes);
        } else if (r < 0.82) {
            b.fate = Fate::Moved;
            // The name rule compares trimmed, lower-cased names: a changed letter case still matches.
            const double c = rng.unit();
            // A quarter of the moved names become lower case, 15% upper case, and the other 60%
            // stay as they are.
            if (c < 0.25)
                b.name = lower_latin(b.name);
            else if (c < 0.40)
                b.name = upper_latin(b.name);
        } else if (r < 0.90) {
            b.fate = Fate::MovedRenamed;
            b.name += rng.pick(names::kRenameSuffixes);
        } else {
            // The index goes back into the pool, so the new file can use it for a quite different
            // attribute. No entry is added and new_index keeps its 0.
            freed.push_back(a.index);
            continue;
        }
        if (b.fate == Fate::Moved || b.fate == Fate::MovedRenamed) {
            freed.push_back(a.index);
            // Taken before the push_back below, so the size is the position this attribute is
            // about to get.
            movers.push_back(revised.size());
        } else {
            taken.push_back(a.index);
            moved_to[o] = a.index;
        }
        revised.push_back(std::move(b));
    }
    // Attributes the office has and the library does not.
    // Pen tables are large and few: an office adds one only to a library that has several.
    const std::uint64_t fresh = kind == Kind::PenTable ? original.size() / 4 : original.size() / 9 + 1;
    // The count in whole numbers: 3 pen tables add none and 4 add one; 100 attributes of another
    // kind add 12, and even the smallest kind adds one.
    for (std::uint64_t i = 0; i < fresh; ++i) {
        PlannedAttribute b;
        // -1 keeps these out of new_index when the movers get their indices, as no original
        // ordinal belongs to them.
        b.origin = -1;
        b.fate = Fate::OnlyNew;
        // An extra constant and another shift for the kind set this seed apart from the originals'
        // seeds, so a new attribute does not start out as a copy of one.
        b.content = mix64(seed ^ 0xF2E5ull ^ (static_cast<std::uint64_t>(kind) << 48) ^ i);
        // Original serials run from 1 to the size of the list. With 100 originals the new ones
        // start at 5100, so a serial is not used twice.
        b.name = names::attribute_name(kind, rng, 5000 + original.size() + i) + " (escritório)";
        movers.push_back(revised.size());
        revised.push_back(std::move(b));
    }
    // Movers take the freed indices and new ones past the end, in shuffled order.
    std::vector<std::uint32_t> pool = freed;
    // Every mover needs an entry, and a quarter more plus one leaves holes: 20 movers get a pool
    // of at least 26. No index repeats, because the freed ones are distinct, no kept attribute
    // holds them, and the extra ones start past the highest original index.
    for (std::uint32_t extra = 1; pool.size() < movers.size() + movers.size() / 4 + 1; ++extra)
        pool.push_back(highest + extra);
    rng.shuffle(pool);
    // Must come before the sort, since movers holds positions in the unsorted list.
    for (std::size_t m = 0; m < movers.size(); ++m) {
        auto& b = revised[movers[m]];
        b.index = pool[m];
        // From here on, references drawn by original ordinal find the mover under its new index.
        if (b.origin >= 0) moved_to[static_cast<std::size_t>(b.origin)] = b.index;
    }
    // Attributes are written in index order, and References::ref relies on the front entry being
    // the lowest index when its target is gone.
    std::sort(revised.begin(), revised.end(),
              [](const PlannedAttribute& x, const PlannedAttribute& y) { return x.index < y.index; });
}

inline AttributePlan plan_with_counts(std::uint64_t seed, const std::array<std::uint64_t, kKindCount>& counts) {
    AttributePlan plan;
    plan.seed = seed;
    // Each kind's original list has to be there before plan_revised_kind reads it. The kinds do
    // not read one another's lists during planning.
    for (int k = 0; k < kKindCount; ++k) plan_original_kind(seed, static_cast<Kind>(k), counts[k], plan.original);
    for (int k = 0; k < kKindCount; ++k) plan_revised_kind(seed, static_cast<Kind>(k), plan);
    return plan;
}

// Rendering ------------------------------------------------------------------------------------

// A parameter file that an attribute names by `Location` (zone stamps), relative to the
// folder of its attribute file.
struct SideFile {
    // With forward slashes, converted from the backslashes that Location has in the XML.
    std::string path;
    std::string bytes;
};

namespace detail {

// Values of one attribute: drawn from its content stream, so that the new file's copy of an
// attribute has the same children; when the new file revised the attribute, some draws are
// replaced from a second stream.
class Draw {
public:
    // A null tweak means the original side or an attribute without revised values: then every draw
    // comes from the content stream. Both generators are held by reference or pointer and must
    // outlive the Draw.
    Draw(Rng& content, Rng* tweak) : c_(content), t_(tweak) {}
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        // The content draw is made even when its value is then replaced, so both sides use up the
        // stream alike. A replaced value that serves as a count, such as the skins of a composite,
        // still changes how many children follow.
        auto v = c_.between(lo, hi);
        if (t_ && t_->chance(0.25)) v = t_->between(lo, hi);
        return v;
    }
    double real(double lo, double hi) {
        double v = lo + (hi - lo) * c_.unit();
        if (t_ && t_->chance(0.25)) v = lo + (hi - lo) * t_->unit();
        return v;
    }
    // Yes-or-no choices and picks from lists are never replaced, so a revised attribute keeps its
    // line type or fill type while its numbers change.
    bool chance(double p) { return c_.chance(p); }
    std::uint64_t below(std::uint64_t n) { return c_.below(n); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return c_.pick(items);
    }
    // For helpers that take a generator, such as References and guid_text. What they draw is never
    // replaced by the second stream.
    Rng& rng() { return c_; }
    // Pen numbers cluster in the low range the way offices use them.
    std::int64_t pen() { return c_.chance(0.6) ? between(1, 30) : between(1, 255); }
    std::uint32_t channel16() {
        // Times 257 spreads 8 bits over the full 16: 0 stays 0, 128 becomes 32896 and 255 becomes
        // 65535.
        auto v = static_cast<std::uint32_t>(between(0, 255)) * 257u;
        // One channel in ten is halved, which also gives values that are not an exact 8-bit step:
        // 65535 becomes 32767, no multiple of 257.
        return c_.chance(0.1) ? v / 2 : v;
    }

private:
    Rng& c_;
    Rng* t_;
};

// Finds the indices that an attribute's children refer to, on the side being rendered. It keeps a
// reference to the plan, which must outlive it.
class References {
public:
    References(const AttributePlan& plan, bool revised) : plan_(plan), revised_(revised) {}

    // An attribute of the kind, drawn by original ordinal so that the new file's copy of an
    // attribute refers to the same attribute as the original did (under its new index).
    std::uint32_t ref(Kind kind, Rng& rng) const {
        const auto& original = plan_.original.of(kind);
        // An empty kind gives 1 without a draw, on both sides alike.
        if (original.empty()) return 1;
        // The range is the original list for both sides, so the same draw means the same
        // attribute. If ordinal 4 had index 5 and moved to 12, the original file says 5 and the
        // new file 12.
        const auto o = rng.below(original.size());
        if (!revised_) return original[o].index;
        // Zero means the target is gone from the new file; the reference then falls back to the
        // lowest index of that kind, so it still names an attribute that exists.
        if (auto moved = plan_.new_index[static_cast<int>(kind)][o]) return moved;
        const auto& revised = plan_.revised.of(kind);
        return revised.empty() ? 1 : revised.front().index;
    }

    // The layers a combination lists: layer 1 first, then a sample in index order.
    std::vector<std::uint32_t> layers(Rng& rng, std::uint64_t wanted) const {
        const auto& original = plan_.original.of(Kind::Layer);
        std::vector<std::uint32_t> out;
        if (original.empty()) return out;
        // The number wanted is only an expectation: 20 out of 200 layers gives each a chance of
        // 0.1, and the list may come out longer or shorter. The cap covers small libraries with
        // fewer layers than wanted.
        const double p = std::min(1.0, static_cast<double>(wanted) / static_cast<double>(original.size()));
        for (std::size_t o = 0; o < original.size(); ++o) {
            // Ordinal 0 is the layer with index 1, taken without a draw.
            const bool take = o == 0 || rng.chance(p);
            if (!take) continue;
            // Looked up after the draw, so both sides sample the same layers; those gone from the
            // new file are then left out without shifting the draws.
            const std::uint32_t index = revised_ ? plan_.new_index[static_cast<int>(Kind::Layer)][o] : original[o].index;
            if (index) out.push_back(index);
        }
        // Needed for the new side, where moved layers break the order of the ordinals.
        std::sort(out.begin(), out.end());
        return out;
    }

    bool revised() const { return revised_; }

private:
    const AttributePlan& plan_;
    bool revised_;
};

// Swaps characters that Windows forbids in file names for a dash, one for one: C30/37 becomes
// C30-37. The bytes of accented UTF-8 letters never equal these ASCII characters, so they pass
// unchanged.
inline std::string file_safe(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '-';
    return s;
}

// Writes the start tag and the common header, and leaves the element open for the kind's own
// children and then close_attribute. The GUID and times come from meta, a stream of its own for
// each side, so they differ between the files without disturbing the children's draws.
inline void open_attribute(XmlLines& x, Kind kind, const PlannedAttribute& a, Rng& meta, std::string_view flags) {
    auto& out = x.out();
    const std::string_view element = traits(kind).element;
    x.indent(3);
    out += '<';
    out += element;
    out += " Idx=\"";
    append_unsigned(out, a.index);
    out += "\" Name=\"";
    // The name goes into the start tag here and again into a Name child further down; both must
    // come from the same string.
    append_xml_attribute(out, a.name);
    out += "\">\n";
    x.raw_line(4, kind == Kind::LineType ? "<OdbObj Mv=\"3\" Sv=\"0\">" : "<OdbObj Mv=\"2\" Sv=\"0\">");
    x.open(5, "OdbRef");
    x.text(6, "guid", guid_text(meta));
    x.close(5, "OdbRef");
    // Kept in a variable because ModiTime below is built on it and so always lies 2 to 400 after
    // it.
    const auto created = meta.between(4000, 90000);
    x.integer(5, "CreaTime", created);
    x.integer(5, "ModiTime", created + meta.between(2, 400));
    x.close(4, "OdbObj");
    x.text(4, "Name", a.name);
    x.integer(4, "Index", a.index);
    x.flags(4, "Flags", flags);
    x.integer(4, "ModiTime", meta.between(1210000000, 1700000000));
    x.raw_line(4, "<RegMemoTable MemoNumber=\"0\" Mv=\"1\" Sv=\"0\"/>");
    x.boolean(4, "ReadOnly", false);
}

inline void close_attribute(XmlLines& x, Kind kind) { x.close(3, traits(kind).element); }

inline std::string joined_flags(Draw& d, std::initializer_list<std::string_view> options, bool allow_empty) {
    // Takes one draw for each option, whatever the result. If only the first and third fill flags
    // are chosen, the text is ScaledFill|DrawingFill.
    std::string s;
    for (auto o : options) {
        if (!d.chance(0.45)) continue;
        if (!s.empty()) s += '|';
        s += o;
    }
    // Falls back to the first option, so a list passed with allow_empty false must not be empty.
    // Composites use this, so each has at least one flag.
    if (s.empty() && !allow_empty) s = *options.begin();
    return s;
}

inline void pen_table(XmlLines& x, Draw& d, bool revised) {
    static constexpr std::string_view kDescriptions[] = {
        "Hatch", "Contour", "Cotas", "Texto", "Eixos", "Mobiliário", "unused", "PUA", "Schnitt",
        "Ansicht", "Detalhe", "",
    };
    static constexpr double kWidths[] = {0.1, 0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0};
    x.open(4, "Pens");
    // A table has exactly the pens 1 to 255 on both sides, and a pen keeps its number. In a
    // revised table only the colours can change, since widths and descriptions are drawn through
    // below and pick, which are never replaced.
    for (int i = 1; i <= 255; ++i) {
        x.open(5, "Pen");
        x.integer(6, "Length", 152);
        x.text(6, "Name", (revised ? "Caneta" : "Stift") + number_text(i));
        x.integer(6, "Index", i);
        x.integer(6, "Flags", 0);
        x.integer(6, "ModiTime", 0);
        x.integer(6, "Version", 0);
        x.raw_line(6, "<RegMemoTable Mv=\"1\" Sv=\"0\"/>");
        x.indent(6);
        x.out() += "<Width>";
        // Archicad keeps widths as long binary fractions (0.141111111111113).
        append_double(x.out(), kWidths[d.below(std::size(kWidths))] * 1.41111111111111 / 1.41);
        x.out() += "</Width>\n";
        x.rgb16(6, "RGBColor", d.channel16(), d.channel16(), d.channel16());
        x.integer(6, "Carousel", 0);
        x.integer(6, "Stock", 0);
        x.flags(6, "Description", d.pick(kDescriptions));
        x.close(5, "Pen");
    }
    x.close(4, "Pens");
}

inline void layer_combination(XmlLines& x, Draw& d, const References& refs) {
    // Between 6 and 40 layers are asked for; the list that comes back may have another length.
    const auto layers = refs.layers(d.rng(), static_cast<std::uint64_t>(d.between(6, 40)));
    for (auto index : layers) {
        // The index and its status are siblings, not nested, so a status belongs to the LayerIndex
        // just before it and the two must be written as a pair.
        x.integer(4, "LayerIndex", index);
        x.open(4, "LayerStatus");
        // Layer 1 is never hidden or locked. The index is tested first, so no random number is
        // used up for it.
        x.boolean(5, "Hidden", index != 1 && d.chance(0.3));
        x.boolean(5, "Locked", index != 1 && d.chance(0.15));
        x.boolean(5, "ForceToWire", d.chance(0.05));
        x.integer(5, "ConnectionClassId", d.chance(0.8) ? 1 : d.between(2, 9));
        x.close(4, "LayerStatus");
    }
}

inline void line_type(XmlLines& x, Draw& d) {
    // DashedLine is listed twice, so half the line types are dashed and a quarter each are solid
    // and symbol lines.
    static constexpr std::string_view kTypes[] = {"SolidLine", "DashedLine", "DashedLine", "SymbolLine"};
    const std::string_view type = d.pick(kTypes);
    x.integer(4, "DefineScale", d.chance(0.7) ? 1 : d.between(2, 500));
    // A solid line has one fixed, huge period, and below it has a single item of that same length.
    const double period = type == "SolidLine" ? 1999999991808.0 : d.real(0.5, 12.0);
    x.real(4, "LinePeriod", period, 4);
    x.real(4, "LineHeight", type == "SymbolLine" ? d.real(0.2, 3.0) : 0.0, 4);
    x.text(4, "LineType", type);
    x.text(4, "LineFlags", d.chance(0.6) ? "FixScale" : "ScaleWithPlan");
    x.raw_line(4, "<LineItemsData Mv=\"1\" Sv=\"0\">");
    const auto items = type == "SolidLine" ? 1 : d.between(2, 7);
    // Where the next item starts. Only centre lines move it on: after a first line of length 1.0,
    // the separator begins at 1.0 and so does the centre line after it.
    double begin = 0;
    for (std::int64_t i = 0; i < items; ++i) {
        x.open(5, "LineItem");
        // In symbol lines the odd items are separators, so a line always starts with a centre
        // line.
        if (type == "SymbolLine" && i % 2 == 1) {
            x.text(6, "ItemType", "SeparatorItemType");
            x.real(6, "SepLineBegin", begin, 4);
            x.real(6, "SepLineLength", d.real(0.1, 1.0), 4);
            x.real(6, "SepLineAngle", d.real(0, 3.14159), 6);
        } else {
            const double length = type == "SolidLine" ? period : d.real(0.1, 3.0);
            x.text(6, "ItemType", "CenterLineItemType");
            x.real(6, "CenterLineBegin", begin, 4);
            x.real(6, "CenterLineLength", length, 4);
            begin += length;
        }
        x.close(5, "LineItem");
    }
    x.close(4, "LineItemsData");
}

inline void fill(XmlLines& x, Draw& d) {
    // Listed three times out of six, VectorFill makes up half the fills.
    static constexpr std::string_view kTypes[] = {"VectorFill", "VectorFill", "VectorFill", "SolidFill", "ImageFill", "GradientFill"};
    const std::string_view type = d.pick(kTypes);
    x.text(4, "FillType", type);
    // Steps of 0.05 from 0 to 1: a draw of 13 gives 0.65.
    if (type == "SolidFill") x.real(4, "Percent", static_cast<double>(d.between(0, 20)) / 20.0, 4);
    x.real(4, "HatchAngle", d.chance(0.6) ? 0.0 : d.real(0, 3.14159), 6);
    x.real(4, "HatchOffsetX", 0, 4);
    x.real(4, "HatchOffsetY", 0, 4);
    x.real(4, "HatchSpacingX", d.real(0.001, 0.02), 5);
    x.real(4, "HatchSpacingY", d.real(0.001, 0.02), 5);
    x.open(4, "BitPattern");
    for (int r = 0; r < 8; ++r) x.integer(5, "Row", d.between(0, 255));
    x.close(4, "BitPattern");
    // The type decides the last block: hatch lines for a vector fill, a texture for an image fill,
    // nothing more for the other two.
    if (type == "VectorFill") {
        x.open(4, "HatchLines");
        const auto lines = d.between(1, 6);
        for (std::int64_t i = 0; i < lines; ++i) {
            x.open(5, "HatchLine");
            x.real(6, "LineAngle", d.real(0, 3.14159), 6);
            x.real(6, "LineOffsetX", d.real(0, 0.01), 5);
            x.real(6, "LineOffsetY", d.real(0, 0.01), 5);
            x.real(6, "LineSpacing", d.real(0.0005, 0.01), 5);
            // May be 0, and then Dashes is still opened and closed, with nothing in it.
            const auto dashes = d.between(0, 4);
            x.open(6, "Dashes");
            for (std::int64_t k = 0; k < dashes; ++k) x.real(7, "Dash", d.real(0.0002, 0.004), 5);
            x.close(6, "Dashes");
            x.close(5, "HatchLine");
        }
        x.close(4, "HatchLines");
    } else if (type == "ImageFill") {
        x.text(4, "TextureName", "Textura " + number_text(d.between(1, 400)) + ".jpg");
        x.real(4, "TextureXSize", d.real(0.1, 2.0), 4);
        x.real(4, "TextureYSize", d.real(0.1, 2.0), 4);
    }
}

// Writes lines of 76 random base64 characters as filler. The characters come through below and so
// are never replaced, but the number of lines passed by the caller can be.
inline void base64_lines(XmlLines& x, Draw& d, int depth, std::string_view name, std::int64_t lines) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    x.open(depth, name);
    for (std::int64_t l = 0; l < lines; ++l) {
        x.indent(depth + 1);
        x.out() += "<Line>";
        for (int i = 0; i < 76; ++i) x.out() += kAlphabet[d.below(64)];
        x.out() += "</Line>\n";
    }
    x.close(depth, name);
}

inline void surface(XmlLines& x, Draw& d, const References& refs) {
    // The index of a fill on the same side: the new file gives the number that fill has after the
    // renumbering.
    x.integer(4, "FillIndex", refs.ref(Kind::Fill, d.rng()));
    x.integer(4, "FillColor", d.pen());
    x.integer(4, "FillBackgroundColor", d.chance(0.7) ? -1 : d.pen());
    x.open(4, "ImageAttributes");
    x.rgb16(5, "SurfaceColor", d.channel16(), d.channel16(), d.channel16());
    x.integer(5, "Transparency", d.chance(0.8) ? 0 : d.between(1, 100));
    x.integer(5, "AmbientReflection", d.between(0, 100));
    x.integer(5, "DiffuseReflection", d.between(0, 100));
    x.integer(5, "SpecularReflection", d.between(0, 100));
    x.integer(5, "Shining", d.between(0, 10000));
    x.integer(5, "TransparencyAttenuation", d.between(0, 400));
    x.integer(5, "EmissionAttenuation", d.between(0, 6500));
    x.rgb16(5, "SpecularColor", d.channel16(), d.channel16(), d.channel16());
    x.rgb16(5, "EmissionColor", 0, 0, 0);
    // Three surfaces in ten have no Texture element at all.
    if (d.chance(0.7)) {
        x.open(5, "Texture");
        x.text(6, "Name", "Textura " + number_text(d.between(1, 900)) + ".jpg");
        x.real(6, "XSize", d.real(0.1, 3.0), 4);
        x.real(6, "YSize", d.real(0.1, 3.0), 4);
        x.real(6, "Rotation", d.chance(0.8) ? 0.0 : d.real(0, 3.14159), 6);
        x.text(6, "Status", d.chance(0.5) ? "AlphaChannel" : "RandomShift");
        x.close(5, "Texture");
    }
    x.close(4, "ImageAttributes");
    x.raw_line(4, "<RenderingEngine Mv=\"1\" Sv=\"0\">");
    // Drawn from the content stream, unlike the GUID in the header, which comes from each side's
    // own meta stream.
    x.text(5, "EngineId", guid_text(d.rng()));
    base64_lines(x, d, 5, "EngineData", d.between(2, 12));
    x.close(4, "RenderingEngine");
}

inline void building_material(XmlLines& x, Draw& d, const References& refs, const PlannedAttribute& a) {
    static constexpr std::string_view kManufacturers[] = {"", "Secil", "Cimpor", "Knauf", "Saint-Gobain", "Wienerberger", "Sika & Filhos"};
    static constexpr std::string_view kSystems[][2] = {{"Uniclass", "2015"}, {"OmniClass", "2012"}, {"ARCHICAD Classification", "v 2.0"}, {"CI/SfB", ""}};
    static constexpr std::string_view kProperties[] = {"Resistência ao fogo", "Brandschutz", "Custo unitário", "Reciclável", "Fornecedor", "Código interno"};
    // Built from the index on this side, so a moved material gets a new ID: index 42 gives
    // BM-0042.
    x.text(4, "ID", "BM-" + names::zero_padded(a.index, 4));
    x.text(4, "Description", a.name + " — " + std::string(d.pick(names::kMaterialWords)));
    x.integer(4, "ConnPriority", d.between(4298, 5909));
    x.text(4, "ManuFacturer", d.pick(kManufacturers));
    x.integer(4, "CutFill", refs.ref(Kind::Fill, d.rng()));
    x.integer(4, "CutFillPen", d.pen());
    x.integer(4, "CutFillBackgroundPen", d.chance(0.5) ? -1 : d.pen());
    x.text(4, "CutFillOrientation", d.chance(0.7) ? "BuildingMaterialProjectOrigin" : "BuildingMaterialProjectOrigin|BuildingMaterialFitToSkin");
    x.integer(4, "CutMaterial", refs.ref(Kind::Surface, d.rng()));
    x.boolean(4, "CollisionDetection", d.chance(0.8));
    x.boolean(4, "ShowUncutLines", d.chance(0.3));
    x.real(4, "Density", d.real(10, 7850), 2);
    x.real(4, "ThermalConductivity", d.real(0.02, 60), 4);
    x.real(4, "HeatCapacity", d.real(400, 2500), 1);
    x.real(4, "EmbodiedEnergy", d.real(0.1, 40), 3);
    x.real(4, "EmbodiedCarbon", d.real(0.01, 3), 4);
    x.open(4, "BIMData");
    const auto sets = d.between(0, 2);
    for (std::int64_t s = 0; s < sets; ++s) {
        const auto& system = d.pick(kSystems);
        x.open(5, "ClassificationItemSet");
        x.text(6, "ClassificationItemUserID", "Ss_" + names::zero_padded(static_cast<std::uint64_t>(d.between(10, 90)), 2) + "_" +
                                                 names::zero_padded(static_cast<std::uint64_t>(d.between(0, 99)), 2));
        x.open(6, "ClassificationSystemUserID");
        x.text(7, "Name", system[0]);
        x.flags(7, "EditionVersion", system[1]);
        x.close(6, "ClassificationSystemUserID");
        x.close(5, "ClassificationItemSet");
    }
    x.open(5, "PropertyValueTableProxy");
    // At most 5, and the names are taken from the start of kProperties, which has 6. Raising the
    // limit beyond 6 would read past the end of that array.
    const auto properties = d.between(0, 5);
    for (std::int64_t p = 0; p < properties; ++p) {
        x.open(6, "PropertyDefinitionUserId");
        x.text(7, "Name", kProperties[static_cast<std::size_t>(p)]);
        x.text(7, "GroupName", "Materiais");
        x.close(6, "PropertyDefinitionUserId");
    }
    // All definitions are written first and all values after them, so the n-th Variant belongs to
    // the n-th definition. Both loops must run the same number of times.
    for (std::int64_t p = 0; p < properties; ++p) {
        x.open(6, "Variant");
        x.text(7, "Type", "String");
        x.text(7, "Value", "R" + number_text(d.between(15, 240)));
        x.close(6, "Variant");
    }
    x.close(5, "PropertyValueTableProxy");
    x.close(4, "BIMData");
}

inline void composite(XmlLines& x, Draw& d, const References& refs) {
    static constexpr std::string_view kSkinTypes[] = {"SkinIsCore", "SkinIsFinish", "SkinIsOther"};
    const auto skins = d.between(1, 7);
    for (std::int64_t s = 0; s < skins; ++s) {
        x.open(4, "Skin");
        x.integer(5, "BuildingMaterialIndex", refs.ref(Kind::BuildingMaterial, d.rng()));
        // Drawn in whole thousandths: 5 to 300 becomes 0.005 to 0.3.
        x.real(5, "FillThickness", static_cast<double>(d.between(5, 300)) / 1000.0, 4);
        x.text(5, "SkinType", d.pick(kSkinTypes));
        x.integer(5, "EndFacePen", d.pen());
        x.integer(5, "Flags", d.chance(0.2) ? 1 : 0);
        x.close(4, "Skin");
    }
    // One more than the skins, for the lines between them and on both outer faces: 3 skins have 4
    // lines.
    for (std::int64_t s = 0; s <= skins; ++s) {
        x.open(4, "SkinFaceLine");
        x.integer(5, "LineType", refs.ref(Kind::LineType, d.rng()));
        x.integer(5, "Pen", d.pen());
        x.close(4, "SkinFaceLine");
    }
}

inline void profile(XmlLines& x, Draw& d, const References& refs) {
    x.integer(4, "ProfileType", d.between(1, 31));
    x.open(4, "ProfileVectorImage");
    x.open(5, "EdgeOverrideData");
    x.boolean(6, "OverrideSectionLines", d.chance(0.3));
    x.integer(6, "InnerPen", d.pen());
    x.integer(6, "InnerLineType", refs.ref(Kind::LineType, d.rng()));
    x.integer(6, "OuerPen", d.pen());
    x.integer(6, "OuterLineType", refs.ref(Kind::LineType, d.rng()));
    x.close(5, "EdgeOverrideData");
    x.open(5, "HatchObjects");
    const auto zones = d.between(1, 6);
    for (std::int64_t z = 0; z < zones; ++z) {
        // Drawn once for the zone and outside the entry loop, so that two entries carry the same
        // id while their material, pens and polygon are drawn separately.
        const std::string id = guid_text(d.rng());
        // A zone may be described by two entries that share its UniqueId.
        const auto entries = d.chance(0.2) ? 2 : 1;
        for (int e = 0; e < entries; ++e) {
            x.open(6, "hatchObjectsEntry");
            x.text(7, "UniqueId", id);
            x.integer(7, "BuildMatIdx", refs.ref(Kind::BuildingMaterial, d.rng()));
            x.boolean(7, "ContourVisible", d.chance(0.8));
            for (int p = 0; p < 2; ++p) {
                x.open(7, "ExtendedPen");
                x.integer(8, "PenAtttributeIndex", d.pen());
                x.close(7, "ExtendedPen");
            }
            x.integer(7, "ContourLineType", refs.ref(Kind::LineType, d.rng()));
            x.integer(7, "FillIndex", refs.ref(Kind::Fill, d.rng()));
            x.open(7, "Polygon");
            const auto vertices = d.between(4, 12);
            for (std::int64_t v = 0; v < vertices; ++v) {
                x.open(8, "Vertex");
                x.real(9, "X", d.real(-0.3, 0.3), 5);
                x.real(9, "Y", d.real(-0.3, 0.3), 5);
                x.close(8, "Vertex");
            }
            x.close(7, "Polygon");
            x.close(6, "hatchObjectsEntry");
        }
    }
    x.close(5, "HatchObjects");
    x.close(4, "ProfileVectorImage");
}

// Worked out once for each category, so that the Location in the XML and the path of the parameter
// file cannot differ.
struct ZoneStamp {
    std::string stamp_name;  // without ".gsm"
    std::string location;    // as written in the XML, with a backslash
};

inline ZoneStamp zone_stamp(const PlannedAttribute& a, Draw& d) {
    ZoneStamp z;
    z.stamp_name = std::string(d.pick(names::kStampWords)) + " " + number_text(d.between(20, 27));
    // Uses the name on this side, so a renamed category points to another file. An example is
    // AddPars\Zone - Flur 007 - Raumstempel 24.xml.
    z.location = "AddPars\\Zone - " + file_safe(a.name) + " - " + z.stamp_name + ".xml";
    return z;
}

inline void zone_category(XmlLines& x, Draw& d, const ZoneStamp& stamp) {
    static constexpr std::string_view kCodes[] = {"ESC", "ARR", "COZ", "WC", "CIR", "REU", "QTO", "GAR", "TEC", "BÜR"};
    x.text(4, "Code", d.pick(kCodes));
    x.rgb16(4, "RGBColor", d.channel16(), d.channel16(), d.channel16());
    x.text(4, "StampDocumentName", stamp.stamp_name);
    x.text(4, "StampFileName", stamp.stamp_name + ".gsm");
    x.text(4, "StampMainGuid", guid_text(d.rng()));
    x.text(4, "StampRevGuid", guid_text(d.rng()));
    x.text(4, "Location", stamp.location);
    x.integer(4, "CalcMethod", d.between(0, 2));
}

inline void mep_system(XmlLines& x, Draw& d, const References& refs) {
    static constexpr std::string_view kDomains[] = {"Piping", "Ductwork", "CableCarrier"};
    x.text(4, "DomainType", d.pick(kDomains));
    x.integer(4, "ContourColor", d.pen());
    x.integer(4, "CenterLineColor", d.pen());
    x.integer(4, "SchematicLineColor", d.pen());
    x.integer(4, "FillColor", d.pen());
    // -1 in six cases out of ten, otherwise a pen number.
    x.integer(4, "FillBgColor", d.chance(0.6) ? -1 : d.pen());
    x.integer(4, "FillPattern", refs.ref(Kind::Fill, d.rng()));
    x.integer(4, "CenterLineType", refs.ref(Kind::LineType, d.rng()));
    x.integer(4, "SchematicLineType", refs.ref(Kind::LineType, d.rng()));
    x.integer(4, "Material", refs.ref(Kind::Surface, d.rng()));
    x.integer(4, "InsulationMaterial", refs.ref(Kind::Surface, d.rng()));
    x.text(4, "Description", "Sistema " + number_text(d.between(1, 99)));
}

inline void operation_profile(XmlLines& x, Draw& d) {
    static constexpr std::string_view kDays[] = {"Dia útil", "Werktag", "Fim de semana", "Wochenende", "Feriado"};
    x.integer(4, "OccupancyType", d.between(1, 12));
    x.real(4, "HotWaterLoad", d.real(0, 3), 3);
    x.real(4, "HumanHeatGain", d.real(60, 180), 1);
    x.real(4, "Humidity", d.real(30, 70), 1);
    x.real(4, "MinimumTemperature", d.real(16, 21), 1);
    x.real(4, "MaximumTemperature", d.real(24, 28), 1);
    x.open(4, "DailyProfiles");
    const auto days = d.between(1, 3);
    for (std::int64_t k = 0; k < days; ++k) {
        x.open(5, "DailyProfile");
        x.text(6, "Name", d.pick(kDays));
        const auto changes = d.between(3, 8);
        std::int64_t hour = 0;
        // Ends at the drawn number of changes or at the end of the day, whichever comes first.
        // With steps of 6 the hours are 0, 6, 12 and 18, and a profile meant to have 8 entries
        // stops after 4.
        for (std::int64_t c = 0; c < changes && hour < 24; ++c) {
            x.open(6, "HourlyValue");
            x.integer(7, "StartHour", hour);
            x.real(7, "Occupancy", d.real(0, 1), 2);
            x.real(7, "Lighting", d.real(0, 1), 2);
            x.real(7, "Equipment", d.real(0, 1), 2);
            x.close(6, "HourlyValue");
            hour += d.between(1, 6);
        }
        x.close(5, "DailyProfile");
    }
    x.close(4, "DailyProfiles");
}

inline std::string zone_stamp_file(std::uint64_t seed, const PlannedAttribute& a, bool revised) {
    struct Param {
        std::string_view type, name, description;
    };
    static constexpr Param kParams[] = {
        {"Length", "A", "Largura"},          {"Length", "B", "Profundidade"},
        {"Length", "ZZYZX", "Altura"},       {"Integer", "iStampType", "Tipo de carimbo"},
        {"Pen", "gs_cont_pen", "Caneta"},    {"String", "stPrefix", "Prefixo"},
        {"Boolean", "bShowArea", "Mostrar área"}, {"RealNum", "rFontSize", "Tamanho do texto"},
        {"Material", "matBack", "Material de fundo"}, {"Angle", "aRotation", "Rotação"},
        {"Title", "tGeneral", "Geral"},      {"FillPattern", "fillBack", "Trama de fundo"},
    };
    // A stream of its own, apart from the one for the XML, so writing these files or not leaves
    // the XML the same. Its label depends on the side, so the values differ between the two files
    // even for a category that was kept.
    Rng rng(seed, revised ? "zone-file-new" : "zone-file", a.content);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    XmlLines x(out);
    x.open(0, "AddPar");
    x.open(1, "Parameters");
    for (const auto& p : kParams) {
        x.indent(2);
        out += '<';
        out += p.type;
        out += " Name=\"";
        out += p.name;
        out += "\">\n";
        x.indent(3);
        out += "<Description><![CDATA[\"";
        out += p.description;
        out += "\"]]></Description>\n";
        x.empty(3, "Flags");
        x.indent(3);
        // The value follows the type: decimals for lengths, real numbers and angles, 0 or 1 for
        // Boolean, the first three bytes of the name in CDATA for String, nothing for Title, and a
        // whole number from 1 to 60 for the rest.
        out += "<Value>";
        if (p.type == "Length" || p.type == "RealNum" || p.type == "Angle")
            append_rounded(out, rng.unit() * 3.0, 4);
        else if (p.type == "String")
            out += "<![CDATA[\"" + a.name.substr(0, 3) + "\"]]>";
        else if (p.type == "Boolean")
            out += rng.chance(0.5) ? "1" : "0";
        else if (p.type == "Title")
            out += "";
        else
            append_number(out, rng.between(1, 60));
        out += "</Value>\n";
        x.close(2, p.type);
    }
    x.close(1, "Parameters");
    x.close(0, "AddPar");
    return out;
}

}  // namespace detail

// The text of one side's attribute file. Zone-stamp parameter files go to `side_files` (paths
// relative to the XML's folder) when it is given; `kind_bytes` receives each kind's share.
inline std::string render_attribute_file(const AttributePlan& plan, bool revised, std::vector<SideFile>* side_files,
                                         std::array<std::uint64_t, kKindCount>* kind_bytes = nullptr) {
    const SidePlan& side = revised ? plan.revised : plan.original;
    // Must be built for the same side as the list being written, or the references would give the
    // other file's indices.
    const detail::References refs(plan, revised);
    std::string out;
    XmlLines x(out);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    out += "<AttributeFile Mv=\"1\" Sv=\"2\">\n";
    x.integer(1, "PlatformSign", 22359);
    x.open(1, "RegisteredAttributes");
    x.integer(2, "NumberOfRegisteredAttributes", 16);
    // Cleared first because the groups add to it below.
    if (kind_bytes) kind_bytes->fill(0);
    for (const auto& group : kGroups) {
        x.indent(2);
        out += "<Attributes Type=\"";
        append_xml_attribute(out, revised ? group.label_new : group.label_original);
        out += "\">\n";
        x.text(3, "RefID", group.ref_id);
        // A group without a kind ends up with only its label and RefID.
        if (group.kind >= 0) {
            const auto kind = static_cast<Kind>(group.kind);
            // Measured after the RefID and read again before the closing tag, so the group's own
            // frame is not counted and the bytes divide cleanly by the number of attributes.
            const std::size_t before = out.size();
            for (const auto& a : side.of(kind)) {
                // New streams for every attribute, so its children do not depend on which
                // attributes were written before it. The content and revision labels are the same
                // for both sides; only meta depends on the side.
                Rng content(plan.seed, "content", static_cast<std::uint64_t>(kind), a.content);
                Rng tweak(plan.seed, "revision", static_cast<std::uint64_t>(kind), a.content);
                Rng meta(plan.seed, revised ? "meta-new" : "meta-original", static_cast<std::uint64_t>(kind), a.content);
                // The second stream is passed only on the new side and only for attributes marked
                // as revised, so the original file never shows changed values.
                detail::Draw d(content, revised && a.revised_values ? &tweak : nullptr);
                // Drawn before the header is written, because open_attribute puts the flags there.
                // These draws come first in the content stream, ahead of those for the children.
                std::string flags;
                switch (kind) {
                    case Kind::Layer:
                        // Layer 1 has no flags and uses up no draws for them.
                        flags = a.index == 1 ? "" : detail::joined_flags(d, {"Layer_Hidden", "Layer_Locked"}, true);
                        break;
                    case Kind::Fill:
                        flags = detail::joined_flags(d, {"ScaledFill", "SectionFill", "DrawingFill", "SurfaceFill"}, true);
                        break;
                    case Kind::Composite:
                        flags = detail::joined_flags(d, {"CompositeWall", "CompositeSlab", "CompositeRoof", "CompositeShell"}, false);
                        break;
                    default:
                        break;
                }
                detail::open_attribute(x, kind, a, meta, flags);
                switch (kind) {
                    case Kind::PenTable: detail::pen_table(x, d, revised); break;
                    case Kind::Layer: x.integer(4, "ConnectionClassId", d.chance(0.85) ? 1 : d.between(2, 9)); break;
                    case Kind::LayerCombination: detail::layer_combination(x, d, refs); break;
                    case Kind::LineType: detail::line_type(x, d); break;
                    case Kind::Fill: detail::fill(x, d); break;
                    case Kind::Surface: detail::surface(x, d, refs); break;
                    case Kind::BuildingMaterial: detail::building_material(x, d, refs, a); break;
                    case Kind::Composite: detail::composite(x, d, refs); break;
                    case Kind::Profile: detail::profile(x, d, refs); break;
                    case Kind::ZoneCategory: {
                        // Drawn even when side_files is null, so that the XML comes out the same
                        // with or without the parameter files.
                        const auto stamp = detail::zone_stamp(a, d);
                        detail::zone_category(x, d, stamp);
                        if (side_files) {
                            std::string path = stamp.location;
                            // The XML keeps the backslash; the path for the disk gets forward
                            // slashes.
                            std::replace(path.begin(), path.end(), '\\', '/');
                            side_files->push_back({std::move(path), detail::zone_stamp_file(plan.seed, a, revised)});
                        }
                        break;
                    }
                    case Kind::MepSystem: detail::mep_system(x, d, refs); break;
                    case Kind::OperationProfile: detail::operation_profile(x, d); break;
                }
                detail::close_attribute(x, kind);
            }
            if (kind_bytes) (*kind_bytes)[group.kind] += out.size() - before;
        }
        x.close(2, "Attributes");
    }
    x.close(1, "RegisteredAttributes");
    out += "</AttributeFile>\n";
    return out;
}

// A plan whose original file comes out close to `xml_bytes`: planned from estimated attribute
// sizes, rendered to measure them, and planned again with the measured sizes (at most three
// rounds, until the file is within half a percent of the target).
inline AttributePlan plan_attributes(std::uint64_t seed, std::uint64_t xml_bytes) {
    std::array<double, kKindCount> each{};
    // Starts from the estimates; each round below replaces them with what one attribute of the
    // kind really took.
    for (int k = 0; k < kKindCount; ++k) each[k] = kKinds[k].estimated_bytes;
    auto counts = attribute_counts(xml_bytes, each);
    AttributePlan plan = plan_with_counts(seed, counts);
    for (int round = 0; round < 3; ++round) {
        std::array<std::uint64_t, kKindCount> bytes{};
        // Only the original side is measured. The new file has dropped and added attributes, so
        // its size can differ from the target.
        const double total = static_cast<double>(render_attribute_file(plan, false, nullptr, &bytes).size());
        // For 10,000,000 bytes the file may be off by 50,000 either way. A very small target may
        // never get there, because the minimum counts keep the file larger.
        if (std::abs(total - static_cast<double>(xml_bytes)) <= 0.005 * static_cast<double>(xml_bytes)) break;
        // If 2,000 layers took 1,500,000 bytes, the size becomes 750 instead of the guessed 700
        // and the next round plans fewer. A kind with no count or no bytes keeps its earlier size,
        // which avoids a division by zero.
        for (int k = 0; k < kKindCount; ++k)
            if (counts[k] > 0 && bytes[k] > 0) each[k] = static_cast<double>(bytes[k]) / static_cast<double>(counts[k]);
        const auto next = attribute_counts(xml_bytes, each);
        // The same counts would give the same plan and the same size, so another round could
        // change nothing.
        if (next == counts) break;
        counts = next;
        // The plan has to match counts, because the next round divides its measured bytes by them.
        // The plan made in the third round is returned without being measured again.
        plan = plan_with_counts(seed, counts);
    }
    return plan;
}

}  // namespace delva::bench
