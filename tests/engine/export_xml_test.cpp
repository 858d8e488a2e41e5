/*
 * Runs the attribute export from parsed XML to written document and checks what comes out: the
 * text, the plan of what is replaced or appended, and the parameter files copied beside it. The
 * first tests drive the whole path on the hand-worked fixture; later ones take single stages, such
 * as the document writer, pen tables, reference rewriting and zone stamps, with XML built by small
 * local helpers. Comparisons are mostly of exact text, so the helpers' tabs and line breaks are
 * part of what is tested. Zone stamps go in a fixed order: rows are read, choices are checked
 * against them, then files are copied.
 */
#include "engine/export_xml.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "engine/export_fixture.hpp"
#include "parsers/attribute_xml.hpp"
#include "state/temp_folder.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::spit;
using test::TempFolder;

const fs::path& kExport = test::kExportFixture;
using test::files_below;
using test::slots_exchanging;

// EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a value.
// A text that fails to parse marks the test failed and yields an empty file, so callers that index
// into the result still check its size first.
AttributeFile parse_file(const std::string& text) {
    auto parsed = parse_attribute_xml(text);
    EXPECT_TRUE(parsed.ok());
    return parsed.ok() ? std::move(parsed).value() : AttributeFile{};
}

// The export itself takes no path, so whatever depends on the files beside the source is added to
// the plan here before the comparison.
TEST(AttributeExport, HandWorkedFixtureGivesTheExpectedDocumentPlanAndCopies) {
    const fs::path source = kExport / "source" / "attributes.xml";
    const AttributeFile file = parse_file(slurp(source));
    auto exported = export_attribute_file(file, test::export_fixture_pens(), test::export_fixture_revision(), ExportScope::Changes);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(exported.value().text, slurp(kExport / "expected" / "attributes.xml"));

    auto expected = json::from_text<AttributeExportPlan>(slurp(kExport / "expected" / "plan.json"));
    ASSERT_TRUE(expected.ok());
    AttributeExportPlan plan = exported.value().plan;
    // The stamps are read from the exported text, not the source text, but looked up beside the
    // source. They must be in the plan before the next line, which passes them to the
    // missing-files check.
    plan.zone_stamps = read_zone_stamps(exported.value().text, source.string());
    if (auto w = missing_files_warning(exported.value().text, source.string(), plan.zone_stamps)) plan.warnings.push_back(*w);
    // Compared as compact JSON, so a failure prints both plans in full. The order of items and
    // warnings counts too: the missing-files warning has to come last, as it is pushed last.
    EXPECT_EQ(json::to_compact(plan), json::to_compact(expected.value()));

    // The key is the location the document names and the value is the file to copy there. The copy
    // therefore lands as AddPars/Zone Stamp.xml, and the name of the chosen file does not appear
    // in the output folder.
    const ZoneStampChoices choices = {{"AddPars/Zone Stamp.xml", "AddPars/Zone - Escritórios - Carimbo.xml"}};
    ASSERT_TRUE(check_zone_stamp_choices(plan.zone_stamps, choices, source.string()).ok());
    TempFolder out;
    ASSERT_TRUE(copy_parameter_files(exported.value().text, source.string(), out / "export.xml", choices).ok());
    EXPECT_EQ(files_below(out.path()), (std::vector<std::string>{"AddPars/Texture.jpg", "AddPars/Zone Stamp.xml"}));
    // The list of names was compared just above, so this loop only has to compare contents.
    // Checking names first also catches a file that is absent, which a loop over the copied files
    // would pass over.
    for (const std::string& f : files_below(out.path())) EXPECT_EQ(slurp(out.path() / f), slurp(kExport / "expected" / f)) << f;
}

// Texts XML can carry reach the document escaped and read back as written: markup, entities,
// "]]>" and accents in names and in a pen's description.
TEST(AttributeExport, RevisionTextsReadBackFromTheDocumentAsWritten) {
    const AttributeFile file = parse_file(slurp(kExport / "source" / "attributes.xml"));
    PenRevision pens = test::export_fixture_pens();
    pens.edits[0].description = "Fina <0,13> & \"clara\" ]]> fim";
    AttributeRevision revision = test::export_fixture_revision();
    revision.edits[0].name = "Cotas & <textos> 'ç'";
    // The name holds a literal "&amp;", which must come back as those five characters. That needs
    // its ampersand escaped again on writing; a writer that took it for a finished entity would
    // read back as a plain "&".
    revision.created = {{AttributeKind::Fills, "c", 12, 90, "Betão &amp; <novo>", "a9000000-0000-4000-8000-0000000000ff", {}}};
    auto exported = export_attribute_file(file, pens, revision, ExportScope::Changes);
    ASSERT_TRUE(exported.ok()) << exported.error();
    const AttributeFile back = parse_file(exported.value().text);
    std::vector<std::string> names;
    // Names are collected in document order, so the expected list also fixes that the layer at 40
    // comes before the new fill at 90.
    for (const XmlAttribute& a : back.attributes) {
        if (a.kind == AttributeKind::Layers && a.index == 40) names.push_back(a.name);
        if (a.kind == AttributeKind::Fills && a.index == 90) names.push_back(a.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Cotas & <textos> 'ç'", "Betão &amp; <novo>"}));
    ASSERT_FALSE(back.pen_tables.empty());
    bool described = false;
    // The pen is sought by its description, not its position, since the fixture also exchanges
    // pens 3 and 7.
    for (const XmlPen& pen : back.pen_tables[0].pens) described = described || pen.description == pens.edits[0].description;
    EXPECT_TRUE(described);
}

TEST(AttributeExport, DocumentIsWrittenLineByLine) {
    // The empty second value is written as Sv="2" and the empty third one leaves out the
    // PlatformSign element.
    XmlHeader header{"2.0", "", ""};
    std::vector<XmlGroup> groups = {{"Layers", "3", {AttributeKind::Layers}}};
    // The group's id "3" appears twice in the result, as RefID of the attributes and of the folder
    // root, and the two must agree for the folder to list the right group.
    const std::string doc =
        write_attribute_document(header, groups, {{AttributeKind::Layers, 5, "<Layer Idx=\"5\"><Name>A</Name></Layer>"}});
    EXPECT_EQ(doc,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              "<AttributeFile Mv=\"2.0\" Sv=\"2\">\n"
              "\t<RegisteredAttributes>\n"
              "\t\t<NumberOfRegisteredAttributes>1</NumberOfRegisteredAttributes>\n"
              "\t\t<Attributes Type=\"Layers\">\n"
              "\t\t\t<RefID>3</RefID>\n"
              "\t\t\t<Layer Idx=\"5\"><Name>A</Name></Layer>\n"
              "\t\t</Attributes>\n"
              "\t</RegisteredAttributes>\n"
              "\t<Folders>\n"
              "\t\t<TypeRoot RefID=\"3\">\n"
              "\t\t\t<Attribute Idx=\"5\" />\n"
              "\t\t</TypeRoot>\n"
              "\t</Folders>\n"
              "</AttributeFile>\n");

    // Escaped header values and group ids; a group that gets nothing has no folder; an
    // attribute's inner lines, carriage returns included, stay as they were.
    header = {"a&b", "", "P"};
    // Only the Layers group receives an attribute. The Fills group still gets its Attributes
    // element, with the quote in its id escaped, but no TypeRoot.
    groups = {{"Fills", "x\"y", {AttributeKind::Fills}}, {"Layers", "2", {AttributeKind::Layers}}};
    const std::string second =
        write_attribute_document(header, groups, {{AttributeKind::Layers, 1, "<Layer>\r\n\t\t<Name>B</Name>\r\n</Layer>"}});
    EXPECT_NE(second.find("<AttributeFile Mv=\"a&amp;b\" Sv=\"2\">\n\t<PlatformSign>P</PlatformSign>\n"), std::string::npos);
    EXPECT_NE(second.find("\t\t<Attributes Type=\"Fills\">\n\t\t\t<RefID>x&quot;y</RefID>\n\t\t</Attributes>\n"),
              std::string::npos);
    EXPECT_EQ(second.find("TypeRoot RefID=\"x"), std::string::npos);
    // Only the first line of the attribute is indented, by three tabs. Indenting the inner lines
    // as well would change text that has to come through as it was loaded.
    EXPECT_NE(second.find("\t\t\t<Layer>\r\n\t\t<Name>B</Name>\r\n</Layer>\n"), std::string::npos);
    // With everything empty the header falls back to Mv="1" and Sv="2".
    EXPECT_NE(write_attribute_document({}, {}, {}).find("<AttributeFile Mv=\"1\" Sv=\"2\">"), std::string::npos);
}

// Width and description are derived from the index, so a pen that moves can still be recognised:
// pen 200 has width 0.200 and description D200 wherever it is written. The extra text goes right
// after the index element, which is where the tests put a name.
std::string pen_xml(std::uint32_t index, std::string_view extra = "") {
    return fmt::format(
        "<Pen>\n\t<Index>{0}</Index>{1}\n\t<Width>0.{0}</Width>\n\t<RGBColor>\n\t\t<Red>1</Red>\n\t\t<Green>2</Green>\n"
        "\t\t<Blue>3</Blue>\n\t\t<Alpha>4</Alpha>\n\t</RGBColor>\n\t<Description>D{0}</Description>\n</Pen>",
        index, extra);
}

// Puts each pen on its own line after one tab. The expected tables are built with the same
// function, so its layout must stay the one the rewrite produces.
std::string table_xml(const std::vector<std::string>& pens) {
    std::string out = "<PenTable Idx=\"1\">\n<Name>T</Name>\n<Pens>";
    for (const std::string& p : pens) out += "\n\t" + p;
    return out + "\n</Pens>\n</PenTable>";
}

TEST(AttributeExport, PenTablesAreWrittenInGridOrderWithTheirEdits) {
    std::vector<std::string> pens;
    // Pen 9 carries the name that already fits its index, so putting pens in order and renaming
    // numbered pens both have nothing to do, and the table must come back byte for byte.
    for (std::uint32_t i = 1; i <= 255; ++i) pens.push_back(pen_xml(i, i == 9 ? "\n\t<Name>Pen9</Name>" : ""));
    const std::string all = table_xml(pens);
    EXPECT_EQ(rewrite_pen_table(all, 1, {}), all) << "the identity leaves a table in index order as it was";

    // A table with a single pen, at 200. After the exchange it is written at 3, and nothing is
    // written at 200, because the table has no pen 3 to put there.
    const std::string one = table_xml({pen_xml(200, "\n\t<Name>Pen200</Name>")});
    std::string at_three = pen_xml(200, "\n\t<Name>Pen3</Name>");
    // Only the index and the numbered name follow the new position; the width 0.200 and
    // description D200 stay with the pen. The 10 characters replaced are "<Index>200".
    at_three.replace(at_three.find("<Index>200"), 10, "<Index>3");
    EXPECT_EQ(rewrite_pen_table(one, 1, {slots_exchanging(3, 200), {}}), table_xml({at_three}));

    struct Case {
        std::string name;
        PenEdit edit;
        std::string expected;  // the pen as written at position 1
    };
    const std::string plain = pen_xml(1);
    // Replaces the first occurrence only, and the text must be there: when find fails, replace
    // throws std::out_of_range. The "<" in "0.1<" ties the match to the end of the width value.
    auto with = [&plain](std::string_view from, std::string_view to) {
        std::string p = plain;
        p.replace(p.find(from), from.size(), to);
        return p;
    };
    // Colours are widened from 8 to 16 bits by a factor of 257: 255 gives 65535, 128 gives 32896
    // and 0 stays 0, while alpha is left alone. Widths are written without trailing zeros, so 3.0
    // becomes "3", and 0.00004 is too small for the decimals kept and becomes "0". Each edit
    // changes its own field and nothing else in the pen.
    const std::vector<Case> cases = {
        {"colour", {1, 1, std::nullopt, Color{255, 128, 0}, std::nullopt},
         with("<Red>1</Red>\n\t\t<Green>2</Green>\n\t\t<Blue>3</Blue>",
              "<Red>65535</Red>\n\t\t<Green>32896</Green>\n\t\t<Blue>0</Blue>")},
        {"width 0.35", {1, 1, 0.35, std::nullopt, std::nullopt}, with("0.1<", "0.35<")},
        {"width 3", {1, 1, 3.0, std::nullopt, std::nullopt}, with("0.1<", "3<")},
        {"width 0.00004", {1, 1, 0.00004, std::nullopt, std::nullopt}, with("0.1<", "0<")},
        {"description", {1, 1, std::nullopt, std::nullopt, std::string("A & B")}, with("D1", "A &amp; B")},
    };
    // Empty slots mean that no pen moves. Each edit is tried twice on table 1: once addressed to
    // it, and once addressed to table 2, which must leave table 1 exactly as it was.
    for (const Case& c : cases) {
        EXPECT_EQ(rewrite_pen_table(table_xml({plain}), 1, {{}, {c.edit}}), table_xml({c.expected})) << c.name;
        PenEdit other_table = c.edit;
        other_table.table = 2;
        EXPECT_EQ(rewrite_pen_table(table_xml({plain}), 1, {{}, {other_table}}), table_xml({plain})) << c.name;
    }

    // A self-closing Description has no text to replace, so a new description must open the
    // element. An empty description gives nothing to write, and the element keeps its short form.
    const std::string empty_description = "<Pen><Index>1</Index><Description/></Pen>";
    EXPECT_EQ(rewrite_pen_table(table_xml({empty_description}), 1, {{}, {{1, 1, {}, {}, std::string("Thin")}}}),
              table_xml({"<Pen><Index>1</Index><Description>Thin</Description></Pen>"}));
    EXPECT_EQ(rewrite_pen_table(table_xml({empty_description}), 1, {{}, {{1, 1, {}, {}, std::string()}}}),
              table_xml({empty_description}));

    // A name follows the position only if, once trimmed, it is "Pen" with a capital, at most one
    // space, and a number; it is then written without the space. Words that merely begin with
    // "Pen", a lower-case "pen 7", a bare "Pen" and a name with two spaces are the user's own text
    // and stay.
    for (const auto& [name, written] : std::vector<std::pair<std::string, std::string>>{
             {"Pen12", "Pen1"}, {" Pen 12 ", "Pen1"}, {"Pencil", "Pencil"}, {"Pendente", "Pendente"},
             {"pen 7", "pen 7"}, {"Pen", "Pen"}, {"Pen  7", "Pen  7"}}) {
        const std::string pen = "<Pen><Index>1</Index><Name>" + name + "</Name></Pen>";
        EXPECT_EQ(rewrite_pen_table(table_xml({pen}), 1, {}),
                  table_xml({"<Pen><Index>1</Index><Name>" + written + "</Name></Pen>"}))
            << name;
    }
}

// The index and name given here are not checked against the raw text, so callers must keep the two
// in step.
XmlAttribute xml_attribute(AttributeKind kind, std::uint32_t index, std::string name, std::string raw) {
    return XmlAttribute{kind, index, std::move(name), "", SharedText(std::move(raw))};
}

TEST(AttributeExport, ReferencesFollowTheAttributesTheyName) {
    ExportMoves moves;
    moves.pens = {{5, 9}};
    moves.kinds[AttributeKind::Fills] = {{12, 30}};
    // The indices that exist after the revision. Fill 12 is missing because it moved to 30, and 14
    // never existed, so a reference left at either one is dangling.
    const RevisedIndices indices = {{AttributeKind::Fills, {30, 13}}, {AttributeKind::LineTypes, {2}}};
    const ReferringAttribute surface{AttributeKind::Surfaces, 4, "Brick"};
    struct Case {
        std::string raw, expected;
        std::vector<std::string> warnings;
    };
    // In order: a fill and a pen that moved; spaces around the number, lost in the rewrite; an
    // existing fill that did not move; and a missing fill, kept but warned about. Zero, negative,
    // non-numeric and empty values are not taken as references, so they neither change nor warn.
    // In the last case the element sits one level too deep: the path to an element decides, not
    // its name alone.
    const std::vector<Case> cases = {
        {"<Material><FillIndex>12</FillIndex><FillColor>5</FillColor></Material>",
         "<Material><FillIndex>30</FillIndex><FillColor>9</FillColor></Material>", {}},
        {"<Material><FillIndex> 12 </FillIndex></Material>", "<Material><FillIndex>30</FillIndex></Material>", {}},
        {"<Material><FillIndex>13</FillIndex></Material>", "<Material><FillIndex>13</FillIndex></Material>", {}},
        {"<Material><FillIndex>14</FillIndex></Material>", "<Material><FillIndex>14</FillIndex></Material>",
         {"Surfaces 4 «Brick» refere Fills 14 que não existe"}},
        {"<Material><FillIndex>0</FillIndex><FillIndex>-1</FillIndex><FillIndex>x</FillIndex><FillIndex/></Material>",
         "<Material><FillIndex>0</FillIndex><FillIndex>-1</FillIndex><FillIndex>x</FillIndex><FillIndex/></Material>", {}},
        {"<Material><X><FillIndex>12</FillIndex></X></Material>", "<Material><X><FillIndex>12</FillIndex></X></Material>", {}},
    };
    for (const Case& c : cases) {
        ReferenceRewrite r = rewrite_references(c.raw, surface, {}, moves, indices);
        EXPECT_EQ(r.text, c.expected) << c.raw;
        EXPECT_EQ(r.warnings, c.warnings) << c.raw;
    }

    // A value the revision wrote is already in the revised numbering.
    ReferenceRewrite written = rewrite_references("<Material><FillIndex>12</FillIndex></Material>", surface,
                                                  {"FillIndex#0"}, moves, indices);
    EXPECT_EQ(written.text, "<Material><FillIndex>12</FillIndex></Material>");
    EXPECT_EQ(written.warnings, std::vector<std::string>{"Surfaces 4 «Brick» refere Fills 12 que não existe"});

    // The Pen directly under CompositeWall stays 5, while the Pen inside SkinFaceLine becomes 9:
    // the same element name is a reference in one place and not in the other. Line type 2 exists
    // and has not moved, so it stays without a warning.
    const std::string composite =
        "<CompositeWall><Pen>5</Pen><Skin><EndFacePen>5</EndFacePen></Skin>"
        "<SkinFaceLine><Pen>5</Pen><LineType>2</LineType></SkinFaceLine></CompositeWall>";
    EXPECT_EQ(rewrite_references(composite, {AttributeKind::Composites, 1, "C"}, {}, moves, indices).text,
              "<CompositeWall><Pen>5</Pen><Skin><EndFacePen>9</EndFacePen></Skin>"
              "<SkinFaceLine><Pen>9</Pen><LineType>2</LineType></SkinFaceLine></CompositeWall>");
    // The spellings OuerPen and PenAtttributeIndex are the ones the rewrite matches. The
    // well-spelled OuterPen beside it is not rewritten and keeps 5, so correcting these names in
    // the test would break it.
    const std::string profile =
        "<Profile><ProfileVectorImage><EdgeOverrideData><OuerPen>5</OuerPen><OuterPen>5</OuterPen></EdgeOverrideData>"
        "<VectorImageData><Objects><hatchObjectsTable><hatchObjectsEntry><FillIdx>12</FillIdx><ExtendedPen>"
        "<PenAtttributeIndex>5</PenAtttributeIndex></ExtendedPen></hatchObjectsEntry></hatchObjectsTable></Objects>"
        "</VectorImageData></ProfileVectorImage></Profile>";
    std::string expected = profile;
    expected.replace(expected.find("<OuerPen>5"), 10, "<OuerPen>9");
    expected.replace(expected.find("<FillIdx>12"), 11, "<FillIdx>30");
    // "Index>5" first occurs at the end of the PenAtttributeIndex tag, so this replaces only that
    // value.
    expected.replace(expected.find("Index>5"), 7, "Index>9");
    EXPECT_EQ(rewrite_references(profile, {AttributeKind::Profiles, 1, "P"}, {}, moves, indices).text, expected);
}

// Index and name stand both in the tag and in child elements.
std::string layer_xml(std::uint32_t index, std::string_view name) {
    return fmt::format("<Layer Idx=\"{0}\" Name=\"{1}\">\n\t<Name>{1}</Name>\n\t<Index>{0}</Index>\n</Layer>", index,
                       name);
}

// The smallest file that has the links the plan test needs: the combination names layer 12 through
// LayerIndex, and the only profile holds the nObject element. Attribute positions matter as well,
// since one test empties attributes[1], which is layer 7.
AttributeFile small_file() {
    AttributeFile f;
    f.header = {"1", "2", ""};
    f.groups = {{"Layers", "1", {AttributeKind::Layers}},
                {"LayerCombinations", "2", {AttributeKind::LayerCombinations}},
                {"Profiles", "3", {AttributeKind::Profiles}}};
    f.attributes = {
        xml_attribute(AttributeKind::Layers, 5, "A", layer_xml(5, "A")),
        xml_attribute(AttributeKind::Layers, 7, "B", layer_xml(7, "B")),
        xml_attribute(AttributeKind::Layers, 12, "C", layer_xml(12, "C")),
        xml_attribute(AttributeKind::LayerCombinations, 1, "K",
                      "<LayerCombination Idx=\"1\" Name=\"K\">\n\t<Name>K</Name>\n\t<Index>1</Index>\n"
                      "\t<LayerIndex>12</LayerIndex>\n\t<LayerStatus>\n\t\t<Hidden>false</Hidden>\n\t</LayerStatus>\n"
                      "</LayerCombination>"),
        xml_attribute(AttributeKind::Profiles, 1, "P", "<Profile><Name>P</Name><X nObject=\"2\"/></Profile>"),
    };
    return f;
}

// Reduces each plan item to one line, so a mismatch is readable. Action and reason go through JSON
// and therefore keep their quotes, which is why the expected strings are raw literals.
std::vector<std::string> plan_shape(const AttributeExportPlan& plan) {
    std::vector<std::string> out;
    for (const ExportPlanItem& i : plan.items) {
        out.push_back(fmt::format("{} {} {} {} {}", attribute_kind_label(i.kind), i.index, i.name,
                                  json::to_compact(i.action), json::to_compact(i.reason)));
    }
    return out;
}

TEST(AttributeExport, PlanSaysWhatIsWrittenAndWhy) {
    const AttributeFile file = small_file();
    // With nothing revised, the Changes scope has nothing to write and is an error rather than an
    // empty document. The All scope accepts the same input and lists every attribute as unchanged.
    auto none = export_attribute_file(file, {}, {}, ExportScope::Changes);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Não há alterações nos atributos novos para exportar");

    auto all = export_attribute_file(file, {}, {}, ExportScope::All);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(plan_shape(all.value().plan),
              (std::vector<std::string>{R"(Layers 5 A "replace" "unchanged")", R"(Layers 7 B "replace" "unchanged")",
                                        R"(Layers 12 C "replace" "unchanged")",
                                        R"(Layer Combinations 1 K "replace" "unchanged")",
                                        R"(Profiles 1 P "replace" "unchanged")"}));
    EXPECT_TRUE(all.value().plan.warnings.empty()) << "no profile warning without moves";

    // Layer 7 to 40, nothing to 7: appended and left behind. Renaming layer 5 keeps its place.
    AttributeRevision r;
    r.edits = {{AttributeKind::Layers, 7, 40, "B"}, {AttributeKind::Layers, 5, 5, "A2"}};
    r.fields = {{AttributeKind::LayerCombinations, 1, "LayerStatus#0/Hidden#0", "true"}};
    auto moved = export_attribute_file(file, {}, r, ExportScope::Changes);
    ASSERT_TRUE(moved.ok()) << moved.error();
    // Items keep the file's order, with layer 40 in the place of layer 7. Index 40 is new, hence
    // "append"; the others overwrite an index that exists. Layer 12 is not edited, but the edited
    // combination names it, so it goes along with the reason "references". The profile has no line
    // here and is still the subject of the warning below.
    EXPECT_EQ(plan_shape(moved.value().plan),
              (std::vector<std::string>{R"(Layers 5 A2 "replace" "edited")", R"(Layers 40 B "append" "edited")",
                                        R"(Layers 12 C "replace" "references")",
                                        R"(Layer Combinations 1 K "replace" "edited")"}));
    EXPECT_EQ(moved.value().plan.left_behind, (std::vector<LeftBehindAttribute>{{AttributeKind::Layers, 7, "B"}}));
    EXPECT_EQ(moved.value().plan.warnings,
              std::vector<std::string>{"Há perfis com objectos de desenho além das tramas, cujas canetas e linhas o "
                                       "Delva não reescreve: confirme os perfis no Archicad depois de importar"});

    // Another layer moved onto 7: nothing is left behind there, but at the index that one left.
    r.edits.push_back({AttributeKind::Layers, 12, 7, "C"});
    auto swapped = export_attribute_file(file, {}, r, ExportScope::Changes);
    ASSERT_TRUE(swapped.ok()) << swapped.error();
    EXPECT_EQ(swapped.value().plan.left_behind, (std::vector<LeftBehindAttribute>{{AttributeKind::Layers, 12, "C"}}));
    EXPECT_NE(swapped.value().text.find("<LayerIndex>7</LayerIndex>"), std::string::npos)
        << "the combination follows layer 12 to 7";

    // One attribute without its original text is enough to refuse the whole export. With an empty
    // revision and the Changes scope, this error comes before the one about having nothing to
    // export.
    AttributeFile without_raw = file;
    without_raw.attributes[1].raw = SharedText();
    for (ExportScope scope : {ExportScope::Changes, ExportScope::All}) {
        auto refused = export_attribute_file(without_raw, {}, {}, scope);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(),
                  "O XML dos atributos novos não tem o conteúdo original (projecto guardado numa versão anterior): "
                  "volte a carregar o XML novo");
    }
}

TEST(AttributeExport, ValuesTheRevisionWroteAreNotTranslatedAgain) {
    AttributeFile f;
    f.groups = {{"Fills", "1", {AttributeKind::Fills}}, {"Surfaces", "2", {AttributeKind::Surfaces}}};
    auto fill = [](std::uint32_t i) {
        return xml_attribute(AttributeKind::Fills, i, fmt::format("F{}", i),
                             fmt::format("<Fill><Name>F{0}</Name><Index>{0}</Index></Fill>", i));
    };
    auto surface = [](std::uint32_t i, std::uint32_t fill_index) {
        return xml_attribute(AttributeKind::Surfaces, i, fmt::format("S{}", i),
                             fmt::format("<Material><Name>S{0}</Name><Index>{0}</Index><FillIndex>{1}</FillIndex>"
                                         "</Material>", i, fill_index));
    };
    // Surface 1 starts on fill 14 and surface 2 on fill 12, in the old numbering.
    f.attributes = {fill(12), fill(13), fill(14), surface(1, 14), surface(2, 12)};
    // Fill 12 goes to 30 and fill 13 takes its place; the user points surface 1 at the new 12.
    AttributeRevision r;
    r.edits = {{AttributeKind::Fills, 12, 30, "F12"}, {AttributeKind::Fills, 13, 12, "F13"}};
    // This 12 is in the new numbering and means the former fill 13. Passed through the moves once
    // more, it would become 30 and point at the former fill 12. Surface 2 holds an old 12 that
    // nobody edited, so that one must become 30.
    r.fields = {{AttributeKind::Surfaces, 1, "FillIndex#0", "12"}};
    auto exported = export_attribute_file(f, {}, r, ExportScope::Changes);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_NE(exported.value().text.find("<Material><Name>S1</Name><Index>1</Index><FillIndex>12</FillIndex>"),
              std::string::npos)
        << "the user's choice stands";
    EXPECT_NE(exported.value().text.find("<Material><Name>S2</Name><Index>2</Index><FillIndex>30</FillIndex>"),
              std::string::npos)
        << "the copied reference follows its fill";
}

TEST(AttributeExport, RepeatedReferenceWarningsAreShownOnce) {
    AttributeFile f;
    f.groups = {{"Surfaces", "1", {AttributeKind::Surfaces}}, {"Fills", "2", {AttributeKind::Fills}}};
    f.attributes = {xml_attribute(AttributeKind::Fills, 2, "F", "<Fill><Name>F</Name><Index>2</Index></Fill>"),
                    xml_attribute(AttributeKind::Surfaces, 4, "S",
                                  "<Material><Name>S</Name><Index>4</Index><FillIndex>9</FillIndex>"
                                  "<FillIndex>9</FillIndex><FillColor>3</FillColor></Material>")};
    // Exchanging pens 3 and 4 changes the surface's FillColor, which brings the surface into the
    // export. Its two references to the absent fill 9 would each give the same sentence, but the
    // plan shows it once.
    auto exported = export_attribute_file(f, {slots_exchanging(3, 4), {}}, {}, ExportScope::Changes);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(exported.value().plan.warnings,
              std::vector<std::string>{"Surfaces 4 «S» refere Fills 9 que não existe"});
    auto unchanged = export_attribute_file(f, {}, {}, ExportScope::All);
    ASSERT_TRUE(unchanged.ok());
    EXPECT_TRUE(unchanged.value().plan.warnings.empty()) << "warnings of unchanged attributes are not shown";
}

TEST(AttributeExport, OnlyPlainRelativeLocationsAreUsed) {
    // A usable location is relative, with non-empty parts separated by "/" and none of them "." or
    // "..". Backslashes are refused here; the document reader below turns them into "/" before it
    // applies this rule.
    for (const auto& [text, usable] : std::vector<std::pair<std::string, bool>>{
             {"AddPars/Zone.xml", true},   {"a/b c/d.xml", true}, {"../x.xml", false}, {"/etc/x", false},
             {"C:/x.xml", false},          {"a/./b", false},      {"a//b", false},     {"", false},
             {"AddPars/a\\b", false}}) {
        EXPECT_EQ(is_usable_location(text), usable) << text;
    }
    // Both spellings of AddPars/b/Zone.xml become one entry. Locations that leave the folder, hold
    // an unknown entity or a child element, or are never closed are dropped, while the one spread
    // over lines is trimmed and kept.
    const std::string doc =
        "<Location>..\\x.xml</Location>\n  <Location>/etc/x</Location>\n<Location>C:\\x.xml</Location>\r\n"
        "\t<Location>AddPars\\b\\Zone.xml</Location>\r\n<Location>AddPars-a.xml</Location>\n"
        "<Location>AddPars/b/Zone.xml</Location>\n<X><Location>AddPars\\inline.xml</Location></X>\n"
        "<Location>A &amp; B.xml</Location>\n<Location>&bad;</Location>\n<Location>\n  spread.xml\n</Location>\n"
        "<Location><x/></Location><Location>last.xml</Location><Location>open.xml";
    // Found by element, wherever it stands, as the zone-stamp rows find theirs.
    EXPECT_EQ(referenced_locations(doc),
              (std::vector<std::string>{"A & B.xml", "AddPars/b/Zone.xml", "AddPars/inline.xml", "AddPars-a.xml",
                                        "last.xml", "spread.xml"}));
}

// The location is put in as given, so callers choose between "\" and "/". The stamp name is a
// parameter because the suggestion depends on it, even on the case of its extension.
std::string zone_xml(std::uint32_t index, std::string_view name, std::string_view location,
                     std::string_view stamp = "Carimbo.gsm") {
    return fmt::format(
        "<RoomCategory Idx=\"{0}\">\n\t<Name>{1}</Name>\n\t<Index>{0}</Index>\n\t<StampFileName>{3}</StampFileName>\n"
        "\t<Location>{2}</Location>\n</RoomCategory>\n",
        index, name, location, stamp);
}

TEST(AttributeExport, ZoneStampsOfferTheZoneFilesBesideTheSource) {
    TempFolder folder;
    fs::create_directories(folder / "AddPars");
    for (const char* name : {"Zone - Escritórios - Carimbo.xml", "Zone - Arrumos.xml", "Zone - .xml", "zone - a.xml",
                             "Zone - a.XML", "Present.xml", "Other.xml"}) {
        // Each file contains its own name, so the text of a copy tells which file it was made
        // from.
        spit(folder.path() / "AddPars" / name, name);
    }
    // A folder with a fitting name, which must not be offered as a file.
    fs::create_directories(folder / "AddPars" / "Zone - Folder.xml");
    const std::string source = (folder / "new.xml").string();
    // Categories 2 and 3 name the same missing file in two spellings and share one row, which
    // takes the name of the first. Category 4's file exists and category 5's lies outside the
    // folder, so neither gets a row. Category 6 is alone on Arr.xml.
    const std::string doc = zone_xml(2, "Escritórios", "AddPars\\Stamp.xml") + zone_xml(3, "Outra", "AddPars/Stamp.xml") +
                            zone_xml(4, "Presente", "AddPars\\Present.xml") + zone_xml(5, "Fora", "..\\Stamps\\X.xml") +
                            zone_xml(6, "Arrumos", "AddPars\\Arr.xml", "Carimbo.GSM");

    const std::vector<ZoneStampPlan> rows = read_zone_stamps(doc, source);
    // The prefix "Zone - " and the extension ".xml" are matched with their case, which leaves out
    // "zone - a.xml" and "Zone - a.XML". What stands between them is the candidate's name, and it
    // may be empty.
    const std::vector<ZoneStampCandidate> candidates = {{"AddPars/Zone - .xml", ""},
                                                        {"AddPars/Zone - Arrumos.xml", "Arrumos"},
                                                        {"AddPars/Zone - Escritórios - Carimbo.xml", "Escritórios - Carimbo"}};
    ASSERT_EQ(rows.size(), 2u) << "one row per missing stamp file, only for usable locations";
    EXPECT_EQ(rows[0], (ZoneStampPlan{2, "Escritórios", "AddPars/Stamp.xml", std::string("Carimbo.gsm"), candidates,
                                      std::string("AddPars/Zone - Escritórios - Carimbo.xml")}));
    EXPECT_EQ(rows[1].file, "AddPars/Arr.xml");
    // The upper-case ".GSM" is not taken as a stamp extension, so the name does not match the
    // "Carimbo" candidate, and the word shared with the category is used instead.
    EXPECT_EQ(rows[1].suggested, std::string("AddPars/Zone - Arrumos.xml")) << "the shared word decides";

    // Without a source: every usable location is a row and there is nothing to choose from.
    const std::vector<ZoneStampPlan> sourceless = read_zone_stamps(doc, std::nullopt);
    // Without a folder to look in, no file can be known to be present, so Present.xml gets a row
    // as well.
    ASSERT_EQ(sourceless.size(), 3u);
    EXPECT_TRUE(sourceless[0].candidates.empty());
    EXPECT_EQ(sourceless[0].suggested, std::nullopt);
    EXPECT_FALSE(check_zone_stamp_choices(sourceless, {}, std::nullopt).ok());

    auto missing = check_zone_stamp_choices(rows, {{"AddPars/Stamp.xml", "AddPars/Other.xml"}}, source);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Escolha a zona de onde copiar o selo para: Arrumos");
    // A file that does not exist, a location that climbs out of the folder, and a folder instead
    // of a file. Each is refused in the same way as a missing choice, and the message lists the
    // categories in row order.
    for (std::string bad : {"AddPars/Gone.xml", "../new.xml", "AddPars"}) {
        auto refused = check_zone_stamp_choices(rows, {{"AddPars/Stamp.xml", bad}, {"AddPars/Arr.xml", bad}}, source);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error(), "Escolha a zona de onde copiar o selo para: Escritórios, Arrumos") << bad;
    }

    // A choice outside the candidates is accepted; one choice serves both categories of a file.
    const ZoneStampChoices choices = {{"AddPars/Stamp.xml", "AddPars/Other.xml"},
                                      {"AddPars/Arr.xml", "AddPars/Zone - Arrumos.xml"}};
    ASSERT_TRUE(check_zone_stamp_choices(rows, choices, source).ok());
    TempFolder out;
    ASSERT_TRUE(copy_parameter_files(doc, source, out / "x.xml", choices).ok());
    // Present.xml is copied without being asked about, because it stands beside the source. The
    // location that leaves the folder is not copied.
    EXPECT_EQ(files_below(out.path()),
              (std::vector<std::string>{"AddPars/Arr.xml", "AddPars/Present.xml", "AddPars/Stamp.xml"}));
    EXPECT_EQ(slurp(out / "AddPars/Stamp.xml"), "Other.xml");

    // A chosen stamp that vanished before the copy fails the export.
    fs::remove(folder.path() / "AddPars" / "Other.xml");
    TempFolder again;
    auto failed = copy_parameter_files(doc, source, again / "x.xml", choices);
    ASSERT_FALSE(failed.ok());
    // Only the beginning is compared, since the rest of the message is not fixed by this test.
    EXPECT_TRUE(failed.error().starts_with("Erro ao copiar " + (folder.path() / "AddPars" / "Other.xml").string() + ": "))
        << failed.error();

    // Put back, because the next copy uses the same choices and needs this file again.
    spit(folder.path() / "AddPars" / "Other.xml", "Other.xml");

    // Into the source folder itself: what is there stays, nothing fails.
    ASSERT_TRUE(copy_parameter_files(doc, source, folder / "x.xml", choices).ok());
    EXPECT_EQ(slurp(folder.path() / "AddPars" / "Present.xml"), "Present.xml");
    EXPECT_EQ(slurp(folder.path() / "AddPars" / "Stamp.xml"), "Other.xml") << "a chosen stamp is copied under its own name";

    // By now the copy into the source folder has created Stamp.xml and Arr.xml there, so Gone.png
    // is the only usable location still absent, and the count is 1.
    EXPECT_EQ(missing_files_warning(doc + "<Location>AddPars\\Gone.png</Location>\n", source, rows),
              std::string("Faltam 1 ficheiros da pasta AddPars junto do XML de origem (por exemplo «AddPars/Gone.png»). "
                          "Para os levar, volte a carregar o XML a partir da pasta onde o Archicad o exportou"));
    EXPECT_EQ(missing_files_warning(doc, source, rows), std::nullopt);
}

TEST(AttributeExport, SuggestionPrefersTheStampNameThenSharedWords) {
    const std::vector<ZoneStampCandidate> candidates = {{"a", "Arrumos"}, {"b", "Escritórios - Carimbo"}, {"c", "Sala"}};
    EXPECT_EQ(zone_stamp_candidate_rows(candidates, "Escritórios", std::string("Carimbo.gsm")), std::string("b"));
    // The stamp name outweighs the category: "Arrumos" shares its word with candidate a, but
    // "Carimbo.gsm" names b. With ".GSM" the stamp name no longer counts and a is suggested.
    EXPECT_EQ(zone_stamp_candidate_rows(candidates, "Arrumos", std::string("Carimbo.gsm")), std::string("b"));
    EXPECT_EQ(zone_stamp_candidate_rows(candidates, "Arrumos", std::string("Carimbo.GSM")), std::string("a"));
    // When nothing matches, the first candidate is suggested, so the result is empty only for an
    // empty list.
    EXPECT_EQ(zone_stamp_candidate_rows(candidates, "Nada", std::nullopt), std::string("a"));
    EXPECT_EQ(zone_stamp_candidate_rows({}, "Sala", std::nullopt), std::nullopt);
    // Words are lower-cased and split at spaces and hyphens, while "2º" stays whole although its
    // last character is not ASCII.
    EXPECT_EQ(word_set("Sala-de estar 2º"), (std::unordered_set<std::string>{"sala", "de", "estar", "2º"}));
}

TEST(AttributeExport, RealExportsComeBackAsTheyWereLoaded) {
    for (const char* name : {"layers-lux.xml", "linetypes-basic.xml", "pens-lux.xml"}) {
        const AttributeFile file = parse_file(slurp(fs::path(DELVA_TEST_DATA_DIR) / "attributes-real" / name));
        auto exported = export_attribute_file(file, {}, {}, ExportScope::All);
        ASSERT_TRUE(exported.ok()) << name;
        const AttributeFile back = parse_file(exported.value().text);
        // Must hold before the loop, which uses one index for both files.
        ASSERT_EQ(back.attributes.size(), file.attributes.size()) << name;
        EXPECT_EQ(back.header, file.header) << name;
        EXPECT_EQ(back.groups, file.groups) << name;
        for (std::size_t i = 0; i < file.attributes.size(); ++i) {
            // Some attributes can be rewritten even under an empty revision, so the raw text is
            // compared only where the plan says unchanged. The index must match in either case.
            // Plan item i belongs to attribute i because the All scope lists the attributes in
            // file order.
            const bool unchanged = exported.value().plan.items[i].reason == ExportReason::Unchanged;
            if (unchanged) {
                EXPECT_EQ(back.attributes[i].raw, file.attributes[i].raw) << name << " " << i;
            }
            EXPECT_EQ(back.attributes[i].index, file.attributes[i].index) << name << " " << i;
        }
        EXPECT_EQ(back.pen_tables, file.pen_tables) << name;
    }
}

}  // namespace
}  // namespace delva
