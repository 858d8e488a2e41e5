/*
 * Checks how an attribute file becomes a flat list of rows, how those rows are merged into a
 * stored list, and how two lists are compared. Most tests start from one sample file, build rows
 * from it, and flatten them to text so that expected lists can be written out and generated ids
 * play no part. The merge tests and the first comparison test use hand-made rows instead, which
 * gives them exact control over types, indexes and colours. The cases share no mutable state,
 * since each builds its own copy of the sample, so they can run in any order.
 */
#include "engine/attribute_list.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace delva {
namespace {

XmlPenTable table(std::uint32_t index, std::vector<XmlPen> pens) {
    return XmlPenTable{index, "Tabela " + std::to_string(index), "guid-" + std::to_string(index), std::move(pens)};
}

XmlAttribute attribute(AttributeKind kind, std::uint32_t index, std::string name) {
    // The fourth member, an empty string, and the default SharedText are the same for all
    // attributes built here, so tests can vary only kind, index and name.
    return XmlAttribute{std::move(kind), index, std::move(name), "", SharedText()};
}

// Pen tables 1 and 2, then layers interrupted by fills, then an element of an unknown kind.
AttributeFile sample_file() {
    AttributeFile f;
    f.pen_tables = {table(1, {{1, 0.1, {1, 2, 3}, "fina"}, {2, 0.2, {4, 5, 6}, "grossa"}}),
                    table(2, {{1, 0.3, {7, 8, 9}, "outra"}})};
    // Pen table attributes and pen_tables are separate lists: clearing pen_tables still leaves
    // these two attributes in place. Layers 1 and 5 are kept apart by a fill so that a placeholder
    // emitted at each change of type, rather than once per type, would show up as a second
    // "Layers|0|X".
    f.attributes = {attribute(AttributeKind::PenTables, 1, "Tabela 1"), attribute(AttributeKind::PenTables, 2, "Tabela 2"),
                    attribute(AttributeKind::Layers, 1, "A"),          attribute(AttributeKind::Fills, 3, "F"),
                    attribute(AttributeKind::Layers, 5, "B"),          attribute(AttributeKind::other("Foo"), 4, "Estranho")};
    return f;
}

// type|index|description|r,g,b for each row: the list without its ids.
std::vector<std::string> shape(const std::vector<Attribute>& rows) {
    std::vector<std::string> out;
    for (const Attribute& a : rows) {
        // The suffix appears only when in_use is set, so an expected string without it also
        // asserts that the flag is false.
        out.push_back(a.type + "|" + a.index + "|" + a.description + "|" + std::to_string(a.color.r) + "," +
                      std::to_string(a.color.g) + "," + std::to_string(a.color.b) + (a.in_use ? "|in use" : ""));
    }
    return out;
}

Attribute row(std::string type, std::string index, std::string description, Color color = {}) {
    // Braced initialisers are evaluated left to right, so the id is built from type and index
    // before they are moved from. Moving the id to a later position would read emptied strings.
    // The id depends only on type and index, which makes repeated calls give equal rows.
    return Attribute{"id-" + type + "-" + index, std::move(type), std::move(index), std::move(description), color, false};
}

// With no table selected, the pens come from the first table. They are preceded by two placeholder
// rows, -1 and 0, while other types get just a 0 row.
TEST(AttributeList, ListsThePensOfTheTableThenEveryAttributeUnderItsLabel) {
    EXPECT_EQ(shape(attribute_list_from_file(sample_file(), std::nullopt)),
              (std::vector<std::string>{
                  "Pens|-1|X|0,0,0", "Pens|0|X|0,0,0", "Pens|1|fina|1,2,3", "Pens|2|grossa|4,5,6",
                  "Pen Tables|0|X|0,0,0", "Pen Tables|1|Tabela 1|0,0,0", "Pen Tables|2|Tabela 2|0,0,0",
                  // One placeholder per type text: the layers after the fills get none.
                  "Layers|0|X|0,0,0", "Layers|1|A|0,0,0", "Fills|0|X|0,0,0", "Fills|3|F|0,0,0", "Layers|5|B|0,0,0",
                  "Foo|0|X|0,0,0", "Foo|4|Estranho|0,0,0"}));
}

TEST(AttributeList, ShowsTheSelectedPenTableOrNoPensAtAll) {
    auto pens_of = [](const std::vector<Attribute>& rows) {
        std::vector<std::string> out;
        for (const auto& s : shape(rows)) {
            // The trailing bar makes the whole type text match, not just its beginning.
            if (s.starts_with("Pens|")) out.push_back(s);
        }
        return out;
    };
    EXPECT_EQ(pens_of(attribute_list_from_file(sample_file(), 2u)),
              (std::vector<std::string>{"Pens|-1|X|0,0,0", "Pens|0|X|0,0,0", "Pens|1|outra|7,8,9"}));
    // A selected table that the file lacks yields no pens, not even the -1 and 0 placeholders, and
    // there is no fallback to the first table.
    EXPECT_TRUE(pens_of(attribute_list_from_file(sample_file(), 9u)).empty());

    AttributeFile no_tables = sample_file();
    no_tables.pen_tables.clear();
    EXPECT_TRUE(pens_of(attribute_list_from_file(no_tables, std::nullopt)).empty());
    EXPECT_EQ(pen_rows_from_file(sample_file(), 2u).size(), 3u);
    EXPECT_TRUE(pen_rows_from_file(no_tables, 1u).empty());
}

TEST(AttributeList, PenRowsAreExactlyThePensRowsOfTheWholeList) {
    // An element named "Pens" at attribute level is listed under the label "Pens" as well, so
    // a pen-set change has to rebuild its rows together with the pens.
    AttributeFile with_pens_kind = sample_file();
    with_pens_kind.attributes.push_back(attribute(AttributeKind::other("Pens"), 8, "Elemento Pens"));
    AttributeFile pens_kind_only = with_pens_kind;
    pens_kind_only.pen_tables.clear();
    struct Case {
        std::string name;
        AttributeFile file;
        std::optional<std::uint32_t> table;
    };
    const std::vector<Case> cases = {
        {"first table", sample_file(), std::nullopt},
        {"second table", sample_file(), 2u},
        {"missing table", sample_file(), 9u},
        {"a kind named Pens", with_pens_kind, 2u},
        {"a kind named Pens without pen tables", pens_kind_only, std::nullopt},
    };
    for (const auto& c : cases) {
        // The expectation is derived from the full list, so the two builders are held to each
        // other: a change to the pen rows in only one of them fails here.
        std::vector<std::string> expected;
        for (const auto& s : shape(attribute_list_from_file(c.file, c.table))) {
            if (s.starts_with("Pens|")) expected.push_back(s);
        }
        EXPECT_EQ(shape(pen_rows_from_file(c.file, c.table)), expected) << c.name;
    }
}

TEST(AttributeList, EveryBuildGivesFreshIdentifiers) {
    const auto first = attribute_list_from_file(sample_file(), std::nullopt);
    const auto second = attribute_list_from_file(sample_file(), std::nullopt);
    EXPECT_EQ(shape(first), shape(second));
    // The pattern is a lower-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (const auto* rows : {&first, &second}) {
        for (const Attribute& a : *rows) {
            EXPECT_TRUE(std::regex_match(a.id, uuid)) << a.id;
            ids.insert(a.id);
        }
    }
    // The set drops duplicates, so the sizes agree only if no id repeats within a build or across
    // both: 14 rows each, 28 ids.
    EXPECT_EQ(ids.size(), first.size() + second.size());
}

TEST(AttributeList, ChoosesTheRememberedPenTableWhenTheFileHasIt) {
    struct Case {
        std::optional<std::uint32_t> remembered;
        std::optional<std::uint32_t> chosen;
    };
    // A remembered table 3 is not in the sample, so the choice falls back to table 1, unlike the
    // list builder, which shows no pens for an unknown table.
    const std::vector<Case> cases = {{std::nullopt, 1u}, {2u, 2u}, {3u, 1u}, {1u, 1u}};
    for (const auto& c : cases) {
        EXPECT_EQ(choose_pen_table(sample_file(), c.remembered), c.chosen) << c.remembered.value_or(0);
    }
    EXPECT_EQ(choose_pen_table(AttributeFile{}, 2u), std::nullopt);
}

TEST(AttributeList, MergeReplacesOnlyTheTypesOfTheNewRows) {
    const std::vector<Attribute> stored = {row("Pens", "1", "a"), row("Layers", "1", "L"), row("Pens", "2", "b"),
                                           row("Fills", "3", "F")};
    const std::vector<Attribute> pens = {row("Pens", "-1", "X"), row("Pens", "7", "c")};
    // Both stored pens go, although their indexes 1 and 2 differ from the new -1 and 7:
    // replacement works by type, not by key. Kept rows hold their order and the new ones follow at
    // the end.
    EXPECT_EQ(shape(merge_attribute_list(stored, pens)),
              (std::vector<std::string>{"Layers|1|L|0,0,0", "Fills|3|F|0,0,0", "Pens|-1|X|0,0,0", "Pens|7|c|0,0,0"}));
    // An empty set of new rows names no type, so nothing is replaced.
    EXPECT_EQ(merge_attribute_list(stored, {}), stored);
    EXPECT_EQ(merge_attribute_list({}, pens), pens);
}

TEST(ImportComparison, ReportsAddedRemovedAndChangedRowsByTypeAndIndex) {
    const std::vector<Attribute> stored = {row("Pens", "1", "preta", {0, 0, 0}), row("Pens", "2", "vermelha", {255, 0, 0}),
                                           row("Pens", "3", "azul"), row("Layers", "1", "L"),
                                           row("Fills", "1", "F")};
    const std::vector<Attribute> rows = {row("Pens", "1", "preta", {1, 0, 0}), row("Pens", "2", "rubra", {255, 0, 0}),
                                         row("Pens", "4", "nova"), row("Layers", "1", "L")};
    const ImportReport r = compare_attribute_lists(stored, rows);
    // This counts the incoming rows, unchanged ones included, not the differences.
    EXPECT_EQ(r.imported_count, 4u);
    EXPECT_EQ(r.types, (std::vector<std::string>{"Layers", "Pens"}));
    EXPECT_EQ(r.added, (std::vector<AttributeSummary>{{"Pens", "4", "nova"}}));
    // Fills are not among the rebuilt types: they are neither compared nor removed.
    EXPECT_EQ(r.removed, (std::vector<AttributeSummary>{{"Pens", "3", "azul"}}));
    // The last field tells whether the colour differs. Pen 1 keeps its description but goes from
    // red 0 to 1, giving true; pen 2 keeps red 255 and only its description changes, giving false.
    EXPECT_EQ(r.changed, (std::vector<AttributeChange>{{"Pens", "1", "preta", "preta", true},
                                                       {"Pens", "2", "vermelha", "rubra", false}}));
    EXPECT_TRUE(r.orphaned_value_mapping_types.empty());
    EXPECT_EQ(r.revision_dropped + r.values_followed + r.values_to_review + r.granular_to_review, 0u);
}

TEST(ImportComparison, AFirstLoadAddsEveryRowAndTheSameRowsChangeNothing) {
    const auto rows = attribute_list_from_file(sample_file(), std::nullopt);
    const ImportReport first = compare_attribute_lists({}, rows);
    EXPECT_EQ(first.added.size(), rows.size());
    EXPECT_EQ(first.types, (std::vector<std::string>{"Fills", "Foo", "Layers", "Pen Tables", "Pens"}));

    // The second build carries different ids, so an empty report also shows that ids take no part
    // in the comparison.
    const ImportReport again = compare_attribute_lists(rows, attribute_list_from_file(sample_file(), std::nullopt));
    EXPECT_TRUE(again.added.empty());
    EXPECT_TRUE(again.removed.empty());
    EXPECT_TRUE(again.changed.empty());
    EXPECT_EQ(again.imported_count, first.imported_count);
}

// An attribute with index 0 shares its key with its type's placeholder row; the rows of one
// key are paired in order, so reading the same file again still reports nothing.
TEST(ImportComparison, AnAttributeWithIndexZeroIsNoChangeOfItsPlaceholder) {
    AttributeFile f = sample_file();
    // Position 3 is just after layer "A" and before the fill, so the key Layers/0 now has two
    // rows: the placeholder first, then "Zero".
    f.attributes.insert(f.attributes.begin() + 3, attribute(AttributeKind::Layers, 0, "Zero"));
    const auto rows = attribute_list_from_file(f, std::nullopt);
    const ImportReport again = compare_attribute_lists(rows, attribute_list_from_file(f, std::nullopt));
    EXPECT_TRUE(again.changed.empty());
    EXPECT_TRUE(again.added.empty());
    EXPECT_TRUE(again.removed.empty());

    AttributeFile renamed = f;
    renamed.attributes[3].name = "Nula";
    // Pairing in order matches placeholder with placeholder and "Zero" with "Nula", leaving one
    // change. Matching by key alone could set "Zero" against the placeholder's "X".
    const ImportReport r = compare_attribute_lists(rows, attribute_list_from_file(renamed, std::nullopt));
    EXPECT_EQ(r.changed, (std::vector<AttributeChange>{{"Layers", "0", "Zero", "Nula", false}}));
}

}  // namespace
}  // namespace delva
