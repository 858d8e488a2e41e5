/*
 * Checks how a set of attribute changes is applied to a loaded file, pruned, validated and
 * translated between numberings. Small builders write XML text and wrap it with a matching index,
 * name and guid; a sample file collects the results, and tests read values back through flattened
 * field paths such as FillIndex#0. Many checks address attributes by position: 9 is surface 12,
 * and the first created attribute lands at 14. Inserting or reordering sample attributes therefore
 * shifts what those checks look at. Error checks compare both the message and the list entry that
 * is blamed.
 */
#include "engine/attribute_revision.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "util/lower_case.hpp"

#include <fstream>
#include <sstream>

#include "commands/state_commands_fixture.hpp"
#include "engine/attribute_fields.hpp"
#include "engine/xml_rewrite.hpp"
#include "state/app_state.hpp"

namespace delva {
namespace {

using List = RevisionItem::List;

// Gives the text from the opening tag through Index and leaves the element open, so the caller
// must append the body and the closing tag. The index and name each appear twice, in the root tag
// and in child elements, because both places have to stay in step. The name goes in without XML
// escaping, so a name containing & or < would give broken text.
std::string head(std::string_view element, std::uint32_t index, std::string_view name) {
    return fmt::format(
        "<{0} Idx=\"{1}\" Name=\"{2}\">\n\t<OdbObj Mv=\"2\" Sv=\"0\">\n\t\t<OdbRef>\n\t\t\t<guid>G-{0}-{1}</guid>\n"
        "\t\t</OdbRef>\n\t</OdbObj>\n\t<Name>{2}</Name>\n\t<Index>{1}</Index>\n",
        element, index, name);
}

// The guid is rebuilt here with the same pattern that head writes into the text, for example
// G-Layer-4, so the struct and its XML agree. The two patterns have to be changed together.
XmlAttribute attribute(AttributeKind kind, std::string_view element, std::uint32_t index, std::string name,
                       std::string_view body) {
    // The text has to be built before the return statement, because name is moved from there and
    // would no longer be usable for the tag.
    std::string raw = head(element, index, name) + std::string(body) + fmt::format("</{}>", element);
    return XmlAttribute{std::move(kind), index, std::move(name), fmt::format("G-{}-{}", element, index), SharedText(raw)};
}

// The single body field gives tests something on a layer that can be edited besides its index and
// name.
XmlAttribute layer(std::uint32_t index, std::string name) {
    return attribute(AttributeKind::Layers, "Layer", index, std::move(name), "\t<ConnectionClassId>1</ConnectionClassId>\n");
}

XmlAttribute fill(std::uint32_t index, std::string name) {
    return attribute(AttributeKind::Fills, "Fill", index, std::move(name), "\t<Flags>ScaledFill</Flags>\n");
}

// The fill index is written without checking that such a fill exists, which lets tests build
// dangling references such as 66. The pen defaults to 3, the FillColor that tests expect when a
// surface's pen was left alone.
XmlAttribute surface(std::uint32_t index, std::string name, std::uint32_t fill_index, std::uint32_t pen = 3) {
    return attribute(AttributeKind::Surfaces, "Material", index, std::move(name),
                     fmt::format("\t<FillIndex>{}</FillIndex>\n\t<FillColor>{}</FillColor>\n", fill_index, pen));
}

// LayerIndex and LayerStatus are siblings, so they are paired by count: LayerStatus#1 belongs to
// the layer in LayerIndex#1. The block ends in a newline and carries its own indentation, so
// blocks can be joined directly and compared byte for byte with the applied text.
std::string status_block(std::uint32_t layer_index, bool hidden) {
    return fmt::format(
        "\t<LayerIndex>{}</LayerIndex>\n\t<LayerStatus>\n\t\t<Hidden>{}</Hidden>\n\t\t<Locked>false</Locked>\n"
        "\t</LayerStatus>\n",
        layer_index, hidden ? "true" : "false");
}

XmlAttribute combination(std::uint32_t index, std::string name, const std::vector<std::uint32_t>& layers) {
    std::string body;
    // Even layers are hidden and odd ones visible, so a copied status can be recognised: layer 31
    // is odd, yet it must appear hidden when it is copied from layer 4.
    for (std::uint32_t l : layers) body += status_block(l, l % 2 == 0);
    return attribute(AttributeKind::LayerCombinations, "LayerCombination", index, std::move(name), body);
}

// The caller supplies the whole body, so a building material can leave out some cut fill fields,
// as number 8 does with both pens.
XmlAttribute building_material(std::uint32_t index, std::string name, std::string_view fields) {
    return attribute(AttributeKind::BuildingMaterials, "BuildingMaterial", index, std::move(name), fields);
}

// Fill, background pen and contour pen all start at 1, a value that no building material in the
// sample supplies, so a value taken from a material stands out. The spelling PenAtttributeIndex is
// part of the path that the hatch test looks up and must match it exactly.
std::string hatch_entry(std::string_view id, std::uint32_t material) {
    return fmt::format(
        "\t\t<hatchObjectsEntry>\n\t\t\t<UniqueId>{}</UniqueId>\n\t\t\t<BuildMatIdx>{}</BuildMatIdx>\n"
        "\t\t\t<FillIdx>1</FillIdx>\n\t\t\t<FillBkgPen>1</FillBkgPen>\n\t\t\t<ExtendedPen>\n"
        "\t\t\t\t<PenAtttributeIndex>1</PenAtttributeIndex>\n\t\t\t</ExtendedPen>\n\t\t\t<ContourVisible>true</ContourVisible>\n"
        "\t\t</hatchObjectsEntry>\n",
        id, material);
}

// Entries 0 and 2 share the id A while entry 1 has B. That makes one zone spread over two entries,
// with an unrelated one between them.
XmlAttribute profile(std::uint32_t index, std::string name) {
    return attribute(AttributeKind::Profiles, "Profile", index, std::move(name),
                     "\t<ProfileType>2</ProfileType>\n\t<hatchObjectsTable>\n" + hatch_entry("A", 5) + hatch_entry("B", 5) +
                         hatch_entry("A", 5) + "\t</hatchObjectsTable>\n");
}

// Path of the first hatch entry. The number after # counts siblings of the same name from zero, so
// #0 is the first.
constexpr std::string_view kZone = "hatchObjectsTable#0/hatchObjectsEntry#0";

// Layers 1, 4, 5, 9; combinations; fills 2, 3; surfaces 12 and 13; building materials 7 and 8;
// a profile.
AttributeFile sample_file() {
    AttributeFile f;
    // Combination 3 lists layer 30, which the file does not have; a later test creates a layer
    // with that index and expects no second block for it. Both surfaces refer to fills that exist,
    // so an unchanged surface raises no reference error.
    f.attributes = {layer(1, "ARCHICAD Layer"),
                    layer(4, "Paredes"),
                    layer(5, "Portas"),
                    layer(9, "Cotas"),
                    combination(1, "Planta", {1, 4, 9}),
                    combination(2, "Corte", {1, 5}),
                    combination(3, "Tudo", {4, 30}),
                    fill(2, "Betão"),
                    fill(3, "Tijolo"),
                    surface(12, "Reboco branco", 2),
                    surface(13, "Pedra", 3),
                    building_material(7, "Betão armado",
                                      "\t<CutFill>3</CutFill>\n\t<CutFillPen>6</CutFillPen>\n"
                                      "\t<CutFillBackgroundPen>8</CutFillBackgroundPen>\n"),
                    building_material(8, "Isolamento", "\t<CutFill>2</CutFill>\n"),
                    profile(4, "Viga")};
    return f;
}

// Flattens the attribute's text and looks up one path. An absent path gives a marker string
// instead of an exception, so a failed comparison shows what was missing and the test carries on.
std::string field(const XmlAttribute& a, const std::string& path) {
    const FieldMap fields = flatten_xml_fields(a.raw);
    auto it = fields.find(path);
    return it == fields.end() ? "(none)" : it->second;
}

// Matches on kind as well as index, since indexes repeat between kinds: layer 1 and combination 1
// both exist. The returned reference points into r, which must outlive it.
const XmlAttribute& find(const RevisedAttributeFile& r, const AttributeKind& kind, std::uint32_t index) {
    for (const XmlAttribute& a : r.file.attributes) {
        if (a.kind == kind && a.index == index) return a;
    }
    ADD_FAILURE() << "no attribute " << attribute_kind_label(kind) << " " << index;
    // A reference must be returned even when nothing matches. ADD_FAILURE does not stop the test,
    // so the static empty attribute gives the following checks something valid to read.
    static const XmlAttribute none;
    return none;
}

// Shortcut for revisions expected to succeed. It returns a value, so it cannot use the fatal
// ASSERT macros; a failure is recorded and the test goes on.
RevisedAttributeFile applied(const AttributeRevision& r, const AttributeFile& f = sample_file()) {
    auto result = apply_field_edits(r, f);
    EXPECT_TRUE(result.ok()) << result.error().message;
    // Without this check, value() would be called on a failed result. The empty file returned
    // instead makes later lookups fail in turn.
    return result.ok() ? std::move(result).value() : RevisedAttributeFile{};
}

// Derives a well-formed guid from the index by padding it to twelve digits: index 40 ends in
// 000000000040. Different indexes therefore give different guids, and tests that are not about
// guids pass that rule. Tests that are about it fill in CreatedAttribute directly.
CreatedAttribute created(AttributeKind kind, std::string id, std::uint32_t source, std::uint32_t index, std::string name,
                         std::vector<FieldValue> fields = {}) {
    return CreatedAttribute{std::move(kind), std::move(id), source, index, std::move(name), fmt::format("00000000-0000-4000-8000-{:012}", index),
                            std::move(fields)};
}

// Reads in binary mode so that line endings reach the test unchanged. A file that cannot be opened
// gives an empty string rather than an error here.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(DELVA_SOURCE_DIR) + "/tests/fixtures/attributes/fields/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Editors usually end a file with a newline; removing it makes the text stop at its closing
    // tag, as the text built by attribute does.
    std::string text = ss.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// --- Applying --------------------------------------------------------------------------------

TEST(AttributeRevisionApplied, AnEmptyRevisionGivesTheFileWithAnOriginPerAttribute) {
    const AttributeFile f = sample_file();
    const RevisedAttributeFile r = applied({}, f);
    EXPECT_EQ(r.file, f);
    ASSERT_EQ(r.origins.size(), f.attributes.size());
    // Position 9 holds surface 12: an origin records the index in the loaded file, not the
    // position in the list.
    EXPECT_EQ(r.origins[9], AttributeOrigin::file(12));
}

TEST(AttributeRevisionApplied, RenumbersAndRenamesAfterWritingTheFieldEditsByTheFileIndex) {
    AttributeRevision rev;
    // The edit of fill 77 matches nothing in the sample and must be skipped without an error, as
    // must the field edit of surface 99 below.
    rev.edits = {{AttributeKind::Layers, 5, 40, "Portas e janelas"}, {AttributeKind::Surfaces, 12, 20, "Reboco"},
                 {AttributeKind::Fills, 77, 78, "sem atributo"}};
    // Field edits name the attribute by its loaded index, 12, even though the same revision moves
    // it to 20. Looking it up after renumbering would find no surface 12.
    rev.fields = {{AttributeKind::Surfaces, 12, "FillIndex#0", "3"}, {AttributeKind::Surfaces, 99, "FillIndex#0", "3"}};
    const RevisedAttributeFile r = applied(rev);
    const XmlAttribute& l = find(r, AttributeKind::Layers, 40);
    EXPECT_EQ(l.name, "Portas e janelas");
    EXPECT_EQ(field(l, "Index#0"), "40");
    EXPECT_EQ(field(l, "Name#0"), "Portas e janelas");
    // The root tag repeats the index and name, and field paths for Index and Name do not cover it,
    // so it is checked separately.
    EXPECT_NE(l.raw.view().find(R"(<Layer Idx="40" Name="Portas e janelas">)"), std::string_view::npos);
    const XmlAttribute& s = find(r, AttributeKind::Surfaces, 20);
    EXPECT_EQ(field(s, "FillIndex#0"), "3");
    // The origin still says 12 although the surface is now 20, which keeps the link back to the
    // loaded attribute.
    EXPECT_EQ(r.origins[9], AttributeOrigin::file(12));
    // The written path is remembered so that translating references later can tell values set by
    // the revision from values copied out of the file.
    EXPECT_TRUE(r.revised_paths[9].count("FillIndex#0"));
    // References to the renumbered layer elsewhere are the export's business.
    EXPECT_EQ(find(r, AttributeKind::LayerCombinations, 2).raw, sample_file().attributes[5].raw);
}

TEST(AttributeRevisionApplied, ARefusedFieldEditNamesTheAttributeAsLoadedAndTheEdit) {
    AttributeRevision rev;
    rev.edits = {{AttributeKind::Surfaces, 12, 20, "Reboco"}};
    // The first value, pen 4, is accepted and the second, 900, is refused, so the blame must fall
    // on entry 1 even though both entries name the same field.
    rev.fields = {{AttributeKind::Surfaces, 12, "FillColor#0", "4"}, {AttributeKind::Surfaces, 12, "FillColor#0", "900"}};
    auto r = apply_field_edits(rev, sample_file());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Surfaces 12 «Reboco branco»: FillColor#0: caneta 900 fora de 1–255");
    EXPECT_EQ(r.error().items, (std::vector<RevisionItem>{{List::Fields, 1}}));
}

TEST(AttributeRevisionApplied, ACreatedAttributeCopiesItsSourceAsLoaded) {
    AttributeRevision rev;
    // The source's own edits do not reach the copy.
    rev.edits = {{AttributeKind::Surfaces, 12, 30, "Outro nome"}};
    rev.fields = {{AttributeKind::Surfaces, 12, "FillColor#0", "9"}};
    // The copy starts from surface 12 with fill 2 and pen 3. Its own value changes the fill to 3,
    // while the pen stays 3 and does not become the 9 that the source receives.
    rev.created = {created(AttributeKind::Surfaces, "c1", 12, 40, "Reboco & cal", {{"FillIndex#0", "3"}})};
    // Applying does not check the form of a guid; validation does that. The angle brackets show
    // that the value is escaped when written into the text.
    rev.created[0].guid = "G<40>";
    const RevisedAttributeFile r = applied(rev);
    ASSERT_EQ(r.file.attributes.size(), sample_file().attributes.size() + 1);
    const XmlAttribute& c = r.file.attributes.back();
    EXPECT_EQ(r.origins.back(), AttributeOrigin::created("c1"));
    EXPECT_EQ(c.index, 40u);
    EXPECT_EQ(c.name, "Reboco & cal");
    EXPECT_EQ(c.guid, "G<40>");
    EXPECT_EQ(field(c, "OdbObj#0/OdbRef#0/guid#0"), "G<40>");
    // Reading the field gives the decoded guid, so the stored text is searched as well to see the
    // escaped form.
    EXPECT_NE(c.raw.view().find("<guid>G&lt;40&gt;</guid>"), std::string_view::npos);
    EXPECT_EQ(field(c, "Index#0"), "40");
    EXPECT_EQ(field(c, "Name#0"), "Reboco & cal");
    EXPECT_EQ(field(c, "FillIndex#0"), "3");
    EXPECT_EQ(field(c, "FillColor#0"), "3");
    // Just the field value counts as revised. The new index, name and guid are written too but are
    // not listed.
    EXPECT_EQ(r.revised_paths.back(), (RevisedPaths{"FillIndex#0"}));
}

TEST(AttributeRevisionApplied, ACreatedAttributeFailsWithoutItsSourceOrOnARefusedValue) {
    AttributeRevision rev;
    // The first entry has an existing source, surface 13, so the error must name position 1 in the
    // list, not simply the first created attribute.
    rev.created = {created(AttributeKind::Surfaces, "ok", 13, 41, "Bom"), created(AttributeKind::Surfaces, "c2", 14, 42, "Sem origem")};
    auto r = apply_field_edits(rev, sample_file());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "«Sem origem»: o atributo de origem (Surfaces 14) não existe");
    EXPECT_EQ(r.error().items, (std::vector<RevisionItem>{{List::Created, 1}}));

    rev.created = {created(AttributeKind::Surfaces, "c3", 13, 42, "Mau", {{"FillColor#0", "x"}})};
    r = apply_field_edits(rev, sample_file());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "«Mau»: FillColor#0: «x» não é uma caneta");
    EXPECT_EQ(r.error().items, (std::vector<RevisionItem>{{List::Created, 0}}));
}

TEST(AttributeRevisionApplied, ACopyOfAnAttributeWithoutTextHasNoText) {
    AttributeFile f = sample_file();
    // Position 10 is surface 13, the source of the copy below. With no text there is nowhere to
    // write FillIndex, and that must not be an error.
    f.attributes[10].raw = SharedText();
    AttributeRevision rev;
    rev.created = {created(AttributeKind::Surfaces, "c", 13, 50, "Cópia", {{"FillIndex#0", "2"}})};
    const RevisedAttributeFile r = applied(rev, f);
    EXPECT_TRUE(r.file.attributes.back().raw.empty());
    EXPECT_EQ(r.file.attributes.back().index, 50u);
}

TEST(AttributeRevisionApplied, ACreatedLayerIsListedAfterItsSourceInEveryCombinationThatListsIt) {
    AttributeRevision rev;
    // Each new layer is inserted directly after its source. In combination 1 the order goes from
    // 1, 4, 9 to 1, 4, 30, 9 and then to 1, 4, 31, 30, 9.
    rev.created = {created(AttributeKind::Layers, "a", 4, 30, "Paredes 2"), created(AttributeKind::Layers, "b", 4, 31, "Paredes 3")};
    const RevisedAttributeFile r = applied(rev);
    // Both after layer 4's block, the later one first, with its status and indentation.
    EXPECT_EQ(find(r, AttributeKind::LayerCombinations, 1).raw,
              head("LayerCombination", 1, "Planta") + status_block(1, false) + status_block(4, true) +
                  status_block(31, true) + status_block(30, true) + status_block(9, false) + "</LayerCombination>");
    // Paths are counted after both insertions: LayerIndex#2 is layer 31 and #3 is layer 30. Layer
    // 30 was at #2 until the second insertion pushed it down, so a path recorded earlier has to be
    // shifted.
    EXPECT_EQ(r.revised_paths[4], (RevisedPaths{"LayerIndex#2", "LayerIndex#3"}));
    // Not listing layer 4, or already listing layer 30 (then 31 alone is added).
    EXPECT_EQ(find(r, AttributeKind::LayerCombinations, 2).raw, sample_file().attributes[5].raw);
    // The existing block for layer 30 stays where it was and is not repeated; 31 goes between it
    // and layer 4.
    EXPECT_EQ(find(r, AttributeKind::LayerCombinations, 3).raw,
              head("LayerCombination", 3, "Tudo") + status_block(4, true) + status_block(31, true) +
                  status_block(30, true) + "</LayerCombination>");
}

TEST(AttributeRevisionApplied, AHatchTakesTheCutFillAndPensOfTheBuildingMaterialChosenForIt) {
    // The edit names entry 0 alone. Entry 2 has the same UniqueId and must follow, or one zone
    // would end up with two materials.
    const std::string key = std::string(kZone) + "/BuildMatIdx#0";
    auto entry = [](int n, const char* f) { return fmt::format("hatchObjectsTable#0/hatchObjectsEntry#{}/{}", n, f); };
    struct Case {
        const char* what;
        std::string value;
        std::string fill, pen, background;  // of the zone's entries 0 and 2
    };
    // Material 7 supplies fill 3, pen 6 and background 8. Material 8 supplies fill 2 and no pens,
    // so both pens keep their 1. Material 6 is absent from the sample: its number is still
    // written, but nothing else changes.
    const Case cases[] = {
        {"material 7 gives all three", "7", "3", "6", "8"},
        {"material 8 has only a cut fill", "8", "2", "1", "1"},
        {"a material that does not exist", "6", "1", "1", "1"},
    };
    for (const Case& c : cases) {
        AttributeRevision rev;
        rev.fields = {{AttributeKind::Profiles, 4, key, c.value}};
        const RevisedAttributeFile r = applied(rev);
        const XmlAttribute& p = find(r, AttributeKind::Profiles, 4);
        for (int n : {0, 2}) {
            EXPECT_EQ(field(p, entry(n, "BuildMatIdx#0")), c.value) << c.what;
            EXPECT_EQ(field(p, entry(n, "FillIdx#0")), c.fill) << c.what;
            EXPECT_EQ(field(p, entry(n, "ExtendedPen#0/PenAtttributeIndex#0")), c.pen) << c.what;
            EXPECT_EQ(field(p, entry(n, "FillBkgPen#0")), c.background) << c.what;
        }
        EXPECT_EQ(field(p, entry(1, "FillIdx#0")), "1") << c.what;  // another zone
    }
}

TEST(AttributeRevisionApplied, EveryKindIsRenumberedAndCopiedFromItsOwnText) {
    // Each kind has its own XML layout, so each is tried with its own fixture. Pen tables are not
    // listed, since validation refuses to create or edit them through this revision.
    const std::pair<AttributeKind, const char*> kinds[] = {
        {AttributeKind::Layers, "layer.xml"},
        {AttributeKind::LayerCombinations, "layer_combination.xml"},
        {AttributeKind::LineTypes, "line_type.xml"},
        {AttributeKind::Fills, "fill.xml"},
        {AttributeKind::Surfaces, "surface.xml"},
        {AttributeKind::BuildingMaterials, "building_material.xml"},
        {AttributeKind::Composites, "composite.xml"},
        {AttributeKind::Profiles, "profile.xml"},
        {AttributeKind::ZoneCategories, "zone_category.xml"},
        {AttributeKind::MepSystems, "mep_system.xml"},
        {AttributeKind::OperationProfiles, "operation_profile.xml"},
    };
    for (const auto& [kind, name] : kinds) {
        const std::string raw = fixture(name);
        const FieldMap fields = flatten_xml_fields(raw);
        // The index comes from the text itself, so the struct and the XML agree and the edit and
        // the copy below both find the attribute.
        const std::uint32_t index = static_cast<std::uint32_t>(std::stoul(fields.at("Index#0")));
        AttributeFile f;
        f.attributes.push_back({kind, index, fields.at("Name#0"), "", SharedText(raw)});
        AttributeRevision rev;
        rev.edits = {{kind, index, 200, "Renumerado"}};
        rev.created = {created(kind, "c", index, 201, "Cópia")};
        const RevisedAttributeFile r = applied(rev, f);
        ASSERT_EQ(r.file.attributes.size(), 2u) << name;
        EXPECT_EQ(field(r.file.attributes[0], "Index#0"), "200") << name;
        EXPECT_EQ(field(r.file.attributes[0], "Name#0"), "Renumerado") << name;
        EXPECT_EQ(field(r.file.attributes[1], "Index#0"), "201") << name;
        // Index 201 gives a guid ending in 000000000201 through the created helper. The fixture's
        // own guid must have been replaced in the text.
        EXPECT_EQ(field(r.file.attributes[1], "OdbObj#0/OdbRef#0/guid#0"), "00000000-0000-4000-8000-000000000201") << name;
        // Nothing else of the copy changes.
        FieldMap copy = flatten_xml_fields(r.file.attributes[1].raw);
        // The three paths that a copy must change are removed from both maps, so comparing the
        // rest catches any other field that was lost, added or altered.
        for (const char* changed : {"Index#0", "Name#0", "OdbObj#0/OdbRef#0/guid#0"}) copy.erase(changed);
        FieldMap source = fields;
        for (const char* changed : {"Index#0", "Name#0", "OdbObj#0/OdbRef#0/guid#0"}) source.erase(changed);
        EXPECT_EQ(copy, source) << name;
    }
}

TEST(AttributeRevisionApplied, TheStatesRevisionIsLeftOutWithAWarningWhenItCannotBeApplied) {
    AppState state;
    {
        // The inner block ends the mutation object's lifetime before the state is read below.
        auto m = state.begin_mutation();
        AttributeRevision rev;
        // This edit is valid by itself. It is there to show that one refused field, pen 0 on
        // surface 12, keeps the whole attribute revision from being applied.
        rev.edits = {{AttributeKind::Layers, 4, 44, "Paredes"}};
        rev.fields = {{AttributeKind::Surfaces, 12, "FillColor#0", "0"}};
        state.attribute_revision.set(m, rev);
        // Pen changes are held separately and must still take effect when the attribute changes
        // are left out.
        state.pen_revision.set(m, PenRevision{{}, {PenEdit{1, 1, std::nullopt, std::nullopt, "revista"}}});
    }
    AttributeFile f = sample_file();
    f.pen_tables.push_back({1, "Escritório", "", {XmlPen{1, 0.1, Color{}, "Preta"}}});
    // The capture has to exist before the call, since the warning is written during it.
    test::CapturedLog log;
    const AttributeFile shown = apply_attribute_revision(state, f);
    EXPECT_EQ(shown.attributes, f.attributes);
    EXPECT_EQ(shown.pen_tables[0].pens[0].description, "revista");
    // Comparing the whole log also proves that the warning appears once and that nothing else is
    // reported.
    EXPECT_EQ(log.text(),
              "delva_lib::engine::attribute_revision|warning|Revisão de atributos não aplicada: Surfaces 12 «Reboco "
              "branco»: FillColor#0: caneta 0 fora de 1–255\n");
}

// --- Pruning ---------------------------------------------------------------------------------

TEST(AttributeRevisionPruned, DropsWhatWouldChangeLayerOneAndKeepsTheRestInOrder) {
    AttributeRevision rev;
    // The rule concerns layer 1, not index 1 in general, so the edit of fill 1 stays, although the
    // sample has no such fill.
    rev.edits = {{AttributeKind::Layers, 4, 40, "a"}, {AttributeKind::Layers, 1, 2, "b"}, {AttributeKind::Fills, 1, 5, "c"}};
    // To decide on a combination's field, pruning must find which layer the status belongs to.
    // Combination 1 lists 1, 4, 9, so LayerStatus#0 is layer 1's and is dropped, while #1 is layer
    // 4's and is kept. Combination 77 cannot be looked up, so its edit is kept.
    rev.fields = {{AttributeKind::Layers, 1, "ConnectionClassId#0", "2"},
                  {AttributeKind::Layers, 4, "ConnectionClassId#0", "2"},
                  {AttributeKind::LayerCombinations, 1, "LayerStatus#0/Hidden#0", "true"},   // layer 1's status
                  {AttributeKind::LayerCombinations, 1, "LayerStatus#1/Hidden#0", "true"},   // layer 4's
                  {AttributeKind::LayerCombinations, 77, "LayerStatus#0/Hidden#0", "true"}};  // not in the file
    // A created combination is judged by the layers of its source: #0 is layer 1 and goes, #2 is
    // layer 9 and stays. A copy of layer 1 is a new layer at index 11, so its own values are
    // untouched.
    rev.created = {created(AttributeKind::LayerCombinations, "c", 1, 10, "Cópia",
                           {{"LayerStatus#0/Locked#0", "true"}, {"LayerStatus#2/Locked#0", "true"}}),
                   created(AttributeKind::Layers, "l", 1, 11, "Cópia de 1", {{"ConnectionClassId#0", "3"}})};
    const AttributeRevision pruned = prune_attribute_revision(rev, sample_file());
    EXPECT_EQ(pruned.edits, (std::vector<AttributeEdit>{rev.edits[0], rev.edits[2]}));
    EXPECT_EQ(pruned.fields, (std::vector<FieldEdit>{rev.fields[1], rev.fields[3], rev.fields[4]}));
    ASSERT_EQ(pruned.created.size(), 2u);
    // Just the offending value is removed; the created combination itself survives with the rest.
    EXPECT_EQ(pruned.created[0].fields, (std::vector<FieldValue>{{"LayerStatus#2/Locked#0", "true"}}));
    EXPECT_EQ(pruned.created[1], rev.created[1]);
}

// --- Validation ------------------------------------------------------------------------------

TEST(AttributeRevisionValidated, EveryRuleNamesItsMessageAndTheItemToBlame) {
    struct Case {
        const char* what;
        // The braces in the table fill this in the order edits, fields, created.
        AttributeRevision revision;
        std::string message;
        std::vector<RevisionItem> items;
    };
    // Clashes are looked for in the file as it would become, but the blame falls on the revision's
    // entry. Moving fill 2 to 3 collides with fill 3, which comes later and is unedited, yet edit
    // 0 is named. Renaming layer 4 to COTAS quotes the later name, Cotas, and still blames edit 0.
    // Names are compared without case or surrounding blanks, and a no-break space counts as blank.
    // The name with a NUL needs its explicit length of 6, or the string would end at Co.
    const Case cases[] = {
        {"pen sets", {{{AttributeKind::PenTables, 1, 2, "x"}}, {}, {}}, "Os conjuntos de canetas revêem-se na grelha de canetas",
         {{List::Edits, 0}}},
        {"index 0", {{{AttributeKind::Layers, 4, 40, "ok"}, {AttributeKind::Layers, 5, 0, " Portas "}}, {}, {}},
         "Índice inválido em « Portas »", {{List::Edits, 1}}},
        {"blank name", {{{AttributeKind::Layers, 4, 40, " \u00a0"}}, {}, {}}, "Nome vazio no índice 40", {{List::Edits, 0}}},
        {"the same edit twice", {{{AttributeKind::Layers, 4, 40, "a"}, {AttributeKind::Layers, 4, 40, "a"}}, {}, {}},
         "Edição repetida do índice 4", {{List::Edits, 1}}},
        {"created pen set", {{}, {}, {created(AttributeKind::PenTables, "p", 1, 2, "x")}},
         "Os conjuntos de canetas não se criam aqui", {{List::Created, 0}}},
        {"created without index", {{}, {}, {created(AttributeKind::Fills, "f", 2, 0, "Sem índice")}},
         "Atributo criado sem índice ou nome («Sem índice»)", {{List::Created, 0}}},
        {"created without name", {{}, {}, {created(AttributeKind::Fills, "f", 2, 20, "  ")}},
         "Atributo criado sem índice ou nome («  »)", {{List::Created, 0}}},
        {"created with a blank guid",
         {{}, {}, {CreatedAttribute{AttributeKind::Fills, "f", 2, 20, "Nova", " ", {}}}},
         "Atributo criado sem identificação válida («Nova»)", {{List::Created, 0}}},
        {"two created with one id",
         {{}, {}, {created(AttributeKind::Fills, "f", 2, 20, "Uma"), created(AttributeKind::Fills, "f", 2, 21, "Outra")}},
         "Atributo criado sem identificação válida («Outra»)", {{List::Created, 1}}},
        {"a new name with a NUL", {{{AttributeKind::Layers, 4, 4, std::string("Co\0tas", 6)}}, {}, {}},
         "O texto de «Nome» contém um carácter que o XML não admite", {{List::Edits, 0}}},
        {"a new name with U+0001", {{{AttributeKind::Fills, 2, 2, "Bet\x01o"}}, {}, {}},
         "O texto de «Nome» contém um carácter que o XML não admite", {{List::Edits, 0}}},
        {"a created name with U+FFFE", {{}, {}, {created(AttributeKind::Fills, "f", 2, 20, "Nova\xEF\xBF\xBE")}},
         "O texto de «Nome» contém um carácter que o XML não admite", {{List::Created, 0}}},
        {"created with a text that is no guid",
         {{}, {}, {CreatedAttribute{AttributeKind::Fills, "f", 2, 20, "Nova", "G-40", {}}}},
         "Atributo criado sem identificação válida («Nova»)", {{List::Created, 0}}},
        {"created with a guid cut short",
         {{}, {}, {CreatedAttribute{AttributeKind::Fills, "f", 2, 20, "Nova", "A4000000-0000-4000-8000-00000000004", {}}}},
         "Atributo criado sem identificação válida («Nova»)", {{List::Created, 0}}},
        {"two created with one guid, case aside",
         {{}, {}, {CreatedAttribute{AttributeKind::Fills, "f", 2, 20, "Uma", "a4000000-0000-4000-8000-0000000000ab", {}},
                   CreatedAttribute{AttributeKind::Surfaces, "s", 12, 21, "Outra", "A4000000-0000-4000-8000-0000000000AB", {}}}},
         "Atributo criado sem identificação válida («Outra»)", {{List::Created, 1}}},
        {"not applicable", {{}, {{AttributeKind::Surfaces, 12, "Nope#0", "1"}}, {}},
         "Surfaces 12 «Reboco branco»: Campo «Nope#0» não é editável em Surfaces", {{List::Fields, 0}}},
        {"moved onto an unedited index",
         {{{AttributeKind::Layers, 4, 40, "a"}, {AttributeKind::Layers, 5, 9, "b"}}, {}, {}}, "Índice 9 repetido em Layers",
         {{List::Edits, 1}}},
        {"moved onto a later unedited attribute's index",
         {{{AttributeKind::Fills, 2, 3, "Betão"}}, {}, {}}, "Índice 3 repetido em Fills", {{List::Edits, 0}}},
        {"created onto a file index", {{}, {}, {created(AttributeKind::Fills, "f", 2, 3, "Nova")}},
         "Índice 3 repetido em Fills", {{List::Created, 0}}},
        {"renamed onto another name, case and blanks aside",
         {{{AttributeKind::Layers, 9, 9, " paredes "}}, {}, {}}, "Nome « paredes » repetido em Layers", {{List::Edits, 0}}},
        {"renamed earlier onto a later name",
         {{{AttributeKind::Layers, 4, 4, "COTAS"}}, {}, {}}, "Nome «Cotas» repetido em Layers", {{List::Edits, 0}}},
        {"created with a taken name", {{}, {}, {created(AttributeKind::Fills, "f", 2, 20, "tijolo")}},
         "Nome «tijolo» repetido em Fills", {{List::Created, 0}}},
        {"a field edit naming a missing fill",
         {{}, {{AttributeKind::Surfaces, 12, "FillColor#0", "5"}, {AttributeKind::Surfaces, 12, "FillIndex#0", "6"}}, {}},
         "«Reboco branco» refere Fills 6, que não existe", {{List::Fields, 1}}},
        {"a created copy naming a missing fill",
         {{}, {}, {created(AttributeKind::Surfaces, "s", 12, 40, "Nova", {{"FillIndex#0", "6"}})}},
         "«Nova» refere Fills 6, que não existe", {{List::Created, 0}}},
    };
    for (const Case& c : cases) {
        auto r = validate_attribute_revision(c.revision, sample_file());
        // Stops at the first case that is wrongly accepted, because the checks after it read
        // error(), which needs a failed result.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().message, c.message) << c.what;
        EXPECT_EQ(r.error().items, c.items) << c.what;
    }
}

// A copy that keeps its source's guid would give the exported file two attributes Archicad
// takes for one.
TEST(AttributeRevisionValidated, ACreatedAttributeMayNotCarryAGuidTheFileHas) {
    AttributeFile f = sample_file();
    const std::string taken = "5D8C3A10-1B2E-4C7F-9A01-23456789ABCD";
    // Only the struct's guid is replaced; the text keeps G-Layer-4. The check must therefore
    // compare with the attribute's guid member.
    f.attributes[1].guid = taken;
    // The same guid in lower case must be refused too, since letter case does not distinguish
    // guids.
    for (const std::string& guid : {taken, lower_case(taken)}) {
        AttributeRevision r;
        // Index 300 and the name are both free, which leaves the guid as the reason for refusal.
        r.created = {CreatedAttribute{f.attributes[1].kind, "c", f.attributes[1].index, 300, "Cópia", guid, {}}};
        auto checked = validate_attribute_revision(r, f);
        ASSERT_FALSE(checked.ok()) << guid;
        EXPECT_EQ(checked.error().message, "Atributo criado sem identificação válida («Cópia»)");
    }
}

TEST(AttributeRevisionValidated, AcceptsWhatTheFileAlreadyHadAndSwaps) {
    AttributeFile f = sample_file();
    // After trimming and ignoring case this equals layer 4's Paredes. The revision did not cause
    // the clash, so it must not be blamed for it.
    f.attributes.push_back(layer(20, "paredes "));  // a clash of names the file brings itself
    f.attributes.push_back(surface(14, "Solta", 66));  // a reference that was dangling before
    struct Case {
        const char* what;
        AttributeRevision revision;
    };
    // The swap passes because indexes are compared after all edits: 2 becomes 3 and 3 becomes 2,
    // with no repeat at the end. Checking one edit at a time would refuse the first. Surface 14
    // keeps its dangling fill 66, because the edit touches FillColor and not the reference.
    // Surface 99 is not in the file, so its value 66 is never looked up.
    const Case cases[] = {
        {"nothing", {}},
        {"a swap", {{{AttributeKind::Fills, 2, 3, "Betão"}, {AttributeKind::Fills, 3, 2, "Tijolo"}}, {}, {}}},
        {"a blank id", {{}, {}, {created(AttributeKind::Fills, "", 2, 20, "Nova")}}},
        {"an edit that leaves a dangling reference alone", {{}, {{AttributeKind::Surfaces, 14, "FillColor#0", "7"}}, {}}},
        {"a field edit of an attribute the file lacks", {{}, {{AttributeKind::Surfaces, 99, "FillIndex#0", "66"}}, {}}},
    };
    for (const Case& c : cases) {
        auto r = validate_attribute_revision(c.revision, f);
        EXPECT_TRUE(r.ok()) << c.what << ": " << (r.ok() ? "" : r.error().message);
    }
}

TEST(AttributeRevisionValidated, ACopyOfAnAttributeWithADanglingReferenceIsRefused) {
    AttributeFile f = sample_file();
    f.attributes.push_back(surface(14, "Solta", 66));
    AttributeRevision rev;
    // The dangling fill 66 is tolerated on surface 14 itself, but a copy would add a new attribute
    // with the same broken reference, so the created entry is refused even though it sets no
    // fields.
    rev.created = {created(AttributeKind::Surfaces, "s", 14, 40, "Cópia solta")};
    auto r = validate_attribute_revision(rev, f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "«Cópia solta» refere Fills 66, que não existe");
}

// --- Numbering -------------------------------------------------------------------------------

// Fills 2 and 3 swapped: what the file calls fill 2 is now fill 3.
AttributeRevision fills_swapped() {
    AttributeRevision rev;
    // Both edits are needed together: either one alone would put two fills at the same index. The
    // names stay with their fills.
    rev.edits = {{AttributeKind::Fills, 2, 3, "Betão"}, {AttributeKind::Fills, 3, 2, "Tijolo"}};
    return rev;
}

TEST(RevisionNumbering, ValuesTheRevisionWritesAreRevisedAndCopiedOnesTranslated) {
    AttributeRevision rev = fills_swapped();
    rev.fields = {{AttributeKind::Surfaces, 12, "FillIndex#0", "3"}};  // the fill now at 3
    rev.created = {created(AttributeKind::Surfaces, "s", 13, 40, "Cópia de pedra")};  // copies fill 3 as loaded
    const AttributeFile f = sample_file();
    const RevisedAttributeFile r = applied(rev, f);
    // Built from the loaded attributes and the edits, this maps fill 2 to 3 and 3 to 2. Applying
    // the revision leaves copied references in the old numbering; the map is used afterwards to
    // translate them.
    const auto moves = attribute_index_moves(f.attributes, {}, rev.edits);
    const IndexMoves pens = {{3, 5}};
    // Translates one attribute's text and wraps it in a temporary attribute, because field reads
    // nothing but the text. The revised paths are passed along so that values already in the new
    // numbering are not moved a second time.
    auto shown = [&](std::size_t i, const char* path) {
        return field(XmlAttribute{r.file.attributes[i].kind, 0, "", "",
                                  SharedText(in_revised_numbering(r.file.attributes[i].kind, r.file.attributes[i].raw,
                                                                  r.revised_paths[i], pens, moves))},
                     path);
    };
    // Without the recorded path, this 3 would be taken for a loaded index and translated to 2,
    // pointing the surface at the wrong fill.
    EXPECT_EQ(shown(9, "FillIndex#0"), "3");    // as written
    EXPECT_EQ(shown(9, "FillColor#0"), "5");    // the pen, copied, follows the pen moves
    EXPECT_EQ(shown(10, "FillIndex#0"), "2");   // surface 13's fill 3 is now fill 2
    // Position 14 is the created copy. It inherited fill 3 from surface 13 and set no value of its
    // own, so it is translated like its source.
    EXPECT_EQ(shown(14, "FillIndex#0"), "2");   // and so is its copy's
    EXPECT_TRUE(validate_attribute_revision(rev, f).ok());

    // A second swap on top: fill 3 (the surface's choice) is what the file calls fill 2 again.
    AttributeRevision back = rev;
    // Removing the edits restores the loaded numbers, but the field edit still holds its literal
    // 3; it is not rewritten when the numbering changes.
    back.edits.clear();
    EXPECT_TRUE(validate_attribute_revision(back, f).ok());
    const RevisedAttributeFile again = applied(back, f);
    EXPECT_EQ(field(again.file.attributes[9], "FillIndex#0"), "3");
}

TEST(RevisionNumbering, ACopyOfASurfaceWhoseFillMovedPassesAndOneNamingAMissingFillDoesNot) {
    AttributeFile f = sample_file();
    f.attributes.push_back(fill(5, "Areia"));
    // Sharing the name Areia with the fill is no clash, since names are compared within one kind.
    f.attributes.push_back(surface(15, "Areia", 5));
    AttributeRevision rev;
    // Moving fill 5 to 9 leaves index 5 empty, which is what separates the two halves of this
    // test.
    rev.edits = {{AttributeKind::Fills, 5, 9, "Areia"}};
    // The copy inherits fill 5 as loaded. That is translated to 9, which exists, so validation
    // passes.
    rev.created = {created(AttributeKind::Surfaces, "s", 15, 40, "Cópia de areia")};
    EXPECT_TRUE(validate_attribute_revision(rev, f).ok());
    // Fill 5 is no more: the copy refers to it by a field value in the revised numbering.
    rev.created[0].fields = {{"FillIndex#0", "5"}};
    // The digit is the same 5 as before, but now the revision wrote it, so it is looked up
    // untranslated and finds no fill.
    auto r = validate_attribute_revision(rev, f);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "«Cópia de areia» refere Fills 5, que não existe");
}

}  // namespace
}  // namespace delva
