/*
 * Checks the mapping of property types to attribute types: the built-in labels, the refresh of a
 * stored list against the loaded properties, and the diff that divides the same input into added,
 * kept and orphaned. The last test covers the consistency report, which looks for replacements and
 * value mappings that no loaded property backs. Lists are compared through shape, and the ids are
 * checked separately where they matter.
 */
#include "engine/type_mappings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/consistency.hpp"

namespace delva {
namespace {

// The id is built before meaning is moved from: a braced initialiser evaluates its elements left
// to right, so this order is guaranteed.
Property property(std::string meaning, std::string type) {
    return Property{"id-" + meaning, std::move(meaning), std::move(type), PropertyValue::integer(1), std::nullopt, false};
}

// tipoPropriedade=tipoAtributo for each mapping: the list without its ids.
std::vector<std::string> shape(const std::vector<TypeMapping>& list) {
    // A mapping without a label comes out as "Length=".
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.property_type + "=" + m.attribute_type);
    return out;
}

TEST(TypeMappings, DefaultLabelsIgnoreAsciiCaseAndSurroundingWhiteSpace) {
    struct Case {
        std::string type;
        std::optional<std::string> label;
    };
    // The white space ignored at the edges includes the no-break space (bytes C2 A0). A blank
    // inside the name is not ignored, so "Pen Color" has no label.
    const std::vector<Case> cases = {
        {"PenColor", "Pens"},          {" pencolor\t", "Pens"},       {"FILLPATTERN", "Fills"},
        {"LineType", "Line Types"},    {"material", "Surfaces"},      {"BuildingMaterial", "Building Materials"},
        {"Profile", "Profiles"},       {"\xC2\xA0Profile", "Profiles"}, {"Pen Color", std::nullopt},
        {"Length", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(default_attribute_type(c.type), c.label) << c.type;
}

TEST(TypeMappings, ARefreshOfNoMappingsMakesOneMappingPerTypeSortedByBytes) {
    const auto list = refresh_type_mappings({property("a", "material"), property("b", "Material"),
                                             property("c", " pencolor "), property("d", "Length"),
                                             property("e", "Material")},
                                            {});
    // Types are told apart by their exact text: "Material" and "material" both get an entry, and
    // the second "Material" adds none. The leading blank of " pencolor " sorts before the letters,
    // and capitals sort before small letters.
    EXPECT_EQ(shape(list), (std::vector<std::string>{" pencolor =Pens", "Length=", "Material=Surfaces", "material=Surfaces"}));
    EXPECT_NE(list[0].id, list[1].id);
}

TEST(TypeMappings, RefreshKeepsIdsRestoresDefaultLabelsAndKeepsOrphansAtTheEnd) {
    const std::vector<TypeMapping> current = {
        {"id-orphan", "Zeta", "Fills"},           {"id-mat", "Material", "Building Materials"},
        {"id-custom", "Custom", "Layers"},         {"id-old-len", "Length", "Pens"},
        {"id-len", "Length", ""},                  {"id-gone", "Abc", "Pens"},
    };
    const auto props = std::vector<Property>{property("a", "Material"), property("b", "Custom"),
                                             property("c", "Length"), property("d", "PenColor")};
    const auto refreshed = refresh_type_mappings(props, current);
    // Material was stored with "Building Materials" and goes back to its default, while Custom has
    // no default and keeps "Layers". Zeta and Abc belong to no property and follow in stored
    // order, not sorted.
    EXPECT_EQ(shape(refreshed), (std::vector<std::string>{"Custom=Layers", "Length=", "Material=Surfaces", "PenColor=Pens",
                                                          "Zeta=Fills", "Abc=Pens"}));
    EXPECT_EQ(refreshed[0].id, "id-custom");
    EXPECT_EQ(refreshed[1].id, "id-len");  // the later of two mappings of one type wins
    EXPECT_EQ(refreshed[2].id, "id-mat");
    // PenColor is the one type in use without a stored mapping, so it gets a new id of 36
    // characters.
    EXPECT_EQ(refreshed[3].id.size(), 36u);

    // The diff agrees with the refresh on the same input: added and kept together are the types in
    // use, and kept already shows the restored label of Material, not the stored one.
    const MappingDiff diff = diff_type_mappings(props, current);
    EXPECT_EQ(shape(diff.added), (std::vector<std::string>{"PenColor=Pens"}));
    EXPECT_EQ(shape(diff.kept), (std::vector<std::string>{"Custom=Layers", "Length=", "Material=Surfaces"}));
    EXPECT_EQ(shape(diff.orphaned), (std::vector<std::string>{"Zeta=Fills", "Abc=Pens"}));
}

TEST(Consistency, FindsReplacementsAndValueMappingTypesThatNameNoProperty) {
    const std::vector<Property> props = {property("Porta/caneta", "PenColor"), property("Porta/largura", "Length")};
    const std::vector<ValueMapping> mappings = {{"1", "Pen", "3", "4", false},
                                                {"2", "PenColor", "3", "4", false},
                                                {"3", "Pen", "5", "6", false},
                                                {"4", "Fill", "1", "2", false}};
    const std::vector<GranularReplacement> granular = {
        {"Janela/x", "PenColor", "1", ReplacementSource::Manual, false},
        {"Porta/caneta", "Length", "1", ReplacementSource::Manual, false},  // the type is not looked at
        {"Janela/x", "PenColor", "2", ReplacementSource::Favorite, false},
        {"Janela/x", "PenColor", "3", ReplacementSource::Manual, false}};
    // Replacements are reported one by one, so "Janela/x" appears three times. Types are reported
    // once, in the order they first occur, although "Pen" has two mappings.
    const ConsistencyReport r = find_orphans_in(props, mappings, granular);
    EXPECT_EQ(r.orphaned_granular_count, 3u);
    EXPECT_EQ(r.orphaned_granular_meanings, (std::vector<std::string>{"Janela/x", "Janela/x", "Janela/x"}));
    EXPECT_EQ(r.orphaned_value_mapping_types, (std::vector<std::string>{"Pen", "Fill"}));
    EXPECT_FALSE(r.is_consistent);

    // The second mapping and the second replacement both name something that is loaded, so nothing
    // is reported.
    const ConsistencyReport clean = find_orphans_in(props, {mappings[1]}, {granular[1]});
    EXPECT_EQ(clean, (ConsistencyReport{0, {}, {}, true}));
    // Without properties everything is an orphan.
    EXPECT_EQ(find_orphans_in({}, {mappings[1]}, {granular[1]}).orphaned_granular_count, 1u);
}

}  // namespace
}  // namespace delva
