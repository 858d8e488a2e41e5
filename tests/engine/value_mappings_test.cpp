/*
 * Checks which new value is proposed for a property value when one attribute list takes the place
 * of another. For index-valued types the rules run in order: the index a revision moved it to, the
 * same index in the fresh list, then an attribute of the same name; other types keep their value.
 * The fixture holds both lists, the moves and the type mappings, and generate brings them
 * together. Further tests cover the sort order, regeneration against stored mappings and the
 * lookup map made from a list.
 */
#include "engine/value_mappings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "models/mapping.hpp"

namespace delva {
namespace {

// The index is text, not a number, which lets the lists hold " 7" beside "7".
Attribute row(std::string type, std::string index, std::string description) {
    return Attribute{"id", std::move(type), std::move(index), std::move(description), {}, false};
}

Property property(std::string type, PropertyValue value, std::string meaning = "m") {
    return Property{"id", std::move(meaning), std::move(type), std::move(value), std::nullopt, false};
}

// type|original|new for each mapping.
std::vector<std::string> shape(const std::vector<ValueMapping>& list) {
    std::vector<std::string> out;
    for (const ValueMapping& v : list) out.push_back(v.property_type + "|" + v.original_value + "|" + v.new_value);
    return out;
}

// A missing mapping fails the test without ending it. The "?" makes the caller's comparison fail
// too, where an empty string could pass for "nothing proposed".
std::string proposal(const std::vector<ValueMapping>& list, const std::string& type, const std::string& original) {
    for (const ValueMapping& v : list) {
        if (v.property_type == type && v.original_value == original) return v.new_value;
    }
    ADD_FAILURE() << "no mapping " << type << " " << original;
    return "?";
}

class ValueMappingGeneration : public ::testing::Test {
protected:
    // Fills 0 and 7 are both described as "X": a search by name has to pass over row 0 and arrive
    // at 7.
    std::vector<Attribute> fresh = {
        row("Pens", "-1", "X"),       row("Pens", "0", "X"),          row("Pens", "12", "Pen 12"),
        row("Pens", "40", "Pen 40"),  row("Surfaces", "0", "X"),       row("Surfaces", "3", "concrete"),
        row("Surfaces", "9", "Glass"), row("Fills", "0", "X"),          row("Fills", "7", "X"),
        row("Fills", " 7", "Padded"),
    };
    // These rows are matched by name only: pen 13 is called "Pen 40" like the fresh pen 40, and "
    // Concrete " equals "concrete" once trimmed and lower-cased.
    std::vector<Attribute> original = {
        row("Surfaces", "0", "X"), row("Surfaces", "5", "  Concrete "), row("Surfaces", "6", "Wood"),
        row("Fills", "0", "X"),    row("Fills", "8", "X"),              row("Pens", "13", "Pen 40"),
    };
    // Old index to new index under each attribute label. It starts empty, which means no revision
    // moved anything.
    MovesByLabel moves;
    std::vector<TypeMapping> types = default_type_mappings();

    // The context is built in each call, so a test has to set moves and types before it calls
    // this.
    std::vector<ValueMapping> generate(const std::vector<Property>& properties) {
        const ValueMappingContext context{fresh, moves, &original};
        return generate_value_mappings_impl(properties, context, types);
    }
};

TEST_F(ValueMappingGeneration, ProposesTheMovedIndexThenTheSameIndexThenTheSameName) {
    moves["Pens"] = {{12, 40}, {13, 99}};
    const auto list = generate({
        property("PenColor", PropertyValue::text("12")),    // moved to 40, which exists
        property("PenColor", PropertyValue::integer(13)),   // moved to 99, which does not: by name
        property("PenColor", PropertyValue::text("-1")),    // no number, the placeholder row keeps it
        property("Material", PropertyValue::integer(3)),    // same index
        property("Material", PropertyValue::integer(5)),    // by its trimmed, lower-cased name
        property("Material", PropertyValue::integer(6)),    // no new surface of that name
        property("FillPattern", PropertyValue::integer(8)), // named "X" in the original: no placeholder
        property("FillPattern", PropertyValue::text(" 7")), // same index only by the exact text
        property("Surface", PropertyValue::text("5")),      // not index-valued: maps to itself
        property("pencolor", PropertyValue::text("5")),
    });
    EXPECT_EQ(proposal(list, "PenColor", "12"), "40");
    // The move to 99 leads nowhere, so the name decides: original pen 13 is "Pen 40", and the
    // fresh pen of that name has index 40.
    EXPECT_EQ(proposal(list, "PenColor", "13"), "40");
    EXPECT_EQ(proposal(list, "PenColor", "-1"), "-1");
    EXPECT_EQ(proposal(list, "Material", "3"), "3");
    // The fresh list has no surface 5; original surface 5 is "concrete" after folding, which is
    // fresh surface 3.
    EXPECT_EQ(proposal(list, "Material", "5"), "3");
    EXPECT_EQ(proposal(list, "Material", "6"), "");
    EXPECT_EQ(proposal(list, "FillPattern", "8"), "7");
    EXPECT_EQ(proposal(list, "FillPattern", " 7"), " 7");
    EXPECT_EQ(proposal(list, "Surface", "5"), "5");
    // The type name counts with its case: "pencolor" is not treated as PenColor. As a pen it would
    // get an empty proposal, since neither list has a pen 5.
    EXPECT_EQ(proposal(list, "pencolor", "5"), "5");
}

TEST_F(ValueMappingGeneration, AMoveToAMissingIndexSkipsTheSameIndexRule) {
    moves["Pens"] = {{12, 77}};
    // Pen 12 exists in the new list, but the revision moved it away: its name decides, and
    // without an original pen 12 nothing is proposed.
    EXPECT_EQ(proposal(generate({property("PenColor", PropertyValue::integer(12))}), "PenColor", "12"), "");
    // Blanks around the number still read as a move.
    moves["Pens"] = {{12, 40}};
    // The move is looked up by the number 12, but the mapping keeps the value's own text with its
    // blank, so the key here is " 12".
    EXPECT_EQ(proposal(generate({property("PenColor", PropertyValue::text(" 12"))}), "PenColor", " 12"), "40");
}

TEST_F(ValueMappingGeneration, OneMappingPerTypeAndValueTextWithoutALabelNothingIsProposed) {
    // Material has an empty label and PenColor has no type mapping at all. Both end without a
    // proposal, although surface 3 and pen 12 exist in the fresh list.
    types = {{"a", "FillPattern", "Fills"}, {"b", "Material", ""}};
    const auto list = generate({
        property("FillPattern", PropertyValue::integer(5)),
        property("FillPattern", PropertyValue::text("5")),
        property("FillPattern", PropertyValue::floating(5.0)),
        property("Material", PropertyValue::integer(3)),
        property("PenColor", PropertyValue::integer(12)),
    });
    // The integer 5, the text "5" and the float 5.0 share one text and so one mapping. It has a
    // label, but neither list has a fill 5, so its new value is empty as well.
    EXPECT_EQ(shape(list), (std::vector<std::string>{"FillPattern|5|", "Material|3|", "PenColor|12|"}));
    for (const ValueMapping& v : list) {
        EXPECT_EQ(v.id.size(), 36u);
        EXPECT_FALSE(v.needs_review);
    }
}

TEST(ValueMappingSort, OrdersNumbersAsNumbersAndSurvivesACyclicComparison) {
    // The entries of one call share their type, so the order depends on the original values alone.
    auto sorted = [](std::vector<std::string> originals, std::string type = "T") {
        std::vector<ValueMapping> list;
        for (auto& o : originals) list.push_back(ValueMapping{"", type, o, "", false});
        sort_value_mappings(list);
        std::vector<std::string> out;
        for (const ValueMapping& v : list) out.push_back(v.original_value);
        return out;
    };
    // "1e1" reads as 10 and stays behind the "10" it was listed after; "abc" is no number and
    // comes after them.
    EXPECT_EQ(sorted({"abc", "10", "2", "1e1"}), (std::vector<std::string>{"2", "10", "1e1", "abc"}));
    EXPECT_EQ(sorted({"1e1", "10"}), (std::vector<std::string>{"1e1", "10"}));  // equal numbers keep their order
    EXPECT_EQ(sorted({"nan", "3", "1"}), (std::vector<std::string>{"nan", "1", "3"}));

    // "2" < "10" < "1a" < "2": whatever order comes out, every entry is still there once.
    for (auto input : std::vector<std::vector<std::string>>{{"2", "10", "1a"}, {"1a", "10", "2"}, {"10", "2", "1a", "2"}}) {
        std::vector<std::string> out = sorted(input);
        // Both sides are sorted as plain text before they are compared, which removes the order
        // from the question. A lost or doubled entry would still show.
        std::sort(out.begin(), out.end());
        std::sort(input.begin(), input.end());
        EXPECT_EQ(out, input);
    }

    // The type decides before the value, in byte order with capitals first. The values 3, 2, 1 run
    // the other way, so sorting by value first would give the reverse.
    std::vector<ValueMapping> types{{"", "b", "1", "", false}, {"", "a", "2", "", false}, {"", "B", "3", "", false}};
    sort_value_mappings(types);
    EXPECT_EQ(shape(types), (std::vector<std::string>{"B|3|", "a|2|", "b|1|"}));
}

TEST_F(ValueMappingGeneration, RegenerationKeepsDecisionsAddsNewKeysAndKeepsOrDropsOrphans) {
    // Surface 3 exists in the fresh list, so generation alone would propose "3". The stored "9"
    // makes it visible whether the decision or the proposal survives.
    const auto current = std::vector<ValueMapping>{
        {"keep", "Material", "3", "9", true},
        {"gone", "Custom", "z", "y", false},
    };
    const std::vector<Property> properties = {property("Material", PropertyValue::integer(3)),
                                              property("Custom", PropertyValue::text("b"))};
    const ValueMappingContext context{fresh, moves, &original};
    const auto diff = diff_value_mappings(properties, context, types, current);
    // A kept mapping comes back whole, with its id, its new value and its review flag.
    EXPECT_EQ(diff.kept, (std::vector<ValueMapping>{current[0]}));
    EXPECT_EQ(shape(diff.added), (std::vector<std::string>{"Custom|b|b"}));
    EXPECT_EQ(diff.orphaned, (std::vector<ValueMapping>{current[1]}));

    // With false the orphan is merged back and sorted with the rest, so "Custom|z" lands between
    // "Custom|b" and "Material|3". With true it is left out.
    EXPECT_EQ(shape(regenerated_value_mappings(diff, false)),
              (std::vector<std::string>{"Custom|b|b", "Custom|z|y", "Material|3|9"}));
    EXPECT_EQ(shape(regenerated_value_mappings(diff, true)), (std::vector<std::string>{"Custom|b|b", "Material|3|9"}));
}

TEST(ValueMappingMap, LeavesOutEmptyValuesAndLetsTheLaterMappingWin) {
    // For "1" the later "b" replaces "a". For "2" the later mapping is empty and is passed over,
    // so it does not clear the "c" before it.
    const std::vector<ValueMapping> list = {
        {"", "T", "1", "a", false}, {"", "T", "1", "b", false}, {"", "T", "2", "c", false}, {"", "T", "2", "", false}};
    const ValueMappingMap map = value_mapping_map(list);
    EXPECT_EQ(map.at(TextPair("T", "1")), "b");
    EXPECT_EQ(map.at(TextPair("T", "2")), "c");
    EXPECT_EQ(map.size(), 2u);
}

}  // namespace
}  // namespace delva
