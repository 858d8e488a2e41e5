/*
 * Fixes the names and JSON forms of attribute kinds, colors and attributes. A kind is either one
 * of twelve named families or a free element name carried as text, and the tests take both through
 * label, element name and JSON and back again. The color and attribute tests then check the object
 * and array forms that a record can be read from, the order in which members are written, and the
 * exact text of reading failures. Writing is compared byte for byte, so a changed member order or
 * indent fails here.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>

#include "models/attribute.hpp"
#include "models/attribute_kind.hpp"
#include "models/color.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_round_trips;
using test::read_error;

// One named kind with its three spellings, which must not be mixed up: the variant goes into JSON,
// the label is the display form and the element is the XML-style name. Surfaces, for example, has
// the element name "Material", and MepSystems has the label "MEP Systems".
struct KindNames {
    AttributeKind kind;
    const char* variant;
    const char* label;
    const char* element;
};

// A new named kind needs a row here, because the loop below checks just the rows it finds.
const KindNames kKinds[] = {
    {AttributeKind::PenTables, "PenTables", "Pen Tables", "PenTable"},
    {AttributeKind::Layers, "Layers", "Layers", "Layer"},
    {AttributeKind::LayerCombinations, "LayerCombinations", "Layer Combinations", "LayerCombination"},
    {AttributeKind::LineTypes, "LineTypes", "Line Types", "LineType"},
    {AttributeKind::Fills, "Fills", "Fills", "Fill"},
    {AttributeKind::Surfaces, "Surfaces", "Surfaces", "Material"},
    {AttributeKind::BuildingMaterials, "BuildingMaterials", "Building Materials", "BuildingMaterial"},
    {AttributeKind::Composites, "Composites", "Composites", "CompositeWall"},
    {AttributeKind::Profiles, "Profiles", "Profiles", "Profile"},
    {AttributeKind::ZoneCategories, "ZoneCategories", "Zone Categories", "RoomCategory"},
    {AttributeKind::MepSystems, "MepSystems", "MEP Systems", "MEPSystem"},
    {AttributeKind::OperationProfiles, "OperationProfiles", "Operation Profiles", "OperationProfile"},
};

TEST(AttributeKind, EveryNamedKindHasItsVariantLabelAndElementName) {
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.variant);
        EXPECT_EQ(attribute_family_name(k.kind.family), k.variant);
        EXPECT_EQ(attribute_kind_label(k.kind), k.label);
        EXPECT_EQ(attribute_kind_element_name(k.kind), k.element);
        // The two lookups must invert the two getters above, so neither labels nor element names
        // may be shared between kinds.
        EXPECT_EQ(attribute_kind_from_element(k.element), k.kind);
        EXPECT_EQ(attribute_kind_from_label(k.label), k.kind);
        EXPECT_EQ(json::to_compact(k.kind), std::string("\"") + k.variant + "\"");
        // Reading back what was just written proves that the writer and the reader agree on the
        // variant name.
        EXPECT_EQ(json::from_text<AttributeKind>(json::to_compact(k.kind)).value(), k.kind);
    }
}

TEST(AttributeKind, OtherCarriesItsElementNameEverywhere) {
    const auto foo = AttributeKind::other("Foo Bar");
    EXPECT_EQ(attribute_kind_label(foo), "Foo Bar");
    EXPECT_EQ(attribute_kind_element_name(foo), "Foo Bar");
    EXPECT_EQ(attribute_kind_from_element("Foo Bar"), foo);
    // An unknown label is not an error: it yields the free kind with the label as its element
    // name.
    EXPECT_EQ(attribute_kind_from_label("Foo Bar"), foo);
    // Element names are compared exactly: case and namespace prefixes make other names.
    EXPECT_EQ(attribute_kind_from_element("layer"), AttributeKind::other("layer"));
    EXPECT_EQ(attribute_kind_from_element("x:Layer"), AttributeKind::other("x:Layer"));
    // The pens of a pen set and an unmapped type are no attribute family.
    EXPECT_EQ(attribute_kind_from_label("Pens"), std::nullopt);
    // An empty label gives no kind at all rather than a free kind with an empty name, although
    // JSON reading does accept {"Other":""}.
    EXPECT_EQ(attribute_kind_from_label(""), std::nullopt);
}

TEST(AttributeKind, EqualityComparesOtherTextsByteForByte) {
    EXPECT_EQ(AttributeKind::other("Foo"), AttributeKind::other("Foo"));
    EXPECT_NE(AttributeKind::other("Foo"), AttributeKind::other("foo"));
    // The family takes part in the comparison, so a free kind whose text happens to be "Layers"
    // stays different from the named family.
    EXPECT_NE(AttributeKind::other("Layers"), AttributeKind::Layers);
    EXPECT_NE(AttributeKind::Layers, AttributeKind::Fills);

    // Layers is inserted between the two free kinds yet must come out first, so the order looks at
    // the family before the text. A size of 3 shows that "A" and "B" are not treated as
    // equivalent.
    std::set<AttributeKind> ordered{AttributeKind::other("B"), AttributeKind::Layers, AttributeKind::other("A")};
    EXPECT_EQ(ordered.size(), 3u);
    EXPECT_EQ(*ordered.begin(), AttributeKind::Layers);
    // Equal free kinds must hash alike for the second "A" to be dropped: three insertions leave
    // two elements.
    std::unordered_set<AttributeKind> hashed{AttributeKind::other("A"), AttributeKind::other("A"), AttributeKind::Fills};
    EXPECT_EQ(hashed.size(), 2u);
}

TEST(AttributeKind, OtherIsWrittenAsAOneMemberObjectInBothLayouts) {
    // Leading and trailing spaces and quotes are part of the name, so they must survive writing
    // and reading without trimming.
    const auto foo = AttributeKind::other(" Foo \"x\" ");
    EXPECT_EQ(json::to_compact(foo), R"({"Other":" Foo \"x\" "})");
    EXPECT_EQ(json::to_pretty(foo), "{\n  \"Other\": \" Foo \\\"x\\\" \"\n}");
    EXPECT_EQ(json::from_text<AttributeKind>(json::to_pretty(foo)).value(), foo);
    // Inside an array the free kind is indented one level deeper than when it stands alone, while
    // named kinds stay plain strings.
    std::vector<AttributeKind> kinds{AttributeKind::Layers, AttributeKind::other("Foo")};
    EXPECT_EQ(json::to_pretty(kinds), "[\n  \"Layers\",\n  {\n    \"Other\": \"Foo\"\n  }\n]");
}

TEST(AttributeKind, ReadingAcceptsNamesAndOneMemberObjects) {
    struct Case {
        const char* text;
        AttributeKind kind;
    };
    // A named kind may also be written as an object with a null payload, and Other takes a string
    // payload, which may be empty.
    const Case cases[] = {
        {R"("Layers")", AttributeKind::Layers},
        {R"({"Layers":null})", AttributeKind::Layers},
        {R"( { "MepSystems" : null } )", AttributeKind::MepSystems},
        {R"({"Other":"Foo"})", AttributeKind::other("Foo")},
        {R"({"Other":""})", AttributeKind::other("")},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<AttributeKind>(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.kind) << c.text;
    }
}

TEST(AttributeKind, ReadingRefusesEverythingElse) {
    // The list follows the order of the family's variants and ends with Other, and it is repeated
    // in each unknown-variant message below.
    const std::string known =
        "`PenTables`, `Layers`, `LayerCombinations`, `LineTypes`, `Fills`, `Surfaces`, "
        "`BuildingMaterials`, `Composites`, `Profiles`, `ZoneCategories`, `MepSystems`, "
        "`OperationProfiles`, `Other`";
    struct Case {
        const char* text;
        std::string message;  // empty: any failure
    };
    // Element names such as "BuildingMaterial" are refused because JSON uses the variant name,
    // which here is the plural. "Other" alone fails for want of its payload, and an object with
    // two members fails even when both names are known.
    const Case cases[] = {
        {R"("layers")", "unknown variant `layers`, expected one of " + known},
        {R"("LayerCombination")", "unknown variant `LayerCombination`, expected one of " + known},
        {R"("BuildingMaterial")", "unknown variant `BuildingMaterial`, expected one of " + known},
        {R"("OperationProfile")", "unknown variant `OperationProfile`, expected one of " + known},
        {R"({"Layer":null})", "unknown variant `Layer`, expected one of " + known},
        {R"("Other")", ""},
        {R"({"Other":null})", "invalid type: null, expected a string"},
        {R"({"Other":5})", "invalid type: integer `5`, expected a string"},
        {R"({"Layers":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({"Layers":null,"Fills":null})", ""},
        {R"({})", ""},
        {R"(5)", "invalid type: integer `5`, expected enum AttributeKind"},
        {R"(true)", ""},
        {R"(null)", ""},
        {R"(["Layers"])", ""},
    };
    for (const auto& c : cases) {
        // The text "<read>" stands for a successful read, so this check still demands a failure in
        // the cases that leave the message open.
        const std::string message = read_error<AttributeKind>(c.text);
        EXPECT_NE(message, "<read>") << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.text;
        }
    }
}

TEST(AttributeKind, KindFieldWriterPutsTheMemberOnItsOwnLine) {
    json::Writer w(true);
    w.begin_object();
    // The helper writes the member name "kind" as well as the value, so it has to be called
    // between begin_object and end_object.
    write_kind_field_pretty(w, AttributeKind::other("Foo"));
    w.end_object();
    EXPECT_EQ(w.text(), "{\n  \"kind\": {\n    \"Other\": \"Foo\"\n  }\n}");
}

TEST(Color, ReadsObjectAndArrayFormsWithinTheChannelRange) {
    EXPECT_EQ(json::from_text<Color>("[255,0,128]").value(), (Color{255, 0, 128}));
    // Members are matched by name, not by position: b, g, r in the text still give red 1, green 2,
    // blue 3.
    EXPECT_EQ(json::from_text<Color>(R"({"b":3,"g":2,"r":1})").value(), (Color{1, 2, 3}));
    expect_round_trips(Color{255, 0, 128});
    EXPECT_EQ(json::to_compact(Color{1, 2, 3}), R"({"r":1,"g":2,"b":3})");

    // A channel must be an integer from 0 to 255. 256 and -1 fall just outside, 1.5 and "1" have
    // the wrong type, and the last text has one element too many.
    for (const char* bad : {R"({"r":256,"g":0,"b":0})", R"({"r":-1,"g":0,"b":0})", R"({"r":1.5,"g":0,"b":0})",
                            R"({"r":"1","g":0,"b":0})", "[1,2,3,4]"}) {
        EXPECT_NE(read_error<Color>(bad), "<read>") << bad;
    }
    // The object form names the absent member, while the array form can report only how many
    // elements it found.
    EXPECT_EQ(read_error<Color>(R"({"r":1,"g":2})"), "missing field `b`");
    EXPECT_EQ(read_error<Color>("[1,2]"), "invalid length 2, expected struct Color with 3 elements");
}

TEST(Color, ColorFieldWriter) {
    json::Writer w(true);
    w.begin_object();
    write_color_field_pretty(w, Color{1, 2, 3});
    w.end_object();
    EXPECT_EQ(w.text(), "{\n  \"color\": {\n    \"r\": 1,\n    \"g\": 2,\n    \"b\": 3\n  }\n}");
}

// A sample row whose description holds quotes and a line break, so that the round trips below also
// exercise escaping.
Attribute pen_row() {
    return Attribute{"0b0f9b6e-1d7e-4b7a-9c55-8e1f2f0c3a41", "Pens", "7", "Caneta \"fina\"\n", Color{10, 20, 30}, true};
}

TEST(Attribute, RoundTripsAndWritesItsMembersInOrder) {
    expect_round_trips(pen_row());
    expect_round_trips(AttributeList{{pen_row(), Attribute{"id", "Layers", "0", "X", {}, false}}});
    expect_round_trips(AttributeList{});
    // An empty color initializer means black, and it is written out in full rather than left out.
    EXPECT_EQ(json::to_compact(Attribute{"i", "Layers", "0", "X", {}, false}),
              R"({"id":"i","type":"Layers","index":"0","description":"X","color":{"r":0,"g":0,"b":0},"in_use":false})");
    EXPECT_EQ(json::to_pretty(AttributeList{}), "{\n  \"items\": []\n}");
    EXPECT_EQ(json::to_compact(AttributeList{}), R"({"items":[]})");
}

TEST(Attribute, ReadingFollowsTheMemberRules) {
    // The closing brace is missing on purpose: each use below appends its own extra member and
    // then the brace.
    const char* full = R"({"id":"i","type":"Pens","index":"1","description":"d","color":{"r":1,"g":2,"b":3},"in_use":true)";
    const Attribute expected{"i", "Pens", "1", "d", Color{1, 2, 3}, true};
    // An unknown member is skipped whatever its value, here an array with a nested object.
    EXPECT_EQ(json::from_text<Attribute>(std::string(full) + R"(,"comment":[1,{"x":2}]})").value(), expected);
    EXPECT_EQ(read_error<Attribute>(R"({"id":"i","type":"Pens","index":"1","description":"d","color":[1,2,3]})"),
              "missing field `in_use`");
    // A repeated known member is refused even when both values are the same.
    EXPECT_EQ(read_error<Attribute>(std::string(full) + R"(,"id":"i"})"), "duplicate field `id`");
    EXPECT_EQ(read_error<Attribute>(R"(["i","Pens"])"), "invalid length 2, expected struct Attribute with 6 elements");
    // A bare array is read as the record's positional form, not as its list of items, so "[]"
    // lacks its single element.
    EXPECT_EQ(read_error<AttributeList>("[]"), "invalid length 0, expected struct AttributeList with 1 element");
    EXPECT_NE(read_error<AttributeList>(R"({"items":{}})").find("expected a sequence"), std::string::npos);
}

}  // namespace
}  // namespace delva
