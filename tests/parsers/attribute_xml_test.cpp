/*
 * Checks parse_attribute_xml from the outside, on small documents assembled in memory and on
 * exported files read from disk. The string helpers nest: pens go into a pen table, tables and
 * layers into a group, groups into a document. A test hands the finished text to failure() when it
 * expects a refusal message, or to parsed() when it expects records. The last test reads one
 * shared buffer with a single worker and then with several, and demands equal records, message and
 * log. Tests that compare log text install their own sink for the read and detach it before they
 * look at the captured text.
 */
#include "parsers/attribute_xml.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/log.hpp"

namespace delva {
namespace {

// Failure messages start with this text, so the expected strings in the tests hold only what
// follows it.
const std::string kPrefix = "Erro ao processar atributos: ";

std::string doc_with_groups(const std::string& groups) {
    // The registered count stays 1 however many attributes the groups contain. Documents with
    // several attributes are still expected to read, so the tests also rely on this number not
    // being enforced.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
           "<AttributeFile Mv=\"1\" Sv=\"2\">\n"
           "\t<PlatformSign>22359</PlatformSign>\n"
           "\t<RegisteredAttributes>\n"
           "\t\t<NumberOfRegisteredAttributes>1</NumberOfRegisteredAttributes>\n" +
           groups +
           "\t</RegisteredAttributes>\n"
           "</AttributeFile>\n";
}

// The body is inserted as it is and should end in a newline if the closing tag is to stand on its
// own line.
std::string group(const std::string& type, const std::string& body) {
    return "\t\t<Attributes Type=\"" + type + "\">\n\t\t\t<RefID>1</RefID>\n" + body + "\t\t</Attributes>\n";
}

std::string doc(const std::string& body) { return doc_with_groups(group("Ebenen", body)); }

// Index and name go in without escaping. Tests use this to plant raw markup such as a bare "&", a
// reference or a control byte inside an otherwise regular layer.
std::string layer(const std::string& index, const std::string& name) {
    return "\t\t\t<Layer Idx=\"" + index + "\">\n\t\t\t\t<Name>" + name + "</Name>\n\t\t\t\t<Index>" + index +
           "</Index>\n\t\t\t</Layer>\n";
}

// An empty index or width leaves the whole element out, which tests a missing value rather than an
// empty one. Colour and description are written even when they are left at their defaults.
std::string pen(const std::string& index, const std::string& width, const std::string& r = "0",
                const std::string& g = "0", const std::string& b = "0", const std::string& description = "") {
    std::string out = "<Pen>";
    if (!index.empty()) out += "<Index>" + index + "</Index>";
    if (!width.empty()) out += "<Width>" + width + "</Width>";
    out += "<RGBColor><Red>" + r + "</Red><Green>" + g + "</Green><Blue>" + b + "</Blue></RGBColor>";
    out += "<Description>" + description + "</Description></Pen>";
    return out;
}

// Unlike pen(), an empty index here still writes an Index element, just with no text in it.
std::string pen_table(const std::string& index, const std::string& name, const std::string& pens) {
    return "\t\t\t<PenTable><Index>" + index + "</Index><Name>" + name + "</Name><Pens>" + pens +
           "</Pens></PenTable>\n";
}

// The placeholder for accepted input matches no expected message, so a document that is wrongly
// accepted shows up as a plain string mismatch.
std::string failure(const std::string& text) {
    auto r = parse_attribute_xml(text);
    if (r.ok()) return "(no failure)";
    return r.error().message();
}

// Uses EXPECT because a fatal ASSERT can only return from a function whose return type is void.
// After a failed read the caller gets an empty AttributeFile and continues, which is why many
// tests assert the sizes before they index.
AttributeFile parsed(const std::string& text) {
    auto r = parse_attribute_xml(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(r).value() : AttributeFile{};
}

// A refusal names the first thing that stops the reader: no root element, no attributes, a foreign
// root, a cut or malformed document, or a list of invalid records.
TEST(AttributeXml, RefusesFilesWithTheirMessage) {
    struct Case {
        std::string name;
        // A std::string rather than a C string, because one input contains a NUL. That case passes
        // its length of 41 explicitly: 15 for the start tag, 5 up to the NUL, 1 for it, 4 to close
        // the comment and 16 for the end tag. Without the length the text would stop at the NUL.
        std::string input;
        // When records are invalid the order of problems is part of the expectation: bad pens
        // first, then repeated pens, then repeated indices. Three records sharing one index give
        // two problems, each pairing neighbours: A with B, then B with C.
        std::string message;
    };
    // Two finished layers to be cut short. Keeping seven bytes from "<Name>B" ends the text right
    // after the B, so the open element is Name and only the first layer counts as read.
    const std::string cut = doc(layer("1", "A") + layer("2", "B"));
    // Positions are byte offsets from zero, while lines and columns start at one. In
    // "<AttributeFile><a></b>" the start tags take 15 and 3 bytes, so the wrong end tag is at
    // position 18. A leading byte-order mark is left out of the count, which keeps that position
    // at 18 with the mark present. The NUL after "<AttributeFile><!-- " is at position 20 and
    // column 21.
    const std::vector<Case> cases = {
        {"empty text", "", "Ficheiro vazio: não tem o elemento <AttributeFile> do Gestor de Atributos"},
        {"white space only", " \n\t", "Ficheiro vazio: não tem o elemento <AttributeFile> do Gestor de Atributos"},
        {"declaration and comments only", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n",
         "Ficheiro vazio: não tem o elemento <AttributeFile> do Gestor de Atributos"},
        {"empty root element", "<AttributeFile/>",
         "O XML não tem atributos: exporte todos os atributos no Gestor de Atributos"},
        {"root without attributes", doc(""),
         "O XML não tem atributos: exporte todos os atributos no Gestor de Atributos"},
        {"other root", "<Attributes><Layer/></Attributes>",
         "Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <Attributes>)"},
        {"other empty root", "<Attributes/>", "Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <Attributes>)"},
        {"later top-level element", "<AttributeFile></AttributeFile>\n<Extra/>",
         "Não é um ficheiro do Gestor de Atributos do ArchiCAD (raiz <Extra>)"},
        {"cut inside an attribute", cut.substr(0, cut.find("<Name>B") + 7),
         "XML incompleto: o ficheiro termina dentro de <Name> (1 atributos lidos). Exporte de novo no Gestor de Atributos"},
        {"cut after the root opened", "<AttributeFile>\n",
         "XML incompleto: o ficheiro termina dentro de <AttributeFile> (0 atributos lidos). Exporte de novo no Gestor de "
         "Atributos"},
        {"mismatched end tag", "<AttributeFile><a></b></AttributeFile>",
         "XML inválido (posição 18): a marca de fim </b> não fecha <a>"},
        {"positions count after a byte-order mark", "\xEF\xBB\xBF<AttributeFile><a></b></AttributeFile>",
         "XML inválido (posição 18): a marca de fim </b> não fecha <a>"},
        {"end tag without open element", "<AttributeFile/></AttributeFile>",
         "XML inválido (posição 16): marca de fim </AttributeFile> sem elemento aberto"},
        {"bare ampersand", doc(layer("1", "A & B")),
         "XML inválido (posição " + std::to_string(doc(layer("1", "A & B")).find('&')) +
             "): «&» que não inicia nenhuma referência (escreva &amp;)"},
        {"character reference to a non-character", "<AttributeFile><Name>&#1;</Name></AttributeFile>",
         "XML inválido (posição 21): a referência de carácter «&#1;» não designa um carácter XML"},
        {"invalid UTF-8", "<AttributeFile><Name>\xC3</Name></AttributeFile>",
         "XML inválido (posição 21): sequência UTF-8 inválida"},
        {"a control character written raw in a name", doc(layer("1", "A\x01")),
         "XML inválido (posição " + std::to_string(doc(layer("1", "A\x01")).find('\x01')) +
             "): carácter U+0001 que o XML não admite, na linha 9, coluna 12"},
        {"U+FFFF in a group's Type after a byte-order mark",
         "\xEF\xBB\xBF<AttributeFile>\n\t<RegisteredAttributes>\n\t\t<Attributes Type=\"\xEF\xBF\xBF\">",
         "XML inválido (posição 60): carácter U+FFFF que o XML não admite, na linha 3, coluna 21"},
        {"NUL in a comment", std::string("<AttributeFile><!-- \0 --></AttributeFile>", 41),
         "XML inválido (posição 20): carácter U+0000 que o XML não admite, na linha 1, coluna 21"},
        {"repeated index", doc(layer("3", "A") + layer("3", "B")),
         "XML de atributos inválido: Layers com o índice 3 repetido («A» e «B»)"},
        {"three with one index", doc(layer("3", "A") + layer("3", "B") + layer("3", "C")),
         "XML de atributos inválido: Layers com o índice 3 repetido («A» e «B»); Layers com o índice 3 repetido («B» e «C»)"},
        {"pen index out of range",
         doc(pen_table("1", "Std", pen("0", "0.1") + pen("256", "0.1") + pen("", "0.1") + pen("x", "0.1"))),
         "XML de atributos inválido: conjunto de canetas 1 «Std» com a caneta «0» fora de 1–255; conjunto de canetas 1 "
         "«Std» com a caneta «256» fora de 1–255; conjunto de canetas 1 «Std» com a caneta «» fora de 1–255; conjunto de "
         "canetas 1 «Std» com a caneta «x» fora de 1–255"},
        {"invalid widths and colours",
         doc(pen_table("2", "P", pen("1", "-1") + pen("2", "nan") + pen("3", "inf") + pen("4", "") +
                                     pen("5", "0.1", "65536") + pen("6", "0.1", "0", "-1"))),
         "XML de atributos inválido: conjunto de canetas 2 «P»: caneta 1 com espessura ou cor inválida; conjunto de "
         "canetas 2 «P»: caneta 2 com espessura ou cor inválida; conjunto de canetas 2 «P»: caneta 3 com espessura ou cor "
         "inválida; conjunto de canetas 2 «P»: caneta 4 com espessura ou cor inválida; conjunto de canetas 2 «P»: caneta "
         "5 com espessura ou cor inválida (e mais 1)"},
        {"repeated pen", doc(pen_table("1", "Std", pen("7", "0.1") + pen("7", "0.2") + pen("7", "0.3"))),
         "XML de atributos inválido: conjunto de canetas 1 «Std» com a caneta 7 repetida; conjunto de canetas 1 «Std» com "
         "a caneta 7 repetida"},
        {"index after the pens is not in the pen message",
         doc("\t\t\t<PenTable><Name>N</Name><Pens>" + pen("0", "1") + "</Pens><Index>4</Index></PenTable>\n"),
         "XML de atributos inválido: conjunto de canetas  «N» com a caneta «0» fora de 1–255"},
        {"pens below any kind count",
         doc("\t\t\t<Layer><Index>5</Index><Name>L</Name><Pens>" + pen("300", "1") + "</Pens></Layer>\n"),
         "XML de atributos inválido: conjunto de canetas 5 «L» com a caneta «300» fora de 1–255"},
        {"pen problems come before repeated pens and repeated indices",
         doc(layer("1", "A") + layer("1", "B") + pen_table("1", "T", pen("1", "1") + pen("1", "1") + pen("0", "1"))),
         "XML de atributos inválido: conjunto de canetas 1 «T» com a caneta «0» fora de 1–255; conjunto de canetas 1 «T» "
         "com a caneta 1 repetida; Layers com o índice 1 repetido («A» e «B»)"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.input), kPrefix + c.message) << c.name;
}

TEST(AttributeXml, ShowsFiveProblemsAndCountsTheRest) {
    // Each number from 1 to pairs is given to two layers, so every pair yields exactly one
    // repeated-index problem.
    auto repeated = [](int pairs) {
        std::string body;
        for (int i = 1; i <= pairs; ++i) body += layer(std::to_string(i), "A") + layer(std::to_string(i), "B");
        return doc(body);
    };
    auto problem = [](int i) { return "Layers com o índice " + std::to_string(i) + " repetido («A» e «B»)"; };
    // Five is the limit for problems written out. Five pairs give this text with no tail, six add
    // "(e mais 1)" and seven add "(e mais 2)".
    std::string five = problem(1) + "; " + problem(2) + "; " + problem(3) + "; " + problem(4) + "; " + problem(5);
    EXPECT_EQ(failure(repeated(5)), kPrefix + "XML de atributos inválido: " + five);
    EXPECT_EQ(failure(repeated(7)), kPrefix + "XML de atributos inválido: " + five + " (e mais 2)");
    EXPECT_EQ(failure(repeated(6)), kPrefix + "XML de atributos inválido: " + five + " (e mais 1)");
}

// An index is decimal digits with at most one leading plus, and white space around it is ignored.
// Leading zeros are accepted, so "007" is 7. The largest accepted value is 4294967295, the maximum
// of 32 bits; one more is rejected instead of wrapping to 0. A rejected index drops the attribute
// without failing the read.
TEST(AttributeXml, ReadsIndicesByTheIndexRule) {
    struct Case {
        std::string text;
        bool kept;
        // Compared only when kept is true; the zeros in the rejected rows are fillers.
        std::uint32_t index;
    };
    const std::vector<Case> cases = {
        {"7", true, 7},          {"+7", true, 7},         {" 7 ", true, 7},       {"\n\t007\n", true, 7},
        {"4294967295", true, 4294967295u},                {"4294967296", false, 0}, {"-7", false, 0},
        {"7a", false, 0},        {"", false, 0},          {"+", false, 0},        {"++7", false, 0},
        {"7 7", false, 0},       {"0x7", false, 0},
    };
    for (const auto& c : cases) {
        // The second layer with index 9 survives in each round, so the document still has an
        // attribute to return, and a size of 2 or 1 tells whether the first layer was kept.
        std::string text = doc("\t\t\t<Layer><Index>" + c.text + "</Index><Name>X</Name></Layer>\n" + layer("9", "Keep"));
        AttributeFile f = parsed(text);
        // Asserted because the next check indexes the vector, and because with a dropped layer the
        // element at 0 would be "Keep".
        ASSERT_EQ(f.attributes.size(), c.kept ? 2u : 1u) << c.text;
        if (c.kept) {
            EXPECT_EQ(f.attributes[0].index, c.index) << c.text;
        }
    }
}

// A later Index replaces an earlier one even when it is unreadable. The first layer has 3 and then
// "x", so it ends without an index and is dropped; the second has "x" and then 4, so it is kept
// with 4.
TEST(AttributeXml, TheLastIndexDecides) {
    AttributeFile f = parsed(doc("<Layer><Index>3</Index><Index>x</Index></Layer><Layer><Index>x</Index><Index>4</Index>"
                                 "</Layer>"));
    ASSERT_EQ(f.attributes.size(), 1u);
    EXPECT_EQ(f.attributes[0].index, 4u);
}

// Pen number 0 with width "x" would refuse the file if its table had an index. Without one the
// table is dropped, its pen problems go with it, and the layer beside it is still read.
TEST(AttributeXml, DropsAnAttributeWithoutIndexWithItsPenProblems) {
    AttributeFile f = parsed(doc(pen_table("", "NoIndex", pen("0", "x")) + layer("1", "A")));
    ASSERT_EQ(f.attributes.size(), 1u);
    EXPECT_EQ(f.attributes[0].name, "A");
    EXPECT_TRUE(f.pen_tables.empty());
}

TEST(AttributeXml, LogsEachDroppedAttributeAndWhatItRead) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // Logger name, level and message only. With no time in the pattern the captured text can be
    // compared as a whole.
    sink->set_pattern("%n|%l|%v");
    log::init(log::Filter::parse("delva_lib::parsers::attribute_xml=info"), sink);
    // "-1" is not a valid index, so the first layer is reported just like Foo, which has no Index
    // at all. The closing line counts what was kept: one layer and one pen table make 2
    // attributes, and the table is counted again under pen tables.
    parsed(doc("<Layer><Name>Sem</Name><Index>-1</Index></Layer><Foo><Name>F</Name></Foo>" + layer("1", "A") +
               pen_table("2", "T", pen("1", "1"))));
    // The sink writes into the local stream by reference, so it has to be detached from logging
    // before that stream goes out of scope.
    log::init(log::Filter::errors_only(), nullptr);
    sink->flush();
    EXPECT_EQ(out.str(),
              "delva_lib::parsers::attribute_xml|warning|Atributo <Layer> «Sem» sem índice: ignorado\n"
              "delva_lib::parsers::attribute_xml|warning|Atributo <Foo> «F» sem índice: ignorado\n"
              "delva_lib::parsers::attribute_xml|info|XML de atributos: 2 atributos, 1 tabelas de canetas\n");
}

// Names follow the opposite rule to indices: the first one that is not blank after trimming wins,
// and later ones are ignored. A missing Name gives an empty string and does not drop the
// attribute.
TEST(AttributeXml, TakesTheFirstNonEmptyName) {
    EXPECT_EQ(parsed(doc("<Layer><Index>1</Index><Name> </Name><Name> A </Name></Layer>")).attributes[0].name, "A");
    EXPECT_EQ(parsed(doc("<Layer><Index>1</Index><Name>A</Name><Name>B</Name></Layer>")).attributes[0].name, "A");
    EXPECT_EQ(parsed(doc("<Layer><Index>1</Index></Layer>")).attributes[0].name, "");
}

// Decoded fields and raw text are kept apart: the name comes from the Name element with its
// references resolved, the guid is trimmed, and raw keeps the carriage returns, the comment and
// the references untouched.
TEST(AttributeXml, DecodesNamesAndKeepsRawTextsAsWritten) {
    const std::string element =
        "<Layer Idx=\"1\" Name=\"A &amp; B\">\r\n\t\t\t\t<!-- a comment -->\r\n\t\t\t\t<Name>A &amp; B&#x21;</Name>\r\n"
        "\t\t\t\t<Index>1</Index>\r\n\t\t\t\t<OdbObj><OdbRef><guid> G-1 </guid></OdbRef></OdbObj>\r\n\t\t\t</Layer>";
    // The tabs before the element and the line end after it must stay out of raw, which runs from
    // the opening "<" to the final ">".
    const std::string text = doc("\t\t\t" + element + "\r\n");
    AttributeFile f = parsed(text);
    ASSERT_EQ(f.attributes.size(), 1u);
    const XmlAttribute& a = f.attributes[0];
    EXPECT_EQ(a.name, "A & B!");
    EXPECT_EQ(a.guid, "G-1");
    EXPECT_EQ(a.raw.view(), element);
    EXPECT_EQ(a.kind, AttributeKind::Layers);
}

// In values a CR LF pair and a lone CR each become one LF, inside CDATA too. Raw text keeps the
// original bytes, so the two must not be derived from one normalised copy.
TEST(AttributeXml, UnifiesLineEndsInValues) {
    AttributeFile f = parsed(doc("<Layer><Index>1</Index><Name>A\r\nB\rC<![CDATA[\r\nD]]></Name></Layer>"));
    EXPECT_EQ(f.attributes[0].name, "A\nB\nC\nD");
    EXPECT_EQ(f.attributes[0].raw.view(), "<Layer><Index>1</Index><Name>A\r\nB\rC<![CDATA[\r\nD]]></Name></Layer>");
}

// A comment inside a value is removed and its neighbours join, so "1", comment, "2" reads as 12.
// The unknown reference &foo; adds nothing to the name, whereas a bare ampersand is a refusal.
TEST(AttributeXml, ReadsValuesAcrossCommentsAndReferences) {
    AttributeFile f =
        parsed(doc("<Layer><Index>1<!-- x -->2</Index><Name>&lt;a&gt;&foo;&#65;&quot;&apos;</Name></Layer>"));
    EXPECT_EQ(f.attributes[0].index, 12u);
    EXPECT_EQ(f.attributes[0].name, "<a>A\"'");
}

// Colour components up to 255 are kept, and larger ones are brought down from a 16-bit scale: 255
// stays 255, 256 and 257 become 1, 32768 becomes 128 and 65535 becomes 255. Width accepts a sign
// and an exponent, so "+1.5e-1" is 0.15. A value too small for a double, such as 1e-400, counts as
// 0 instead of being an error.
TEST(AttributeXml, ReadsPenTablesAndTheirPens) {
    AttributeFile f = parsed(
        doc(pen_table("1", "Std", pen("1", "0.25", "65535", "32768", "255", " Thin ") + pen("2", "0", "256", "257", "0") +
                                      pen("3", "-0") + pen("4", "+1.5e-1") + pen("5", "1e-400"))));
    ASSERT_EQ(f.pen_tables.size(), 1u);
    const XmlPenTable& t = f.pen_tables[0];
    EXPECT_EQ(t.index, 1u);
    EXPECT_EQ(t.name, "Std");
    ASSERT_EQ(t.pens.size(), 5u);
    EXPECT_EQ(t.pens[0], (XmlPen{1, 0.25, Color{255, 128, 255}, "Thin"}));
    EXPECT_EQ(t.pens[1], (XmlPen{2, 0.0, Color{1, 1, 0}, ""}));
    EXPECT_EQ(t.pens[2].width, 0.0);
    EXPECT_EQ(t.pens[3].width, 0.15);
    EXPECT_EQ(t.pens[4].width, 0.0);
    // A pen table is recorded twice: among the attributes, with its kind and raw text, and in
    // pen_tables with its pens.
    ASSERT_EQ(f.attributes.size(), 1u);
    EXPECT_EQ(f.attributes[0].kind, AttributeKind::PenTables);
    EXPECT_EQ(f.attributes[0].index, 1u);
}

// Pens below another kind are checked but not stored. These are valid and simply vanish, while pen
// 300 below a Layer refuses the file in the refusal table.
TEST(AttributeXml, KeepsPensOnlyForPenTables) {
    AttributeFile f = parsed(doc("<Layer><Index>1</Index><Pens>" + pen("1", "1") + "</Pens></Layer>"));
    EXPECT_TRUE(f.pen_tables.empty());
    EXPECT_EQ(f.attributes.size(), 1u);
}

// The nested pen has the forbidden number 0. That the read succeeds shows that Pens inside another
// child are not examined at all, not merely left out of the result.
TEST(AttributeXml, ReadsOnlyPensDirectlyBelowTheAttribute) {
    AttributeFile f = parsed(doc(pen_table("1", "T", pen("1", "1")) +
                                 "<PenTable><Index>2</Index><X><Pens>" + pen("0", "1") + "</Pens></X></PenTable>"));
    ASSERT_EQ(f.pen_tables.size(), 2u);
    EXPECT_EQ(f.pen_tables[0].pens.size(), 1u);
    EXPECT_TRUE(f.pen_tables[1].pens.empty());
}

// Repeated values resolve differently by place: on the root the last Mv wins and gives "3", while
// on a group the first Type wins. On the root, the bare word and the unquoted Sv are skipped, so
// Sv keeps its earlier "2". A Type with an unknown reference becomes empty.
TEST(AttributeXml, ReadsHeaderAndGroups) {
    const std::string text =
        "<AttributeFile Mv=\"1\" Sv=\"2\" Mv=\"3\" broken Sv=&x;>\n <PlatformSign> 22359 </PlatformSign>\n"
        " <RegisteredAttributes>\n"
        "  <Attributes Type=\"St&#228;dte\" Type=\"second\"><RefID> 11 </RefID></Attributes>\n"
        "  <Attributes><RefID>12</RefID>" +
        layer("1", "A") + "<Foo><Index>4</Index><Name>F</Name></Foo><Layer/>" + layer("2", "B") +
        "</Attributes>\n"
        "  <Attributes Type=\"&unknown;\">" + pen_table("1", "P", "") + "</Attributes>\n"
        " </RegisteredAttributes>\n</AttributeFile>";
    AttributeFile f = parsed(text);
    EXPECT_EQ(f.header, (XmlHeader{"3", "2", "22359"}));
    ASSERT_EQ(f.groups.size(), 3u);
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, the
    // "d" of "dte" would become part of \xA4.
    EXPECT_EQ(f.groups[0], (XmlGroup{"St\xC3\xA4" "dte", "11", {}}));
    // Kinds are listed once each in order of first appearance: Layer, Foo and Layer again give two
    // entries.
    EXPECT_EQ(f.groups[1], (XmlGroup{"", "12", {AttributeKind::Layers, AttributeKind::other("Foo")}}));
    EXPECT_EQ(f.groups[2], (XmlGroup{"", "", {AttributeKind::PenTables}}));
    // Layer 1 and PenTable 1 live side by side, since an index needs to be unique only within its
    // kind.
    ASSERT_EQ(f.attributes.size(), 4u);
    EXPECT_EQ(f.attributes[1].kind, AttributeKind::other("Foo"));
    EXPECT_EQ(f.attributes[1].index, 4u);
    EXPECT_EQ(f.pen_tables.size(), 1u);
}

// A quoted value that cannot be decoded still replaces the earlier one, so Mv ends empty and does
// not fall back to "1". A valid reference to a tab is resolved as usual.
TEST(AttributeXml, UndecodableRootValuesCountAsEmpty) {
    AttributeFile f = parsed("<AttributeFile Mv=\"1\" Mv=\"&x;\" Sv=\"a&#9;b\"><RegisteredAttributes><Attributes>" +
                             layer("1", "A") + "</Attributes></RegisteredAttributes></AttributeFile>");
    EXPECT_EQ(f.header.mv, "");
    EXPECT_EQ(f.header.sv, "a\tb");
}

// An element written as an empty tag yields no attribute, so three layers in the text give two
// records.
TEST(AttributeXml, IgnoresEmptyElementTagsBelowTheRoot) {
    AttributeFile f = parsed(doc("<Layer/>" + layer("1", "A") + "<Layer><Index/><Index>2</Index><Name/></Layer>"));
    ASSERT_EQ(f.attributes.size(), 2u);
    EXPECT_EQ(f.attributes[1].index, 2u);
    EXPECT_EQ(f.attributes[1].name, "");
}

// The declared entity contains a whole layer with index 9. The reader must step over the brackets
// inside its quotes and treat &big; as unknown, leaving one attribute with an empty name.
TEST(AttributeXml, SkipsADocumentTypeAndExpandsNothing) {
    const std::string text = "<!DOCTYPE AttributeFile [<!ENTITY big \"<Layer><Index>9</Index></Layer>\">]>" +
                             doc(layer("1", "&big;"));
    AttributeFile f = parsed(text);
    ASSERT_EQ(f.attributes.size(), 1u);
    EXPECT_EQ(f.attributes[0].name, "");
}

TEST(AttributeXml, RawTextsShareOneBufferAndCopiesShareThem) {
    auto buffer = std::make_shared<const std::string>(doc(layer("1", "A") + layer("2", "B")));
    auto r = parse_attribute_xml(buffer);
    ASSERT_TRUE(r.ok());
    const AttributeFile& f = *r;
    ASSERT_EQ(f.attributes.size(), 2u);
    // Equal addresses show that raw points into the caller's buffer and was not copied out of it.
    EXPECT_EQ(f.attributes[0].raw.data(), buffer->data() + buffer->find("<Layer Idx=\"1\""));
    AttributeFile copy = f;
    EXPECT_TRUE(copy.attributes[1].raw.shares_bytes_with(f.attributes[1].raw));
    // Once the caller gives up its pointer, the records' own shares must keep the bytes alive.
    buffer.reset();
    EXPECT_EQ(copy.attributes[0].raw.view().substr(0, 6), "<Layer");
}

// The real exports: every attribute element sits on its own lines at three tabs, so its bytes
// can be found in the file independently of the reader.
std::string read_file(const std::string& path) {
    // Binary mode keeps CR LF pairs intact on platforms that would translate them, which the byte
    // comparisons need. A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Finds elements by layout alone, so it can confirm the reader's raw texts. It depends on each
// element opening and closing at exactly three tabs on lines of their own; deeper lines do not
// match because a fourth tab stands where "<" is expected.
std::vector<std::string> elements_at_three_tabs(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = text.find("\n\t\t\t<", pos)) != std::string::npos) {
        // Skips the newline and three tabs to land on "<". Moving pos there at once lets both
        // continue branches go on to the next line instead of finding this one again.
        std::size_t begin = pos + 4;
        pos = begin;
        std::size_t name_end = text.find_first_of(" >/", begin + 1);
        // For an end tag at this depth the name comes out empty, because the search stops at the
        // slash. The closing text then becomes "</>", which is not found, and the line is passed
        // over.
        std::string name = text.substr(begin + 1, name_end - begin - 1);
        // A group's RefID sits at the same depth as its attributes but is not one of them.
        if (name == "RefID") continue;
        std::string close = "\n\t\t\t</" + name + ">";
        std::size_t end = text.find(close, begin);
        if (end == std::string::npos) continue;
        end += close.size();
        out.push_back(text.substr(begin, end - begin));
        // The end lies just past ">", on the newline that starts the next match, so an element
        // that follows directly is not missed.
        pos = end;
    }
    return out;
}

TEST(AttributeXml, ReadsAHandEditedExportWithMarkCarriageReturnsCommentsAndEntities) {
    const std::string text =
        read_file(std::string(DELVA_SOURCE_DIR) + "/tests/fixtures/attributes/bom-crlf-comments-entities.xml");
    ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
    AttributeFile f = parsed(text);
    ASSERT_EQ(f.attributes.size(), 2u);
    ASSERT_EQ(f.pen_tables.size(), 1u);
    EXPECT_EQ(f.pen_tables[0].name, "B\xC3\xBCro & Co");
    EXPECT_EQ(f.pen_tables[0].pens.at(0), (XmlPen{1, 0.18, Color{255, 128, 0}, "Contour <fine>"}));
    EXPECT_EQ(f.attributes[1].name, "W\xC3\xA4nde");
    EXPECT_EQ(f.groups[1].type_label, "Ebenen");
    for (const XmlAttribute& a : f.attributes) {
        const std::size_t at = text.find(a.raw.view());
        ASSERT_NE(at, std::string::npos);
        // Five bytes: the CR LF of the previous line and three tabs.
        EXPECT_EQ(text.substr(at - 5, 5), "\r\n\t\t\t");  // the indentation is not part of it
        EXPECT_EQ(text.substr(at + a.raw.size(), 2), "\r\n");
    }
    // The name is decoded to its real letters above, yet raw must still hold the references and
    // the CR LF.
    EXPECT_NE(f.attributes[0].raw.view().find("<Name>B&#252;ro &amp; Co</Name>\r\n"), std::string_view::npos);
    EXPECT_NE(f.attributes[1].raw.view().find("<!-- renamed: was \"Mauern\" -->"), std::string_view::npos);
}

TEST(AttributeXml, ReadsTheRealExportsByteForByte) {
    struct Case {
        std::string file;
        std::size_t attributes;
        std::size_t pen_tables;
        AttributeKind kind;
    };
    const std::vector<Case> cases = {
        {"pens-lux.xml", 1, 1, AttributeKind::PenTables},
        {"layers-lux.xml", 63, 0, AttributeKind::Layers},
        {"linetypes-basic.xml", 15, 0, AttributeKind::LineTypes},
    };
    for (const auto& c : cases) {
        const std::string text = read_file(std::string(DELVA_TEST_DATA_DIR) + "/attributes-real/" + c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        AttributeFile f = parsed(text);
        EXPECT_EQ(f.attributes.size(), c.attributes) << c.file;
        EXPECT_EQ(f.pen_tables.size(), c.pen_tables) << c.file;
        EXPECT_EQ(f.attributes.at(0).kind, c.kind) << c.file;
        EXPECT_EQ(f.header, (XmlHeader{"1", "2", "22359"})) << c.file;
        // Groups without attributes are recorded as well: the pens export has 1 attribute and
        // still 16 groups.
        ASSERT_EQ(f.groups.size(), 16u) << c.file;
        EXPECT_EQ(f.groups[0].type_label, "St\xC3\xA4" "dte") << c.file;
        EXPECT_EQ(f.groups[0].ref_id, "1128879154") << c.file;
        std::vector<std::string> expected = elements_at_three_tabs(text);
        // Must hold before the loop, which indexes both lists with the same i.
        ASSERT_EQ(expected.size(), f.attributes.size()) << c.file;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(f.attributes[i].raw.view(), expected[i]) << c.file << " attribute " << i;
        }
    }
}

TEST(AttributeXml, ReadsThePenTableOfTheRealExport) {
    AttributeFile f = parsed(read_file(std::string(DELVA_TEST_DATA_DIR) + "/attributes-real/pens-lux.xml"));
    ASSERT_EQ(f.pen_tables.size(), 1u);
    const XmlPenTable& t = f.pen_tables[0];
    EXPECT_EQ(t.index, 1u);
    EXPECT_EQ(t.name, "00 LUX");
    EXPECT_EQ(t.guid, "E81FE718-2DFC-45E8-8E16-0C7D04DE927A");
    ASSERT_EQ(t.pens.size(), 255u);
    // The 255 pens fill the permitted range of 1 to 255 and must come in file order, so the pen at
    // position i has number i + 1.
    for (std::size_t i = 0; i < t.pens.size(); ++i) EXPECT_EQ(t.pens[i].index, i + 1);
    EXPECT_EQ(t.pens[0], (XmlPen{1, 0.141111111111113, Color{0, 0, 0}, "Hatch"}));
    const XmlGroup& stifte = f.groups[8];
    EXPECT_EQ(stifte.type_label, "Stifte");
    EXPECT_EQ(stifte.kinds, std::vector<AttributeKind>{AttributeKind::PenTables});
}

TEST(AttributeXml, ReadsTheLayersOfTheRealExport) {
    AttributeFile f = parsed(read_file(std::string(DELVA_TEST_DATA_DIR) + "/attributes-real/layers-lux.xml"));
    EXPECT_EQ(f.attributes[0].name, "ARCHICAD Layer");
    EXPECT_EQ(f.attributes[0].guid, "34EE83DC-59C2-46B5-BE77-4AA01DB7676B");
    EXPECT_EQ(f.attributes[1].name, "* Temp Hide *");
    EXPECT_EQ(f.groups[4].type_label, "Ebenen");
    EXPECT_EQ(f.groups[4].kinds, std::vector<AttributeKind>{AttributeKind::Layers});
    EXPECT_EQ(f.groups[5].kinds, std::vector<AttributeKind>{AttributeKind::LayerCombinations});
}

// A file read in parts on several threads gives what it gives read whole: the same records,
// raw texts at the very same bytes, the same failure, the same log.
struct Outcome {
    bool ok = false;
    AttributeFile file;
    // Stays empty when the read succeeds, so comparing it is also meaningful for accepted files.
    std::string message;
    std::string log;
    // Filled in by the reader through options.parts_read; 1 means the text was read whole.
    std::size_t parts = 0;
};

Outcome read_with(const std::shared_ptr<const std::string>& buffer, unsigned workers) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    sink->set_pattern("%l|%v");
    log::init(log::Filter::parse("delva_lib::parsers::attribute_xml=info"), sink);
    Outcome o;
    AttributeXmlOptions options;
    options.workers = workers;
    // Lifts the size threshold so that even these short documents may be split.
    options.min_part_bytes = 1;
    options.parts_read = &o.parts;
    auto r = parse_attribute_xml(buffer, options);
    // Detaches the sink before its text is taken and before the local stream it writes to is
    // destroyed.
    log::init(log::Filter::errors_only(), nullptr);
    sink->flush();
    o.log = out.str();
    o.ok = r.ok();
    if (r.ok()) o.file = std::move(r).value();
    else o.message = r.error().message();
    return o;
}

// The single-worker read is the reference for each of the others. Passing true for in_parts also
// demands a real split, without which the comparison could pass by reading whole twice; false
// makes no demand on the number of parts.
void expect_read_alike(const std::string& name, const std::string& text, bool in_parts) {
    // One buffer serves all the reads, because the raw texts are compared by the bytes they share
    // and not only by content.
    const auto buffer = std::make_shared<const std::string>(text);
    const Outcome whole = read_with(buffer, 1);
    EXPECT_EQ(whole.parts, 1u) << name;
    for (unsigned workers : {2u, 3u, 5u, 8u}) {
        const Outcome parts = read_with(buffer, workers);
        SCOPED_TRACE(name + " with " + std::to_string(workers) + " workers");
        EXPECT_EQ(parts.ok, whole.ok);
        EXPECT_EQ(parts.message, whole.message);
        // Compared as one string, so warnings found in different parts must still come out in file
        // order and the totals must appear once.
        EXPECT_EQ(parts.log, whole.log);
        EXPECT_EQ(parts.file, whole.file);
        ASSERT_EQ(parts.file.attributes.size(), whole.file.attributes.size());
        for (std::size_t i = 0; i < whole.file.attributes.size(); ++i) {
            EXPECT_TRUE(parts.file.attributes[i].raw.shares_bytes_with(whole.file.attributes[i].raw)) << i;
        }
        if (in_parts) EXPECT_GT(parts.parts, 1u);
    }
}

std::string layers(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += layer(std::to_string(i), "L" + std::to_string(i));
    return out;
}

TEST(AttributeXml, ReadInPartsGivesWhatTheWholeReaderGives) {
    const std::string three_groups =
        doc_with_groups(group("Stifte", pen_table("1", "T", pen("1", "0.1") + pen("2", "0.2"))) + group("Ebenen", layers(1, 12)) +
                        group("Linien", "\t\t\t<LineType><Index>3</Index><Name>Dash</Name></LineType>\n" +
                                            std::string("\t\t\t<LineType><Index>4</Index><Name>Dot</Name></LineType>\n")));
    // The second RefID comes between layers of one group, where a part may begin or end. The group
    // must get the same ref_id as in a whole read.
    const std::string late_ref_id = doc_with_groups(
        group("Ebenen", layers(1, 6) + "\t\t\t<RefID>77</RefID>\n" + layers(7, 9)) + group("Füllungen", layers(20, 22)));
    // Places a header value behind the attributes, so the header cannot be settled from the start
    // of the file alone.
    const std::string platform_at_end = [&] {
        std::string t = doc(layers(1, 8));
        t.insert(t.rfind("</AttributeFile>"), "\t<PlatformSign>1</PlatformSign>\n");
        return t;
    }();
    // Each tab becomes two spaces, and a split is still required, so finding the parts must not
    // depend on tabs.
    const std::string spaces = [&] {
        std::string t = doc(layers(1, 8)), out;
        for (char c : t) out += c == '\t' ? std::string("  ") : std::string(1, c);
        return out;
    }();
    const std::string one_line = [&] {
        std::string t = doc(layers(1, 8));
        std::erase(t, '\n');
        return t;
    }();
    // Lines that look like the start of an attribute but are placed inside a comment, CDATA and a
    // quoted value. A part begun here would invent a layer 90 and open another that is not there.
    const std::string fake_lines = "\n\t\t\t<Layer Idx=\"90\"><Index>90</Index></Layer>\n\t\t\t<Layer>";
    struct Case {
        std::string name;
        std::string text;
        bool in_parts;
    };
    // The damaged inputs carry their fault at or near the end, where a late part would meet it
    // first. Its message must still give the position in the whole text and the number of
    // attributes read before it.
    std::vector<Case> cases = {
        {"three groups", three_groups, true},
        {"a RefID after attributes", late_ref_id, true},
        {"PlatformSign after the attributes", platform_at_end, true},
        {"indented with spaces", spaces, true},
        {"CRLF line ends", [&] {
             std::string t = doc(layers(1, 8)), out;
             for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return out;
         }(), true},
        {"byte-order mark", "\xEF\xBB\xBF" + doc(layers(1, 8)), true},
        {"one line", one_line, false},
        {"attribute lines inside a comment", doc(layers(1, 4) + "\t\t\t<!--" + fake_lines + "\n\t\t\t-->\n" + layers(5, 8)), false},
        {"attribute lines inside CDATA", doc(layers(1, 4) + "\t\t\t<Layer><Index>50</Index><Name><![CDATA[" + fake_lines +
                                             "]]></Name></Layer>\n" + layers(5, 8)), false},
        {"attribute lines inside a quoted value", doc(layers(1, 4) + "\t\t\t<Layer Note=\"" + fake_lines + "\"><Index>51</Index></Layer>\n" +
                                                  layers(5, 8)), false},
        {"a second root", doc(layers(1, 4)) + doc(layers(5, 8)), false},
        {"a wrong end tag at the end", [&] {
             std::string t = doc(layers(1, 8));
             // Eight is the length of "</Layer>"; only the last layer's end tag is spoiled.
             t.replace(t.rfind("</Layer>"), 8, "</Layr>");
             return t;
         }(), false},
        {"invalid UTF-8 at the end", doc(layers(1, 7) + layer("8", "\xC3(")), false},
        {"a bare ampersand at the end", doc(layers(1, 7) + layer("8", "A & B")), false},
        {"a forbidden character at the end", doc(layers(1, 7) + layer("8", "A\x1F")), false},
        {"a forbidden character right after a part's '<'",
         doc(layers(1, 4) + "\t\t\t<\x0BLayer><Index>9</Index></Layer>\n" + layers(5, 8)), false},
        {"U+FFFF just before a part begins",
         doc(layers(1, 4) + "\t\t\t<Layer><Index>9</Index></Layer>\xEF\xBF\xBF\n" + layers(5, 8)), false},
        {"U+FFFE in a tag name in the last part", doc(layers(1, 7) + "\t\t\t<Layer><Ind\xEF\xBF\xBEex>8</Index></Layer>\n"),
         false},
        {"cut inside a group", [&] {
             std::string t = doc(layers(1, 8));
             // Drops everything from the group's closing tag on, so the layers are complete but
             // the group, its parent and the root stay open.
             return t.substr(0, t.rfind("\t\t</Attributes>"));
         }(), false},
        {"an attribute without index at the end", doc(layers(1, 7) + "\t\t\t<Layer><Name>Sem</Name></Layer>\n"), false},
        {"pen problems at the end", doc_with_groups(group("Ebenen", layers(1, 8)) +
                                                    group("Stifte", pen_table("1", "T", pen("300", "0.1") + pen("2", "x")))),
         false},
        {"the same index at both ends", doc(layers(1, 8) + layer("1", "again")), true},
        {"empty text", "", false},
        {"not an attribute file", "<Other>\n\t\t\t<Layer/>\n</Other>\n", false},
    };
    for (const char* file : {"layers-lux.xml", "linetypes-basic.xml", "pens-lux.xml"}) {
        cases.push_back({file, read_file(std::string(DELVA_TEST_DATA_DIR) + "/attributes-real/" + file), true});
    }
    for (const char* file : {"every_kind.xml", "bom-crlf-comments-entities.xml", "three_pen_tables.xml"}) {
        cases.push_back({file, read_file(std::string(DELVA_SOURCE_DIR) + "/tests/fixtures/attributes/" + file), false});
    }
    for (const Case& c : cases) expect_read_alike(c.name, c.text, c.in_parts);
}

}  // namespace
}  // namespace delva
