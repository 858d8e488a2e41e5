/*
 * Checks what happens to a stored revision, the value mappings and the granular replacements when
 * a second new attribute file is loaded over an earlier one. A test loads the earlier text, writes
 * revision and values straight into the state, then loads the second text and compares the
 * report's counters, the values and the listed rows. That order matters: the stored numbers are
 * meant in terms of the earlier file, and the second load translates them by pairing attributes by
 * guid or name.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/attributes_fixture.hpp"
#include "models/mapping.hpp"
#include "models/processing_stats.hpp"
#include "models/replacement.hpp"
#include "models/revision.hpp"

namespace delva::test {
namespace {

struct Fill {
    std::uint32_t index;
    std::string name;
    std::string guid;
};
struct Surface {
    std::uint32_t index;
    std::string name;
    std::string guid;
    std::uint32_t fill;
};

// Without a guid the whole element is left out, so the attribute has to be matched by its name.
std::string odb(const std::string& guid) {
    if (guid.empty()) return "";
    return fmt::format("<OdbObj Mv=\"2\" Sv=\"0\"><OdbRef><guid>{}</guid></OdbRef></OdbObj>", guid);
}

// A new attribute file of fills and surfaces.
std::string attribute_file(const std::vector<Fill>& fills, const std::vector<Surface>& surfaces) {
    // The fixed count of 2 stands for the two blocks below, which are written even when a list is
    // empty. Names go in unescaped, so they must hold no characters special to XML.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<AttributeFile Mv=\"1\" Sv=\"2\">\n"
        "<PlatformSign>22359</PlatformSign>\n<RegisteredAttributes>\n"
        "<NumberOfRegisteredAttributes>2</NumberOfRegisteredAttributes>\n"
        "<Attributes Type=\"Schraffurtypen\">\n<RefID>4</RefID>\n";
    for (const Fill& f : fills) {
        out += fmt::format("<Fill Idx=\"{0}\" Name=\"{1}\">{2}<Name>{1}</Name><Index>{0}</Index><Flags>ScaledFill</Flags></Fill>\n",
                           f.index, f.name, odb(f.guid));
    }
    out += "</Attributes>\n<Attributes Type=\"Oberflächen\">\n<RefID>5</RefID>\n";
    for (const Surface& s : surfaces) {
        out += fmt::format(
            "<Material Idx=\"{0}\" Name=\"{1}\">{2}<Name>{1}</Name><Index>{0}</Index><FillIndex>{3}</FillIndex>"
            "<FillColor>3</FillColor></Material>\n",
            s.index, s.name, odb(s.guid), s.fill);
    }
    out += "</Attributes>\n</RegisteredAttributes>\n</AttributeFile>\n";
    return out;
}

class ReloadFollowUp : public AttributeCommandsTest {
protected:
    ImportReport load_new(const std::string& name, const std::string& text) { return load(write_file(name, text), false); }

    // Replaces the revision, both value lists and the statistics in one mutation, without passing
    // through the commands. Ids, meanings and original values are numbered by position, so the
    // first mapping is id-0 with original o0.
    void store(AttributeRevision revision, std::vector<std::pair<std::string, std::string>> mappings,
               std::vector<std::pair<std::string, std::string>> replacements) {
        std::vector<ValueMapping> list;
        for (auto& [type, value] : mappings) {
            list.push_back(ValueMapping{"id-" + std::to_string(list.size()), type, "o" + std::to_string(list.size()),
                                        value, false});
        }
        std::vector<GranularReplacement> granular;
        for (auto& [type, value] : replacements) {
            granular.push_back(GranularReplacement{"m" + std::to_string(granular.size()), type, value,
                                                   ReplacementSource::Manual, false});
        }
        auto m = state().begin_mutation();
        state().attribute_revision.set(m, std::move(revision));
        state().value_mappings.set(m, std::move(list));
        state().granular_replacements.set(m, std::move(granular));
        // Statistics are set to a non-null value so a test can see whether the load cleared them.
        state().processing_stats.set(m, ProcessingStats{});
    }
    // new value and review mark of each value mapping, then of each replacement.
    std::vector<std::string> values() {
        std::vector<std::string> out;
        for (const ValueMapping& v : *state().value_mappings.get()) out.push_back(v.new_value + (v.needs_review ? "?" : ""));
        for (const GranularReplacement& g : *state().granular_replacements.get()) {
            out.push_back(g.new_value + (g.needs_review ? "?" : ""));
        }
        return out;
    }
    static std::string counters(const ImportReport& r) {
        return fmt::format("dropped {} followed {} review {} granular {}", r.revision_dropped, r.values_followed,
                           r.values_to_review, r.granular_to_review);
    }
};

TEST_F(ReloadFollowUp, ARenumberedFileCarriesTheRevisionAndTheValuesToTheNewNumbers) {
    const std::string earlier = attribute_file({{2, "Betão", "G2"}, {3, "Tijolo", "G3"}, {4, "Areia", "G4"}},
                                               {{12, "Reboco", "G12", 2}});
    load_new("earlier.xml", earlier);
    AttributeRevision r;
    // Fill 3 is shown as 30, so in the values below 30 means Tijolo, while 2 and 4 still mean the
    // file's own numbers.
    r.edits = {{AttributeKind::Fills, 3, 30, "Tijolo"}};
    r.fields = {{AttributeKind::Surfaces, 12, "FillIndex#0", "4"}};  // Areia, as the list shows it
    r.created = {{AttributeKind::Surfaces, "c1", 12, 40, "Reboco 2", "A4000000-0000-4000-8000-000000000040", {{"FillIndex#0", "30"}}}};
    store(r, {{"FillPattern", "2"}, {"FillPattern", "30"}, {"FillPattern", " +4 "}, {"FillPattern", "3"}, {"Material", "12"},
              {"PenColor", "2"}},
          {{"FillPattern", "2"}, {"Material", "40"}});

    // Every attribute renumbered, surfaces listed in another order; matched by guid.
    const ImportReport report = load_new(
        "reloaded.xml", attribute_file({{5, "Betão", "G2"}, {6, "Tijolo", "G3"}, {7, "Areia", "G4"}},
                                       {{14, "Reboco", "G12", 5}}));
    // The four are 2 to 5, " +4 " to 7 and Material 12 to 14 among the mappings, and 2 to 5 among
    // the replacements. 30 and 40 are numbers given by the revision and stay; PenColor 2 names a
    // pen, not a fill.
    EXPECT_EQ(counters(report), "dropped 0 followed 4 review 0 granular 0");

    // The source numbers change, not the chosen ones: the edit still leads to 30, and the created
    // surface keeps 40 and its fill 30. The field value 4 meant Areia and becomes 7.
    AttributeRevision carried = r;
    carried.edits[0].original = 6;
    carried.fields[0].original = 14;
    carried.fields[0].value = "7";
    carried.created[0].source = 14;
    EXPECT_EQ(parse<AttributeRevision>(ok("get_attribute_revision")), carried);
    // "3" named Tijolo before the revision moved it; the file's 3 is no shown index any more.
    EXPECT_EQ(values(), (std::vector<std::string>{"5", "30", "7", "3", "14", "2", "5", "40"}));
    EXPECT_EQ(state().processing_stats.get(), nullptr);
    // Rows keep the file's order, not that of the shown numbers: 30 stands between 5 and 7.
    EXPECT_EQ(shape(rows_of_type("Fills", false)),
              (std::vector<std::string>{"Fills|0|X", "Fills|5|Betão", "Fills|30|Tijolo", "Fills|7|Areia"}));
    EXPECT_EQ(shape(rows_of_type("Surfaces", false)),
              (std::vector<std::string>{"Surfaces|0|X", "Surfaces|14|Reboco", "Surfaces|40|Reboco 2"}));

    // The same file again changes nothing and keeps the statistics.
    {
        // The first reload cleared the statistics; they are set again so that their survival can
        // be seen. The braces end the mutation before the load.
        auto m = state().begin_mutation();
        state().processing_stats.set(m, ProcessingStats{});
    }
    EXPECT_EQ(counters(load_new("reloaded.xml", attribute_file({{5, "Betão", "G2"}, {6, "Tijolo", "G3"}, {7, "Areia", "G4"}},
                                                               {{14, "Reboco", "G12", 5}}))),
              "dropped 0 followed 0 review 0 granular 0");
    EXPECT_EQ(parse<AttributeRevision>(ok("get_attribute_revision")), carried);
    EXPECT_NE(state().processing_stats.get(), nullptr);
}

TEST_F(ReloadFollowUp, WhatIsGoneIsFlaggedAndOnlyTheBlamedEditIsDropped) {
    load_new("earlier.xml", attribute_file({{2, "Betão", "G2"}, {3, "Tijolo", "G3"}, {6, "Cal", "G6"}}, {}));
    AttributeRevision r;
    r.edits = {{AttributeKind::Fills, 2, 9, "Betão"},     // the reloaded file has a fill of its own at 9
               {AttributeKind::Fills, 3, 3, "Tijolo cru"},  // Tijolo is gone
               {AttributeKind::Fills, 6, 16, "Cal"}};       // still fits, and stays
    // 9, 3 and 16 are the shown numbers of the edits above: they mean Betão, Tijolo and Cal, not
    // whatever the reloaded file has there.
    store(r, {{"FillPattern", "9"}, {"FillPattern", "3"}, {"FillPattern", "16"}}, {{"FillPattern", "3"}});

    const ImportReport report =
        load_new("reloaded.xml", attribute_file({{2, "Betão", "G2"}, {6, "Cal", "G6"}, {9, "Areia", "G9"}}, {}));
    // Dropped are the edits of 2 and 3. The followed value is 9, which becomes 2 because its edit
    // is gone; 16 still stands. The 3 is counted once as a mapping and once as a replacement.
    EXPECT_EQ(counters(report), "dropped 2 followed 1 review 1 granular 1");
    const AttributeRevision carried = parse<AttributeRevision>(ok("get_attribute_revision"));
    EXPECT_EQ(carried.edits, (std::vector<AttributeEdit>{{AttributeKind::Fills, 6, 16, "Cal"}}));
    // Betão is back at its file index; Tijolo's values keep their text and wait for review.
    EXPECT_EQ(values(), (std::vector<std::string>{"2", "3?", "16", "3?"}));
    EXPECT_EQ(shape(rows_of_type("Fills", false)),
              (std::vector<std::string>{"Fills|0|X", "Fills|2|Betão", "Fills|16|Cal", "Fills|9|Areia"}));
}

TEST_F(ReloadFollowUp, AttributesWithoutGuidMatchByTrimmedNameOnce) {
    load_new("earlier.xml", attribute_file({{2, "Betão", ""}, {3, " Betão ", ""}, {4, "Tijolo", "G4"}, {5, "Tijolo", ""}}, {}));
    store({}, {{"FillPattern", "2"}, {"FillPattern", "3"}, {"FillPattern", "4"}, {"FillPattern", "5"}}, {});
    // The first Betão takes the one new Betão; the guid match of 4 keeps Tijolo from the name match of 5.
    const ImportReport report = load_new("reloaded.xml", attribute_file({{7, "Betão", ""}, {8, "Tijolo", "G4"}}, {}));
    // 2 goes to 7 and 4 goes to 8. 3 and 5 find no partner left, since a new attribute is handed
    // out once.
    EXPECT_EQ(counters(report), "dropped 0 followed 2 review 2 granular 0");
    EXPECT_EQ(values(), (std::vector<std::string>{"7", "3?", "8", "5?"}));
}

}  // namespace
}  // namespace delva::test
