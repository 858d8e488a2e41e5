/*
 * Checks the reading and rewriting of attribute XML as text. A field is addressed by a path such
 * as Skin#1/Pen#0, on each level a name and its count among siblings of that name, with the
 * outermost element left out. One group flattens a text into paths and values, another writes
 * values to such paths and compares the whole text, so bytes outside the addressed fields must not
 * change. The rest covers the callback form of the rewrite, escaping, renumbering, layer 1 and
 * layer indices. Malformed input ends a walk early, and what was complete before it counts.
 */
#include "engine/xml_rewrite.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace delva {
namespace {

// Copied into an ordered map of plain strings, the type of the expected entries, so a failed
// comparison prints in the order of the paths.
std::map<std::string, std::string> sorted(const FieldMap& fields) { return {fields.begin(), fields.end()}; }
using Entries = std::map<std::string, std::string>;

TEST(FieldPaths, NameEveryElementBySegmentsWithSiblingCounts) {
    struct Case {
        const char* what;
        std::string raw;
        // A path listed with an empty value and a path not listed at all are different results:
        // <A/> gives the first and <A></A> the second.
        Entries expected;
    };
    // For a parent only the text after its last child with an end tag counts, so x<B>1</B>y gives
    // "y", and mere indentation before the parent's end tag gives an empty entry. Whether a parent
    // is listed therefore depends on how the text is laid out. An unknown entity is dropped from
    // the value, and the line ends \r\n and \r both become \n.
    const Case cases[] = {
        {"text decoded and trimmed, empty element listed",
         "<Layer><Index>1</Index><Name>A &amp; B</Name><Flags/></Layer>",
         {{"Index#0", "1"}, {"Name#0", "A & B"}, {"Flags#0", ""}}},
        {"siblings counted per name",
         "<LayerCombination><LayerIndex>4</LayerIndex><LayerIndex>1</LayerIndex></LayerCombination>",
         {{"LayerIndex#0", "4"}, {"LayerIndex#1", "1"}}},
        {"indentation before end tags gives parents an empty entry",
         "<Material>\n\t<ImageAttributes>\n\t\t<SurfaceColor>\n\t\t\t<Red>65535</Red>\n\t\t</SurfaceColor>\n\t</ImageAttributes>\n</Material>",
         {{"ImageAttributes#0/SurfaceColor#0/Red#0", "65535"}, {"ImageAttributes#0/SurfaceColor#0", ""}, {"ImageAttributes#0", ""}}},
        {"without white space only the leaf",
         "<Material><ImageAttributes><SurfaceColor><Red>65535</Red></SurfaceColor></ImageAttributes></Material>",
         {{"ImageAttributes#0/SurfaceColor#0/Red#0", "65535"}}},
        {"empty-element siblings count", "<X><A><P/><P>7</P></A></X>", {{"A#0/P#0", ""}, {"A#0/P#1", "7"}}},
        {"counts are per parent",
         "<C><SkinFaceLine><Pen>1</Pen></SkinFaceLine><SkinFaceLine><Pen>2</Pen><Pen>3</Pen></SkinFaceLine></C>",
         {{"SkinFaceLine#0/Pen#0", "1"}, {"SkinFaceLine#1/Pen#0", "2"}, {"SkinFaceLine#1/Pen#1", "3"}}},
        {"names compared exactly, prefixes kept", "<X><Pen>1</Pen><pen>2</pen><a:Pen>3</a:Pen></X>",
         {{"Pen#0", "1"}, {"pen#0", "2"}, {"a:Pen#0", "3"}}},
        {"character references, unknown entities, line ends",
         "<X><A>&#65;&#x42;</A><B>x&nbsp;y</B><C>1\r\n2\r3</C></X>", {{"A#0", "AB"}, {"B#0", "xy"}, {"C#0", "1\n2\n3"}}},
        {"CDATA adds nothing", "<X><Name><![CDATA[abc]]></Name></X>", {}},
        {"only text after the last child counts", "<X><A>x<B>1</B>y</A></X>", {{"A#0/B#0", "1"}, {"A#0", "y"}}},
        {"an empty-element child does not cut the text", "<X><A>x<B/>y</A></X>", {{"A#0/B#0", ""}, {"A#0", "xy"}}},
        {"start tag followed by its end tag has no entry", "<X><A></A><B> </B></X>", {{"B#0", ""}}},
        {"the attribute element itself never", "<X>text</X>", {}},
        {"a mismatched end tag ends the map", "<X><A>1</A><B>2</C><D>3</D></X>", {{"A#0", "1"}}},
        {"a cut-off text keeps what was complete", "<X><A>1</A><B>2", {{"A#0", "1"}}},
        // The reader refuses a reference to a character XML does not allow; the walk stops there
        // instead of passing over it.
        {"a reference to a non-XML character ends the map", "<X><A>1</A><B>&#1;</B><C>3</C></X>", {{"A#0", "1"}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(sorted(flatten_xml_fields(c.raw)), c.expected) << c.what;
}

TEST(FieldPaths, LayerOneIsIndexOneExactly) {
    // The blanks around the 1 do no harm here because flattening has already trimmed them.
    EXPECT_TRUE(is_archicad_layer(flatten_xml_fields("<Layer><Index> 1 </Index></Layer>")));
    // The value is compared as text, not as a number: "01", "+1" and "1.0" are all one as numbers
    // and are still refused.
    for (const char* index : {"01", "+1", "1.0", "2", ""}) {
        EXPECT_FALSE(is_archicad_layer({{"Index#0", index}})) << index;
    }
    // Without an Index entry the answer is false, not a failed lookup.
    EXPECT_FALSE(is_archicad_layer({}));
}

TEST(XmlRewrite, ReplacesTheAddressedTextsAndNothingElse) {
    struct Case {
        const char* what;
        std::string raw;
        // Values are given as plain text and escaped on the way in, so "C<D" is written as C&lt;D.
        // A caller that escaped them first would have them escaped twice.
        FieldWrites writes;
        std::string expected;
    };
    // A write replaces the whole run up to the end tag, with its blanks and comments, and a path
    // that matches nothing is ignored without a sign. <Percent/> is opened to hold a value, but
    // <Percent></Percent> has no run to replace, so that write has no effect either. In x<P/>y the
    // run of A covers the bytes of <P/>, which is why only one of the two writes can go in.
    const Case cases[] = {
        {"entity reference replaced with the whole run", "<Layer>\n\t<Name>A &amp; B</Name>\n</Layer>",
         {{"Name#0", "C<D"}}, "<Layer>\n\t<Name>C&lt;D</Name>\n</Layer>"},
        {"an unknown path changes nothing", "<Layer><Name>A</Name></Layer>", {{"Nome#0", "x"}, {"Name#1", "y"}},
         "<Layer><Name>A</Name></Layer>"},
        {"an empty-element tag is filled", "<Fill><Percent/></Fill>", {{"Percent#0", "50"}},
         "<Fill><Percent>50</Percent></Fill>"},
        {"an empty value keeps the empty-element tag", "<Fill><Percent /></Fill>", {{"Percent#0", ""}},
         "<Fill><Percent /></Fill>"},
        {"an empty value empties a text", "<Fill><Percent>50</Percent></Fill>", {{"Percent#0", ""}},
         "<Fill><Percent></Percent></Fill>"},
        {"an element without text has no run", "<Fill><Percent></Percent></Fill>", {{"Percent#0", "50"}},
         "<Fill><Percent></Percent></Fill>"},
        {"blanks around the old value go", "<Pen><Width> 10.5 </Width></Pen>", {{"Width#0", "12"}},
         "<Pen><Width>12</Width></Pen>"},
        {"the second sibling only", "<C><Skin><EndFacePen>1</EndFacePen></Skin><Skin><EndFacePen>2</EndFacePen></Skin></C>",
         {{"Skin#1/EndFacePen#0", "9"}}, "<C><Skin><EndFacePen>1</EndFacePen></Skin><Skin><EndFacePen>9</EndFacePen></Skin></C>"},
        {"an empty-element sibling counts", "<X><A><P/><P>7</P></A></X>", {{"A#0/P#1", "8"}}, "<X><A><P/><P>8</P></A></X>"},
        {"the attribute element's own segment changes nothing", "<Layer> x <Index>1</Index></Layer>",
         {{"Layer#0", "x"}, {"", "y"}}, "<Layer> x <Index>1</Index></Layer>"},
        {"line feeds and tabs kept, carriage return escaped", "<X><A>1</A></X>", {{"A#0", "a\n\tb\rc"}},
         "<X><A>a\n\tb&#13;c</A></X>"},
        {"quotes, apostrophes and greater-than escaped", "<X><A>1</A></X>", {{"A#0", "\"'>&"}},
         "<X><A>&quot;&apos;&gt;&amp;</A></X>"},
        {"comments and CDATA inside the run are replaced with it", "<X><A>1<!-- c -->2</A></X>", {{"A#0", "3"}},
         "<X><A>3</A></X>"},
        {"a parent with children but no text of its own is never written", "<X><A><B>1</B></A></X>",
         {{"A#0", "z"}}, "<X><A><B>1</B></A></X>"},
        {"replacements before a wrong end tag are kept, the rest left", "<X><A>1</A><B>2</C><D>3</D></X>",
         {{"A#0", "a"}, {"D#0", "d"}}, "<X><A>a</A><B>2</C><D>3</D></X>"},
        {"a cut-off text keeps its rest", "<X><A>1</A><B>2", {{"A#0", "a"}, {"B#0", "b"}}, "<X><A>a</A><B>2"},
        {"a reference to a non-XML character ends the walk", "<X><A>1</A><B>&#1;</B><C>3</C></X>",
         {{"A#0", "a"}, {"C#0", "c"}}, "<X><A>a</A><B>&#1;</B><C>3</C></X>"},
        {"mixed content: the empty element's write wins over the overlapping text write",
         "<X><A>x<P/>y</A></X>", {{"A#0/P#0", "p"}, {"A#0", "z"}}, "<X><A>x<P>p</P>y</A></X>"},
    };
    for (const Case& c : cases) EXPECT_EQ(write_xml_fields(c.raw, c.writes), c.expected) << c.what;
}

TEST(XmlRewrite, TheValueSourceSeesNamesWithoutCountsAndTheDecodedText) {
    const std::string raw = "<C><Skin><Pen> 1 &amp; 2 </Pen></Skin><Skin><Pen/></Skin></C>";
    std::vector<std::string> seen;
    // The callback returns the text to write, or nullopt to leave the field alone. This one notes
    // what it is shown and writes "5" wherever the path has two names and ends in Pen.
    std::string out = rewrite_xml(raw, [&](const XmlFieldSite& site) -> std::optional<std::string> {
        std::string names;
        for (auto n : site.names) names += std::string(n) + ",";
        // What is kept from the site is copied into strings, so the notes do not depend on the
        // site after the callback has returned.
        seen.push_back(std::string(site.path) + "|" + names + "|" + std::string(site.text) + "|" +
                       (site.empty_element ? "empty" : "run"));
        if (site.names.size() == 2 && site.names[1] == "Pen") return std::string("5");
        return std::nullopt;
    });
    // The text arrives decoded but not trimmed, unlike the values of a flattened map. Skin itself
    // is not offered, since it has no text of its own, and an empty-element tag comes with an
    // empty text.
    EXPECT_EQ(seen, (std::vector<std::string>{"Skin#0/Pen#0|Skin,Pen,| 1 & 2 |run", "Skin#1/Pen#0|Skin,Pen,||empty"}));
    EXPECT_EQ(out, "<C><Skin><Pen>5</Pen></Skin><Skin><Pen>5</Pen></Skin></C>");
}

TEST(XmlRewrite, ManyWritesInOneLargeTextStayInPlace) {
    std::string raw = "<PenTable><Pens>";
    FieldWrites writes;
    for (int i = 0; i < 2000; ++i) {
        raw += "<Pen><Index>" + std::to_string(i) + "</Index></Pen>";
        // Where i + 1 has one digit more than i, as with 9 and 10, the text behind it moves by one
        // byte. Positions taken from the old text and not adjusted would damage the fields that
        // follow.
        writes["Pens#0/Pen#" + std::to_string(i) + "/Index#0"] = std::to_string(i + 1);
    }
    raw += "</Pens></PenTable>";
    const FieldMap after = flatten_xml_fields(write_xml_fields(raw, writes));
    // Every 250th pen is read back by its path, from 0 to 1750. A path that got lost makes at()
    // throw, which fails the test.
    for (int i = 0; i < 2000; i += 250) EXPECT_EQ(after.at("Pens#0/Pen#" + std::to_string(i) + "/Index#0"), std::to_string(i + 1));
}

TEST(XmlRewrite, EscapesTheSixCharacters) {
    // A raw carriage return would be read back as a line feed, so it is written as a reference.
    // Line feeds and tabs survive as they are.
    EXPECT_EQ(escape_xml_value("a\rb\"c&d'e<f>g\n\th"), "a&#13;b&quot;c&amp;d&apos;e&lt;f&gt;g\n\th");
    // Letters outside ASCII pass through unchanged.
    EXPECT_EQ(escape_xml_value("ação"), "ação");
}

TEST(RenumberAttribute, GivesTheStartTagAndTheFirstChildrenTheNewIndexAndName) {
    struct Case {
        const char* what;
        std::string raw;
        std::uint32_t index;
        // Plain text like the values of a field write: the renumbering escapes it for the start
        // tag and for the child.
        std::string name;
        std::string expected;
    };
    // The index goes into Idx and the first Index child, the name into Name, OperationProfileName
    // and the first Name child. Only direct children count, so the Index inside Sub keeps its 3.
    // Nothing is added: an attribute or child that the text lacks stays missing. The start tag
    // keeps its quotes and spacing, and a text without a tag comes back as it was.
    const Case cases[] = {
        {"operation profile",
         "<OperationProfile Idx=\"3\" Name=\"Old\" OperationProfileName=\"Old\">\n\t<Index>3</Index>\n\t<Name>Old</Name>\n"
         "\t<Sub><Index>3</Index></Sub>\n\t<Name>Second</Name>\n</OperationProfile>",
         12, "New",
         "<OperationProfile Idx=\"12\" Name=\"New\" OperationProfileName=\"New\">\n\t<Index>12</Index>\n\t<Name>New</Name>\n"
         "\t<Sub><Index>3</Index></Sub>\n\t<Name>Second</Name>\n</OperationProfile>"},
        {"name escaped in both places", "<Layer Idx=\"3\" Name=\"a\"><Index>3</Index><Name>a</Name></Layer>", 4,
         "R&D \"x\"", "<Layer Idx=\"4\" Name=\"R&amp;D &quot;x&quot;\"><Index>4</Index><Name>R&amp;D &quot;x&quot;</Name></Layer>"},
        {"attributes the start tag lacks are left out", "<Fill Idx=\"3\"><Index>3</Index></Fill>", 7, "F",
         "<Fill Idx=\"7\"><Index>7</Index></Fill>"},
        {"other white space and single quotes in the start tag",
         "<Layer\n\tIdx='3'\tName = \"a\"><Index>3</Index></Layer>", 5, "b",
         "<Layer\n\tIdx='5'\tName = \"b\"><Index>5</Index></Layer>"},
        {"a '>' inside a quoted value does not end the tag", "<Layer Note=\"a>b\" Idx=\"3\"><Index>3</Index></Layer>", 9,
         "n", "<Layer Note=\"a>b\" Idx=\"9\"><Index>9</Index></Layer>"},
        {"an empty name empties the text", "<Layer Name=\"a\"><Name>a</Name></Layer>", 1, "",
         "<Layer Name=\"\"><Name></Name></Layer>"},
        {"an empty-element Name stays", "<Layer><Name/><Index>2</Index></Layer>", 3, "",
         "<Layer><Name/><Index>3</Index></Layer>"},
        // The Name has no text run: only the start tag carries the rename.
        {"a Name written as start and end tag gets nothing", "<Layer Name=\"a\"><Name></Name></Layer>", 1, "b",
         "<Layer Name=\"b\"><Name></Name></Layer>"},
        {"an attribute called Name inside another attribute's name is not it",
         "<OperationProfile OperationProfileName=\"x\"><Index>1</Index></OperationProfile>", 2, "y",
         "<OperationProfile OperationProfileName=\"y\"><Index>2</Index></OperationProfile>"},
        {"no tag at all", "plain", 1, "x", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(renumber_attribute_xml(c.raw, c.index, c.name), c.expected) << c.what;
}

TEST(ArchicadLayer, IsTouchedByAnyFieldOfLayerOneAndByItsStatusInACombination) {
    // Layer 1 is the third entry, position 2 counted from 0, so its status is LayerStatus#2. The
    // text holds a single LayerStatus, so the position is taken from the LayerIndex entries, and
    // the key need not exist in the text.
    const std::string combination =
        "<LayerCombination><LayerIndex>4</LayerIndex><LayerIndex>7</LayerIndex><LayerIndex> 1 </LayerIndex>"
        "<LayerStatus><Hidden>false</Hidden></LayerStatus></LayerCombination>";
    struct Case {
        AttributeKind kind;
        std::string raw;
        std::string key;
        bool expected;
    };
    // For a layer its own Index decides and the key plays no part. For a combination the key must
    // be the LayerStatus at layer 1's position, or a field below it: "LayerStatus#" has no number,
    // and "LayerIndex#2" is the list entry, not the status. A fill with index 1 is no layer and
    // does not match.
    const Case cases[] = {
        {AttributeKind::Layers, "<Layer><Index>1</Index></Layer>", "Flags#0", true},
        {AttributeKind::Layers, "<Layer><Index> 1 </Index></Layer>", "anything", true},
        {AttributeKind::Layers, "<Layer><Index>01</Index></Layer>", "Flags#0", false},
        {AttributeKind::Layers, "<Layer><Index>+1</Index></Layer>", "Flags#0", false},
        {AttributeKind::LayerCombinations, combination, "LayerStatus#2/Hidden#0", true},
        {AttributeKind::LayerCombinations, combination, "LayerStatus#2", true},
        {AttributeKind::LayerCombinations, combination, "LayerStatus#1/Hidden#0", false},
        {AttributeKind::LayerCombinations, combination, "LayerStatus#", false},
        {AttributeKind::LayerCombinations, combination, "LayerIndex#2", false},
        {AttributeKind::Fills, "<Fill><Index>1</Index></Fill>", "Index#0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(touches_archicad_layer(c.kind, c.raw, c.key), c.expected) << attribute_kind_label(c.kind) << " " << c.key;
    }
}

TEST(LayerIndices, YieldTheNumbersInDocumentOrder) {
    auto all = [](std::string_view raw) {
        std::vector<std::uint32_t> out;
        // The cursor carries the place reached from one call to the next, so it starts at 0 and
        // must not be changed in between.
        std::size_t cursor = 0;
        while (auto i = next_layer_index(raw, cursor)) out.push_back(*i);
        return out;
    };
    // A leading plus is read as part of the number here, unlike in the check for layer 1, which
    // refuses "+1".
    EXPECT_EQ(all("<C><LayerIndex>1</LayerIndex><LayerIndex> +7 </LayerIndex><LayerIndex>x</LayerIndex></C>"),
              (std::vector<std::uint32_t>{1, 7}));
    // A negative number and 4294967296, one more than 32 bits hold, are passed over without ending
    // the scan. The entry after them is still found, even though the text breaks off before its
    // end tag.
    EXPECT_EQ(all("<C><LayerIndex>-1</LayerIndex><LayerIndex>4294967296</LayerIndex><LayerIndex>4294967295"),
              (std::vector<std::uint32_t>{4294967295u}));
    // An empty-element LayerIndex yields nothing, and a number in an element of another name is
    // not picked up in its place.
    EXPECT_EQ(all("<C><LayerIndex/><Other>3</Other></C>"), std::vector<std::uint32_t>{});
    EXPECT_EQ(all(""), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace delva
