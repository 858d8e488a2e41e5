/*
 * Runs the attribute commands by name with JSON arguments, as a client would, then checks the
 * answer and the state behind it. A load reads a file, turns its attributes into rows and merges
 * them by type into one of two independent sides, original or new; its report compares the rows
 * before and after. The pen table selected on a side decides which pens become rows, and revisions
 * alter what the new side shows but not its stored file. State parts are held as shared pointers,
 * so comparing pointers proves that a command did not touch a part, while comparing their contents
 * shows only equality. Tests that look at the unsaved flag first mark the state saved, because a
 * load already sets it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commands/attributes.hpp"
#include "commands/attributes_fixture.hpp"
#include "commands/project.hpp"
#include "engine/attribute_load.hpp"
#include "models/pen_table_info.hpp"
#include "parsers/attribute_xml.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;
using test::ObservedState;

const std::string kThree = "three_pen_tables.xml";

// The rows in list order, which is file order with the pens of the selected table put first. Pens
// get two extra rows, -1 and 0, and any other type gets one "X" row at index 0 where it first
// appears, so layer 7 after the fills adds no second one. The count is 9 attributes, 5
// placeholders, 3 pens and 2 extra pen rows, 19 in total.
const std::vector<std::string> kThreeRows = {
    "Pens|-1|X",          "Pens|0|X",
    "Pens|1|Preta fina",  "Pens|2|Vermelha",
    "Pens|3|Azul",        "Pen Tables|0|X",
    "Pen Tables|1|Escritório", "Pen Tables|2|Impressão",
    "Pen Tables|3|Apresentação", "Layers|0|X",
    "Layers|1|ARCHICAD Layer", "Layers|2|Paredes",
    "Fills|0|X",          "Fills|3|Betão",
    "Layers|7|Mobiliário", "Line Types|0|X",
    "Line Types|1|Contínua", "Foo|0|X",
    "Foo|4|Desconhecido",
};

// Replaces the first occurrence only, so an edit meant for a later one needs a longer `from`. A
// missing `from` fails the test but returns the text unchanged. The function returns a value,
// which rules out ASSERT here, as that needs a void function.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The text without the element that starts at `start` (through its end tag `end`).
std::string without_element(std::string text, const std::string& start, const std::string& end) {
    // The end tag is looked for from the start of the element, so the end tag of an earlier
    // sibling is not taken. With `b` at npos the second search also yields npos, and the text is
    // then left whole.
    auto b = text.find(start);
    auto e = text.find(end, b);
    EXPECT_NE(b, std::string::npos) << start;
    if (b != std::string::npos && e != std::string::npos) text.erase(b, e + end.size() - b);
    return text;
}

// TEST_F takes the suite name from the class, so this empty subclass gives these tests a suite of
// their own while they share the helpers of the base.
class AttributeCommands : public test::AttributeCommandsTest {};

// The count answer is a pair with the original side first. A side without a file answers null for
// its file but an empty list for its pen tables, so callers must handle both forms.
TEST_F(AttributeCommands, AFreshStateHasNoRowsTablesTypesOrFiles) {
    EXPECT_EQ(ok("get_attributes_count"), "[0,0]");
    EXPECT_EQ(ok("get_original_attributes"), "[]");
    EXPECT_EQ(ok("get_new_attributes"), "[]");
    EXPECT_EQ(ok("get_attribute_types"), "[]");
    EXPECT_EQ(ok("get_pen_tables", side_args(true)), "[]");
    EXPECT_EQ(ok("get_attribute_file", side_args(false)), "null");
    // The side has no default: without isOriginal the command is refused.
    EXPECT_EQ(refused("get_pen_tables"), R"("command get_pen_tables missing required key isOriginal")");
}

// With an empty list before it, the comparison finds nothing to match and reports the placeholder
// rows as added too. The imported count is therefore the 19 rows, not the 9 attributes of the
// file.
TEST_F(AttributeCommands, AFirstLoadListsEveryRowAndReportsThemAllAsAdded) {
    const ImportReport report = load(fixture(kThree), true);
    EXPECT_EQ(report.imported_count, kThreeRows.size());
    // Types are reported once each and sorted, unlike the rows, which keep file order.
    EXPECT_EQ(report.types, (std::vector<std::string>{"Fills", "Foo", "Layers", "Line Types", "Pen Tables", "Pens"}));
    ASSERT_EQ(report.added.size(), kThreeRows.size());
    EXPECT_EQ(report.added[2], (AttributeSummary{"Pens", "1", "Preta fina"}));
    EXPECT_TRUE(report.removed.empty());
    EXPECT_TRUE(report.changed.empty());

    EXPECT_EQ(shape(rows(true)), kThreeRows);
    // Position 3 is pen 2, because the rows -1 and 0 come before pen 1.
    EXPECT_EQ(rows(true)[3].color, (Color{255, 0, 0}));
    EXPECT_EQ(ok("get_attributes_count"), "[19,0]");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
    EXPECT_EQ(parse<ImportPaths>(ok("get_import_paths")).original_attributes, fixture(kThree).string());
    // The first table is selected when nothing was selected before. penCount leaves out the two
    // extra rows: table 1 says 3 pens although the list holds 5 pen rows.
    EXPECT_EQ(ok("get_pen_tables", side_args(true)),
              R"([{"index":1,"name":"Escritório","penCount":3,"selected":true},)"
              R"({"index":2,"name":"Impressão","penCount":2,"selected":false},)"
              R"({"index":3,"name":"Apresentação","penCount":1,"selected":false}])");
    EXPECT_EQ(ok("get_pen_tables", side_args(false)), "[]");
}

// Every kind of the format has its rows under its own label, an unknown element under its
// name, and the pens their colours (16-bit channels brought to 8 bits).
TEST_F(AttributeCommands, EveryKindHasItsRowsUnderItsLabel) {
    const std::vector<std::string> expected = {
        "Pens|-1|X",
        "Pens|0|X",
        "Pens|1|Preta",
        "Pens|2|Laranja 16 bits",
        "Pens|3|Azul",
        "Pen Tables|0|X",
        "Pen Tables|1|Escritório",
        "Layers|0|X",
        "Layers|1|ARCHICAD Layer",
        "Layers|2|Paredes",
        "Layer Combinations|0|X",
        "Layer Combinations|1|Planta",
        "Line Types|0|X",
        "Line Types|1|Contínua",
        "Fills|0|X",
        "Fills|3|Betão",
        "Surfaces|0|X",
        "Surfaces|12|Reboco branco",
        "Building Materials|0|X",
        "Building Materials|5|Tijolo",
        "Composites|0|X",
        "Composites|8|Parede dupla",
        "Profiles|0|X",
        "Profiles|4|Viga I",
        "Zone Categories|0|X",
        "Zone Categories|2|Sala",
        "MEP Systems|0|X",
        "MEP Systems|6|Água fria",
        "Operation Profiles|0|X",
        "Operation Profiles|1|Escritório 8h",
        "ZoneStamp|0|X",
        "ZoneStamp|3|Carimbo",
    };
    // Both sides must turn the same file into the same rows. After the second pass both are
    // loaded, which the type list below relies on.
    for (bool original : {true, false}) {
        const ImportReport report = load(fixture("every_kind.xml"), original);
        const auto listed = rows(original);
        EXPECT_EQ(shape(listed), expected);
        EXPECT_EQ(report.imported_count, expected.size());
        // Rows that are not pens carry black, as do the pen rows -1, 0 and 1. Pens 2 and 3 are the
        // coloured ones and are checked by position afterwards.
        for (const Attribute& a : listed) {
            const Color black{0, 0, 0};
            if (a.type != "Pens" || a.index == "1" || a.index == "0" || a.index == "-1") {
                EXPECT_EQ(a.color, black) << a.type << " " << a.index;
            }
        }
        EXPECT_EQ(rows_of_type("Pens", original).at(3).color, (Color{255, 128, 0}));
        EXPECT_EQ(rows_of_type("Pens", original).at(4).color, (Color{0, 0, 255}));
    }
    // Both sides hold the same types here, yet a type is listed once. The order is by byte, so a
    // space sorts before a letter: "Layer Combinations" precedes "Layers" and "Zone Categories"
    // precedes "ZoneStamp".
    EXPECT_EQ(parse<std::vector<std::string>>(ok("get_attribute_types")),
              (std::vector<std::string>{"Building Materials", "Composites", "Fills", "Layer Combinations", "Layers",
                                        "Line Types", "MEP Systems", "Operation Profiles", "Pen Tables", "Pens",
                                        "Profiles", "Surfaces", "Zone Categories", "ZoneStamp"}));
    const auto file = parse<AttributeFile>(ok("get_attribute_file", side_args(true)));
    // There are 14 labels in the list but 13 groups, since pens sit inside a pen table and have no
    // group of their own. Groups follow file order, which puts surfaces at 5 and the unknown
    // element at 12.
    ASSERT_EQ(file.groups.size(), 13u);
    // A group keeps the label written in the file, whatever its language, while the kind beside it
    // is what the row labels come from.
    EXPECT_EQ(file.groups[5].type_label, "Oberflächen");
    EXPECT_EQ(file.groups[5].kinds, std::vector<AttributeKind>{AttributeKind::Surfaces});
    EXPECT_EQ(file.groups[12].kinds, std::vector<AttributeKind>{AttributeKind::other("ZoneStamp")});
}

TEST_F(AttributeCommands, RowsOfATypeMatchItByteForByte) {
    load(fixture(kThree), false);
    // Layers interrupted by fills keep one placeholder, before the first layer.
    EXPECT_EQ(shape(rows_of_type("Layers", false)),
              (std::vector<std::string>{"Layers|0|X", "Layers|1|ARCHICAD Layer", "Layers|2|Paredes", "Layers|7|Mobiliário"}));
    EXPECT_EQ(shape(rows_of_type("Foo", false)), (std::vector<std::string>{"Foo|0|X", "Foo|4|Desconhecido"}));
    // The type is compared with its case, and a query on one side does not see the rows of the
    // other.
    EXPECT_TRUE(rows_of_type("layers", false).empty());
    EXPECT_TRUE(rows_of_type("Layers", true).empty());
    // Only the new side is loaded, so the type list cannot be drawn from the original side alone.
    EXPECT_EQ(ok("get_attribute_types"), R"(["Fills","Foo","Layers","Line Types","Pen Tables","Pens"])");
}

TEST_F(AttributeCommands, AFileWithoutPenTablesHasNoPenRowsAndNoSelection) {
    load(fixture(kThree), true);
    // Proves that a selection exists, so that the null found after the second load shows it was
    // reset and not merely never set.
    ASSERT_TRUE(state().original_side.pen_table.get());
    load(fixture("layers_only.xml"), true);
    EXPECT_EQ(state().original_side.pen_table.get(), nullptr);
    EXPECT_EQ(ok("get_pen_tables", side_args(true)), "[]");
    // The pen rows of the earlier file are not replaced: the new file has no rows of that type.
    load(fixture("layers_only.xml"), false);
    for (const Attribute& a : rows(false)) EXPECT_NE(a.type, "Pens");
    EXPECT_EQ(state().new_side.pen_table.get(), nullptr);
}

// A load keeps the table selected earlier if the new file has it. Here table 3 is selected and
// then missing from the file, so the selection becomes 1 and the pen rows come from table 1.
TEST_F(AttributeCommands, ARememberedTableTheNewFileLacksFallsBackToItsFirst) {
    load(fixture(kThree), false);
    ok("select_pen_table", R"({"isOriginal":false,"index":3})");
    // The leading tabs and the final newline belong to the removed part, so the remaining text
    // looks as if the table had never been there.
    const std::string two_tables = without_element(fixture_text(kThree), "\t\t\t<PenTable Idx=\"3\"", "</PenTable>\n");
    load(write_file("two_tables.xml", two_tables), false);
    EXPECT_EQ(*state().new_side.pen_table.get(), 1u);
    EXPECT_EQ(shape(rows_of_type("Pens", false)),
              (std::vector<std::string>{"Pens|-1|X", "Pens|0|X", "Pens|1|Preta fina", "Pens|2|Vermelha", "Pens|3|Azul"}));
    EXPECT_EQ(parse<std::vector<PenTableInfo>>(ok("get_pen_tables", side_args(false)))[0].selected, true);
}

// Row ids do not survive a reload, even of an identical file, so nothing may hold on to them
// across one. The set is as large as both lists together only if no id repeats within a list or
// between the two.
TEST_F(AttributeCommands, EveryRebuildGivesFreshIds) {
    load(fixture(kThree), true);
    const auto first = rows(true);
    load(fixture(kThree), true);
    const auto second = rows(true);
    EXPECT_EQ(shape(first), shape(second));
    std::set<std::string> ids;
    for (const auto& a : first) ids.insert(a.id);
    for (const auto& a : second) ids.insert(a.id);
    EXPECT_EQ(ids.size(), first.size() + second.size());
}

TEST_F(AttributeCommands, TheAttributeFileIsAnsweredWithoutRawTexts) {
    load(fixture(kThree), false);
    const std::string answer = ok("get_attribute_file", side_args(false));
    EXPECT_EQ(answer.find("\"raw\""), std::string::npos);
    const AttributeFile file = parse<AttributeFile>(answer);
    // The file holds 9 attributes, pen tables included, while the row list of the same file has 19
    // entries. Placeholders and pen rows exist in the list only.
    EXPECT_EQ(file.attributes.size(), 9u);
    EXPECT_EQ(file.pen_tables.size(), 3u);
    EXPECT_EQ(file.header, (XmlHeader{"1", "2", "22359"}));
    // The state keeps the raw texts.
    EXPECT_FALSE(state().new_side.file.get()->attributes[0].raw.empty());
    EXPECT_EQ(ok("get_attribute_file", side_args(true)), "null");
}

TEST_F(AttributeCommands, ARefusedLoadAnswersItsMessageAndChangesNothing) {
    load(fixture(kThree), true);
    // Starts from a loaded and saved state, so a refused load that replaced a part or raised the
    // unsaved flag would show.
    mark_saved_now();
    const fs::path missing = in_home("nowhere.xml");
    const fs::path folder = in_home("a folder.xml");
    fs::create_directories(folder);
    const std::string text = fixture_text(kThree);
    // Ends the text just before the index of the second pen table. One attribute is then complete
    // and the next is open, which is what the message about the incomplete XML counts and names.
    const std::string cut = text.substr(0, text.find("\n\t\t\t\t<Index>2</Index>"));
    // Neither may be read at all: the pipe would block the load, a file past the limit
    // (sparse here, so it costs no space) would take memory that a real export never needs.
    const test::NamedPipe pipe(in_home("pipe.xml"));
    const fs::path huge = in_home("huge.xml");
    // The content starts like a real export and the file is one byte over the limit, so the size
    // is the reason for the refusal.
    test::spit(huge, "<AttributeFile>");
    fs::resize_file(huge, kMaxAttributeFileBytes + 1);
    struct Case {
        fs::path path;
        std::string message;
    };
    // Reading failures name the path, while parsing failures name the place or the attributes
    // concerned. A byte order mark and white space are skipped before the format is judged, hence
    // the text file that begins with them. The position of the control character is the offset of
    // "<Name>Escrit" plus its length: 6 bytes for the tag and 6 for the letters give 12. Giving
    // layer 7 the index 2 makes it collide with Paredes, and the message names both.
    const std::vector<Case> cases = {
        {fixture("only_white_space.xml"),
         "Erro ao processar atributos: Ficheiro vazio: não tem o elemento <AttributeFile> do Gestor de Atributos"},
        {fixture("txt_export.txt"),
         "Formato não suportado: exporte todos os atributos em XML pelo Gestor de Atributos do ArchiCAD (os ficheiros "
         "TXT deixaram de ser aceites)"},
        {write_file("bom_then_text.txt", "\xEF\xBB\xBF \n Stifte\t1\n"),
         "Formato não suportado: exporte todos os atributos em XML pelo Gestor de Atributos do ArchiCAD (os ficheiros "
         "TXT deixaram de ser aceites)"},
        {missing, "Erro ao ler " + missing.string() + ": No such file or directory"},
        {folder, "Erro ao ler " + folder.string() + ": Is a directory"},
        {pipe.path(), "Erro ao ler " + pipe.path().string() + ": não é um ficheiro comum"},
        {huge, "Erro ao ler " + huge.string() + ": File too large"},
        {write_file("latin1.xml", "<AttributeFile><Name>Bet\xE3o</Name></AttributeFile>"),
         "Erro ao ler " + in_home("latin1.xml").string() + ": stream did not contain valid UTF-8"},
        {write_file("control.xml", replaced(text, "<Name>Escritório</Name>", "<Name>Escrit\x01ório</Name>")),
         "Erro ao processar atributos: XML inválido (posição " + std::to_string(text.find("<Name>Escritório") + 12) +
             "): carácter U+0001 que o XML não admite, na linha 14, coluna 17"},
        // The whole file's UTF-8 is checked first, wherever a forbidden character stands.
        {write_file("ffff_then_latin1.xml",
                    replaced(replaced(text, "Type=\"Stifte\"", "Type=\"\xEF\xBF\xBF\""), "Preta fina", "Bet\xE3o")),
         "Erro ao ler " + in_home("ffff_then_latin1.xml").string() + ": stream did not contain valid UTF-8"},
        {write_file("cut.xml", cut),
         "Erro ao processar atributos: XML incompleto: o ficheiro termina dentro de <PenTable> (1 atributos lidos). "
         "Exporte de novo no Gestor de Atributos"},
        {write_file("repeated.xml", replaced(fixture_text(kThree), "<Index>7</Index>", "<Index>2</Index>")),
         "Erro ao processar atributos: XML de atributos inválido: Layers com o índice 2 repetido («Paredes» e "
         "«Mobiliário»)"},
    };
    for (const auto& c : cases) {
        // The original side has rows to lose and the new side is empty, so a refusal must neither
        // damage a loaded side nor start filling an empty one.
        for (bool original : {true, false}) {
            // Taken anew for each attempt, so a change is blamed on the case that caused it. The
            // number of dirty events is part of it: a flag set and cleared again would otherwise
            // go unseen.
            const ObservedState before = ObservedState::of(state(), dirty_events().size());
            EXPECT_EQ(refusal("load_attributes", load_args(c.path, original)), c.message) << c.path;
            before.expect_same(ObservedState::of(state(), dirty_events().size()), c.path.string());
        }
    }
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
}

TEST_F(AttributeCommands, AByteOrderMarkAndBlankLinesBeforeTheXmlLoad) {
    const ImportReport r = load(fixture("bom_and_blank_lines.xml"), true);
    // Two layers and their placeholder.
    EXPECT_EQ(r.imported_count, 3u);
    EXPECT_EQ(shape(rows(true)), (std::vector<std::string>{"Layers|0|X", "Layers|1|ARCHICAD Layer", "Layers|2|Paredes"}));
    // The raw text is cut from the file by position, so it must begin exactly at the element even
    // though a byte order mark and blank lines come before it. The compared start is 14 bytes
    // long.
    EXPECT_EQ(state().original_side.file.get()->attributes[0].raw.view().substr(0, 14), "<Layer Idx=\"1\"");
}

// The comparison ignores the ids, which are new after a reload, and so finds no difference. The
// unsaved flag follows the load itself, not the report.
TEST_F(AttributeCommands, LoadingTheSameFileAgainReportsNoChangeButMarksTheStateUnsaved) {
    const ImportReport first = load(fixture(kThree), false);
    mark_saved_now();
    ASSERT_EQ(ok("has_unsaved_changes"), "false");
    const ImportReport again = load(fixture(kThree), false);
    EXPECT_TRUE(again.added.empty());
    EXPECT_TRUE(again.removed.empty());
    EXPECT_TRUE(again.changed.empty());
    EXPECT_EQ(again.imported_count, first.imported_count);
    EXPECT_EQ(again.types, first.types);
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
    // One event for each change of the flag: the first load, the save and the second load.
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false", "true"}));
}

TEST_F(AttributeCommands, AReloadReportsRenamedRecolouredAddedAndRemovedRows) {
    load(fixture(kThree), true);
    std::string text = fixture_text(kThree);
    // Pen 2 of table 1 changes colour only; the layer Paredes is renamed; line type 1 goes;
    // a line type 2 comes.
    text = replaced(text, "<Red>255</Red>", "<Red>200</Red>");
    text = replaced(text, "<Name>Paredes</Name>", "<Name>Paredes exteriores</Name>");
    // Rows are matched by type and index, not by name. Moving the line type from 1 to 2 is
    // therefore one removal and one addition, although the name stays the same.
    text = replaced(text, "<Index>1</Index>\n\t\t\t</LineType>", "<Index>2</Index>\n\t\t\t</LineType>");
    const ImportReport r = load(write_file("reloaded.xml", text), true);
    EXPECT_EQ(r.added, (std::vector<AttributeSummary>{{"Line Types", "2", "Contínua"}}));
    EXPECT_EQ(r.removed, (std::vector<AttributeSummary>{{"Line Types", "1", "Contínua"}}));
    // The last field tells whether the colour changed. Pen 2 keeps its name and is listed for its
    // colour alone, while the layer is listed for its name alone.
    EXPECT_EQ(r.changed, (std::vector<AttributeChange>{{"Pens", "2", "Vermelha", "Vermelha", true},
                                                       {"Layers", "2", "Paredes", "Paredes exteriores", false}}));
    EXPECT_EQ(ok("get_import_paths").find(in_home("reloaded.xml").string()) != std::string::npos, true);
}

// A load replaces only the types found in the new file. Rows of an absent type stay, so reporting
// them as removed would be false.
TEST_F(AttributeCommands, AReloadWithoutAKindKeepsItsOldRowsAndReportsNoneRemoved) {
    load(fixture(kThree), true);
    const ImportReport r = load(fixture("three_pen_tables_without_fills.xml"), true);
    EXPECT_TRUE(r.removed.empty());
    EXPECT_TRUE(r.added.empty());
    // The report lists the types of this load, so the kept fills are not among them.
    EXPECT_EQ(std::count(r.types.begin(), r.types.end(), "Fills"), 0);
    EXPECT_EQ(shape(rows_of_type("Fills", true)), (std::vector<std::string>{"Fills|0|X", "Fills|3|Betão"}));
    // The merge appends the rebuilt types after the kept ones.
    EXPECT_EQ(rows(true)[0].type, "Fills");
}

// The old and new pen rows are compared by index: pens 1 and 2 exist in both tables and count as
// changed, while pen 3 has no counterpart in table 2 and is removed.
TEST_F(AttributeCommands, SelectingAPenTableRebuildsOnlyThePenRows) {
    load(fixture(kThree), true);
    const auto layers_before = rows_of_type("Layers", true);
    const ImportReport r = parse<ImportReport>(ok("select_pen_table", R"({"isOriginal":true,"index":2})"));
    EXPECT_EQ(r.types, (std::vector<std::string>{"Pens"}));
    // The two pens of table 2 plus the rows -1 and 0.
    EXPECT_EQ(r.imported_count, 4u);
    EXPECT_TRUE(r.added.empty());
    EXPECT_EQ(r.removed, (std::vector<AttributeSummary>{{"Pens", "3", "Azul"}}));
    EXPECT_EQ(r.changed, (std::vector<AttributeChange>{{"Pens", "1", "Preta fina", "Cinza", true},
                                                       {"Pens", "2", "Vermelha", "Verde", true}}));
    EXPECT_EQ(*state().original_side.pen_table.get(), 2u);
    EXPECT_EQ(rows_of_type("Layers", true), layers_before);  // same rows, same ids
    EXPECT_EQ(shape(rows_of_type("Pens", true)),
              (std::vector<std::string>{"Pens|-1|X", "Pens|0|X", "Pens|1|Cinza", "Pens|2|Verde"}));
    EXPECT_NE(ok("get_pen_tables", side_args(true)).find(R"({"index":2,"name":"Impressão","penCount":2,"selected":true})"),
              std::string::npos);
}

TEST_F(AttributeCommands, SelectingTheSelectedTableReportsNothingAndStillMarksUnsaved) {
    load(fixture(kThree), false);
    mark_saved_now();
    // Compared as text, which also fixes the key names and their order. The count is 5 because the
    // three pens and the two extra rows are rebuilt even when the selection stays the same.
    EXPECT_EQ(ok("select_pen_table", R"({"isOriginal":false,"index":1})"),
              R"({"importedCount":5,"types":["Pens"],"added":[],"removed":[],"changed":[],)"
              R"("orphanedValueMappingTypes":[],"orphanedGranularCount":0,"revisionDropped":0,"valuesFollowed":0,)"
              R"("valuesToReview":0,"granularToReview":0})");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
}

TEST_F(AttributeCommands, SelectingATableThatIsNotThereIsRefusedAndChangesNothing) {
    EXPECT_EQ(refusal("select_pen_table", R"({"isOriginal":true,"index":1})"),
              "Não há XML de atributos carregado deste lado");
    load(fixture(kThree), true);
    mark_saved_now();
    const ObservedState before = ObservedState::of(state(), dirty_events().size());
    EXPECT_EQ(refusal("select_pen_table", R"({"isOriginal":true,"index":99})"), "Tabela de canetas 99 não existe no XML");
    before.expect_same(ObservedState::of(state(), dirty_events().size()), "index 99");
    // A file on the original side does not help: the new side has none and is refused for that
    // reason, before the index matters.
    EXPECT_EQ(refusal("select_pen_table", R"({"isOriginal":false,"index":1})"),
              "Não há XML de atributos carregado deste lado");
    // A negative index fails while the arguments are decoded, so it does not reach the lookup of
    // the table. The answer is still a JSON string here, and its opening quote puts the message at
    // position 1.
    EXPECT_EQ(refused("select_pen_table", R"({"isOriginal":true,"index":-1})").find("invalid args `index`"), 1u);
}

TEST_F(AttributeCommands, TheNewSideShowsItsRevisedFileAndStoresItAsRead) {
    {
        // The block ends the mutation before the first command runs.
        auto m = state().begin_mutation();
        AttributeRevision r;
        r.edits = {{AttributeKind::Layers, 2, 2, "Paredes (revisto)"}};
        state().attribute_revision.set(m, r);
        PenRevision pens;
        // The first number is the pen table and the second the pen. Both edits concern pen 1, so
        // the one shown depends on the selected table.
        pens.edits = {{1, 1, std::nullopt, std::nullopt, "revista Preta fina"}, {2, 1, std::nullopt, std::nullopt, "revista Cinza"}};
        state().pen_revision.set(m, pens);
    }
    load(fixture(kThree), false);
    load(fixture(kThree), true);
    EXPECT_EQ(shape(rows_of_type("Layers", false))[2], "Layers|2|Paredes (revisto)");
    EXPECT_EQ(shape(rows_of_type("Pens", false))[2], "Pens|1|revista Preta fina");
    EXPECT_EQ(shape(rows_of_type("Layers", true))[2], "Layers|2|Paredes");  // the original side is not revised
    // Position 4 follows three pen tables and the first layer. The stored file keeps the name as
    // read, which is what lets a restart drop the revision without reading the file again.
    EXPECT_EQ(state().new_side.file.get()->attributes[4].name, "Paredes");

    ok("select_pen_table", R"({"isOriginal":false,"index":2})");
    EXPECT_EQ(shape(rows_of_type("Pens", false))[2], "Pens|1|revista Cinza");

    // A restart drops the revision: the new list shows the file as read, other rows alike.
    EXPECT_EQ(ok("restart_from_attributes"), "null");
    EXPECT_EQ(shape(rows_of_type("Layers", false))[2], "Layers|2|Paredes");
    // A restart rebuilds the list but does not reset the selected pen table.
    EXPECT_EQ(*state().new_side.pen_table.get(), 2u);
}

TEST_F(AttributeCommands, AReloadOfTheNewSideKeepsTheRevisionAndReportsNothingCarriedOverYet) {
    {
        auto m = state().begin_mutation();
        AttributeRevision r;
        r.edits = {{AttributeKind::Layers, 2, 2, "Paredes (revisto)"}};
        state().attribute_revision.set(m, r);
    }
    const auto revision = state().attribute_revision.get();
    // Covers a first load and a reload of the original side, then a first load of the new side and
    // its reload from a file with fewer kinds.
    for (const auto& [name, original] : std::vector<std::pair<std::string, bool>>{
             {kThree, true}, {kThree, true}, {kThree, false}, {"layers_only.xml", false}}) {
        const ImportReport report = load(fixture(name), original);
        EXPECT_EQ(report.revision_dropped + report.values_followed + report.values_to_review + report.granular_to_review, 0u)
            << name;
    }
    // Compares pointers: the loads must not even store an equal copy of the revision.
    EXPECT_EQ(state().attribute_revision.get(), revision);
    EXPECT_EQ(shape(rows_of_type("Layers", false))[2], "Layers|2|Paredes (revisto)");
}

TEST_F(AttributeCommands, ALoadRefreshesTheTypeMappingsOnlyWithPropertiesLoaded) {
    const auto before = state().type_mappings.get();
    load(fixture(kThree), true);
    // Without properties the mappings are the very same value, not a rebuilt equal one.
    EXPECT_EQ(state().type_mappings.get(), before);

    {
        auto m = state().begin_mutation();
        state().properties.set(m, std::vector<Property>{
                                      {"p1", "Porta/material", "Material", PropertyValue::integer(1), std::nullopt, false},
                                      {"p2", "Porta/nome", "String", PropertyValue::text("x"), std::nullopt, false}});
        auto mappings = *state().type_mappings.get();
        for (auto& t : mappings) {
            // Sets a type other than the one the load gives to Material, so that its return to
            // "Surfaces" proves a refresh took place.
            if (t.property_type == "Material") t.attribute_type = "Building Materials";
        }
        state().type_mappings.set(m, mappings);
    }
    const std::string material_id = state().type_mappings.get()->at(3).id;
    load(fixture(kThree), false);
    // Holds the shared value for as long as the reference to it is used.
    const auto after_ptr = state().type_mappings.get();
    const auto& after = *after_ptr;
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(after[0].property_type, "Material");
    EXPECT_EQ(after[0].attribute_type, "Surfaces");
    // The refresh changes the attribute type but keeps the entry and its id, so a reference by id
    // stays valid.
    EXPECT_EQ(after[0].id, material_id);
    EXPECT_EQ(after[1].property_type, "String");
    EXPECT_EQ(after[1].attribute_type, "");
    EXPECT_EQ(after[2].property_type, "PenColor");  // orphans stay, after the sorted part
}

TEST_F(AttributeCommands, TheReportCountsOrphanedMappingsAndReplacements) {
    {
        auto m = state().begin_mutation();
        state().properties.set(m, std::vector<Property>{
                                      {"p1", "Porta/caneta", "PenColor", PropertyValue::integer(1), std::nullopt, false}});
        // PenColor is in use by property p1, so v1 is no orphan. No property has the type Pen, and
        // its two mappings are reported as one type.
        state().value_mappings.set(m, std::vector<ValueMapping>{{"v1", "PenColor", "1", "2", false},
                                                                {"v2", "Pen", "1", "2", false},
                                                                {"v3", "Pen", "3", "2", false}});
        state().granular_replacements.set(
            m, std::vector<GranularReplacement>{{"Janela/caneta", "PenColor", "4", ReplacementSource::Manual, false},
                                                {"Porta/caneta", "PenColor", "4", ReplacementSource::Manual, false}});
    }
    // Created before the load so that the warning it writes is captured.
    test::CapturedLog log;
    const ImportReport r = load(fixture(kThree), true);
    EXPECT_EQ(r.orphaned_value_mapping_types, (std::vector<std::string>{"Pen"}));
    EXPECT_EQ(r.orphaned_granular_count, 1u);
    EXPECT_NE(log.text().find("delva_lib::commands::attributes|warning|Pós-carregamento de atributos: estado "
                              "inconsistente — 1 substituições granulares órfãs, 1 tipos de mapeamento órfãos"),
              std::string::npos)
        << log.text();
}

TEST_F(AttributeCommands, RestartDropsTheUsersWorkButKeepsFilesPathsAndTypeMappings) {
    load(fixture(kThree), true);
    load(fixture(kThree), false);
    ok("test_fill");  // revisions, mappings, replacements, favourites and more
    {
        auto m = state().begin_mutation();
        // Gives the statistics a value, so that the null expected after the restart means they
        // were dropped.
        state().processing_stats.set(m, ProcessingStats{4, 2, 1, 9});
        // Empties the list while the file below stays in place, so the rows found after the
        // restart can only have been built from the file.
        state().new_side.attributes.set(m, std::vector<Attribute>{});
        state().new_side.file.set(m, *parse_attribute_xml(fixture_text(kThree)));
    }
    mark_saved_now();
    // Pointers taken before the restart, to show afterwards that these parts were left alone and
    // not rebuilt with equal contents.
    const auto type_mappings = state().type_mappings.get();
    const auto properties = state().properties.get();
    const auto files = std::make_pair(state().original_side.file.get(), state().new_side.file.get());

    EXPECT_EQ(ok("restart_from_attributes"), "null");
    AppState& s = state();
    EXPECT_EQ(*s.pen_revision.get(), PenRevision{});
    EXPECT_EQ(*s.attribute_revision.get(), AttributeRevision{});
    EXPECT_TRUE(s.value_mappings.get()->empty());
    EXPECT_TRUE(s.granular_replacements.get()->empty());
    EXPECT_TRUE(s.applied_favorites.get()->empty());
    EXPECT_EQ(s.processing_stats.get(), nullptr);
    EXPECT_EQ(s.type_mappings.get(), type_mappings);
    EXPECT_EQ(s.properties.get(), properties);
    EXPECT_EQ(s.original_side.file.get(), files.first);
    EXPECT_EQ(s.new_side.file.get(), files.second);
    EXPECT_EQ(*s.new_side.path.get(), "/in/novo.xml");
    // The new list is rebuilt from the file for the remembered pen table (4000000000: none).
    EXPECT_EQ(shape(rows(false)).front(), "Pen Tables|0|X");
    EXPECT_EQ(ok("has_unsaved_changes"), "true");
}

TEST_F(AttributeCommands, RestartWithoutANewFileLeavesTheNewListAlone) {
    ok("test_fill");
    const auto new_rows = state().new_side.attributes.get();
    {
        auto m = state().begin_mutation();
        // A null pointer stands for a side without a file. The rebuild then has no source, and the
        // existing list must stay, as the very same value.
        state().new_side.file.set(m, Part<AttributeFile>::Ptr());
    }
    EXPECT_EQ(ok("restart_from_attributes"), "null");
    EXPECT_EQ(state().new_side.attributes.get(), new_rows);
}

TEST_F(AttributeCommands, ClearingDropsFilesListsSelectionsAndRevisionsOnly) {
    load(fixture(kThree), true);
    load(fixture(kThree), false);
    ok("test_fill");
    mark_saved_now();
    const auto value_mappings = state().value_mappings.get();
    EXPECT_EQ(ok("clear_attributes"), "null");
    AppState& s = state();
    EXPECT_EQ(ok("get_attributes_count"), "[0,0]");
    EXPECT_EQ(s.original_side.file.get(), nullptr);
    EXPECT_EQ(s.new_side.file.get(), nullptr);
    EXPECT_EQ(s.original_side.pen_table.get(), nullptr);
    EXPECT_EQ(s.new_side.pen_table.get(), nullptr);
    EXPECT_EQ(*s.pen_revision.get(), PenRevision{});
    EXPECT_EQ(*s.attribute_revision.get(), AttributeRevision{});
    EXPECT_EQ(s.value_mappings.get(), value_mappings);
    EXPECT_EQ(*s.original_side.path.get(), "/in/original.xml");
    // Clearing does not itself mark the state unsaved: the flag stays as the save left it.
    EXPECT_EQ(ok("has_unsaved_changes"), "false");
    // Clearing again with nothing loaded succeeds as before.
    EXPECT_EQ(ok("clear_attributes"), "null");
}

// The real exports of an office: every attribute of every kind has its row, under its label,
// with its index and name, and the pens of the pen table theirs.
TEST_F(AttributeCommands, TheRealExportsLoadWithARowForEveryAttribute) {
    for (const char* name : {"pens-lux.xml", "layers-lux.xml", "linetypes-basic.xml"}) {
        for (bool original : {true, false}) {
            // Without this, rows of types absent from the next file would be kept by the merge,
            // and rows already present would not count as added.
            ok("clear_attributes");
            const ImportReport report = load(real_export(name), original);
            // The expected rows come from a separate parse of the same file, so this checks how
            // rows are built and stored, not the parser itself.
            const auto parsed = parse_attribute_xml(test::slurp(real_export(name)));
            ASSERT_TRUE(parsed.ok()) << name;
            const AttributeFile& file = *parsed;
            std::vector<std::string> expected;
            // The rows -1 and 0 exist only when the file has pen tables. After clearing, nothing
            // is remembered and the first table is the selected one.
            if (!file.pen_tables.empty()) {
                expected = {"Pens|-1|X", "Pens|0|X"};
                for (const XmlPen& p : file.pen_tables[0].pens) {
                    expected.push_back("Pens|" + std::to_string(p.index) + "|" + p.description);
                }
            }
            std::set<std::string> labels;
            for (const XmlAttribute& a : file.attributes) {
                const std::string label = attribute_kind_label(a.kind);
                // The insertion succeeds only the first time a label is met, which gives one
                // placeholder per label even if its attributes are scattered through the file.
                if (labels.insert(label).second) expected.push_back(label + "|0|X");
                expected.push_back(label + "|" + std::to_string(a.index) + "|" + a.name);
            }
            EXPECT_EQ(shape(rows(original)), expected) << name;
            EXPECT_EQ(report.imported_count, expected.size()) << name;
            EXPECT_EQ(report.added.size(), expected.size()) << name;
            EXPECT_EQ(*state().side(side_of(original)).file.get(), file) << name;
        }
    }
    load(real_export("pens-lux.xml"), false);
    const auto pens = rows_of_type("Pens", false);
    // 255 pens and the two extra rows, so the first real pen is at position 2.
    ASSERT_EQ(pens.size(), 257u);
    EXPECT_EQ(pens[2].description, "Hatch");
}

}  // namespace
}  // namespace delva
