/*
 * Tests how one attribute's XML becomes a list of editable fields and how edits get back into the
 * text. The XML is flattened into a map from path to text, descriptors are picked from it
 * according to the attribute kind, and typed values are checked and converted to their stored form
 * before being written at the same paths. One table of sample files, with the keys expected of
 * each, drives the tests that go through the kinds; small inline snippets cover the edge cases.
 * Renumbering, references to other attributes and the grouping of profile zones are tested on the
 * same flattened form.
 */
#include "engine/attribute_fields.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "parsers/xml_reader.hpp"

namespace delva {
namespace {

// Read in binary so that the bytes compared later are those on disk. A file that cannot be opened
// gives an empty string here, not an error.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(DELVA_SOURCE_DIR) + "/tests/fixtures/attributes/fields/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();  // the attribute element alone
    return text;
}

std::vector<std::string> keys_of(const std::vector<FieldDescriptor>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.key);
    return out;
}

// Goes through the flattened map and yields descriptors without values; read_attribute_fields is
// the call that also fills in the values.
std::vector<FieldDescriptor> descriptors_of(const AttributeKind& kind, const std::string& raw, const LayerNames& names = {}) {
    return attribute_field_descriptors(kind, flatten_xml_fields(raw), names);
}

// The marker for a missing field differs from an empty string because an empty value is a
// legitimate result, for example a profile type of 0.
std::string value_of(const std::vector<FieldDescriptor>& ds, std::string_view key) {
    for (const auto& d : ds) {
        if (d.key == key) return d.value;
    }
    return "(no field)";
}

struct KindFixture {
    AttributeKind kind;
    std::string file;
    // The expected keys in the order they must be offered. Each step of a key is an element name
    // and its position, counted from 0, among siblings of that name, so ExtendedPen#1 is the
    // second ExtendedPen of its entry.
    std::vector<std::string> keys;
};

// Built once and shared by the tests that loop over the kinds, so a new row is at once covered by
// the listing, editing and renumbering tests. Element names must keep the spelling of the XML, odd
// ones such as OuerPen included, because the keys are paths into it. The profile row lists zones 0
// and 1 alone: entry 2 of that file belongs to the same zone as entry 0 and is not offered
// separately.
const std::vector<KindFixture>& kind_fixtures() {
    static const std::vector<KindFixture> table = {
        {AttributeKind::Layers, "layer.xml", {"ConnectionClassId#0", "Flags#0"}},
        {AttributeKind::LayerCombinations,
         "layer_combination.xml",
         {"LayerStatus#0/Hidden#0", "LayerStatus#0/Locked#0", "LayerStatus#0/ForceToWire#0", "LayerStatus#0/ConnectionClassId#0",
          "LayerStatus#1/Hidden#0", "LayerStatus#1/Locked#0", "LayerStatus#1/ForceToWire#0", "LayerStatus#1/ConnectionClassId#0"}},
        {AttributeKind::LineTypes, "line_type.xml", {"LineFlags#0", "DefineScale#0"}},
        {AttributeKind::Fills, "fill.xml", {"Flags#0", "Percent#0"}},
        {AttributeKind::Surfaces,
         "surface.xml",
         {"FillIndex#0", "FillColor#0", "ImageAttributes#0/SurfaceColor#0", "ImageAttributes#0/Transparency#0"}},
        {AttributeKind::BuildingMaterials,
         "building_material.xml",
         {"ID#0", "Description#0", "ConnPriority#0", "ManuFacturer#0", "CutFill#0", "CutFillPen#0", "CutFillBackgroundPen#0",
          "CutFillOrientation#0", "CutMaterial#0", "CollisionDetection#0", "ShowUncutLines#0", "Density#0",
          "ThermalConductivity#0", "HeatCapacity#0", "EmbodiedEnergy#0", "EmbodiedCarbon#0",
          "BIMData#0/ClassificationItemSet#0/ClassificationItemUserID#0",
          "BIMData#0/PropertyValueTableProxy#0/Variant#0/Value#0"}},
        {AttributeKind::Composites,
         "composite.xml",
         {"Flags#0", "Skin#0/BuildingMaterialIndex#0", "Skin#0/FillThickness#0", "Skin#0/SkinType#0", "Skin#0/EndFacePen#0",
          "Skin#1/BuildingMaterialIndex#0", "Skin#1/FillThickness#0", "Skin#1/SkinType#0", "Skin#1/EndFacePen#0",
          "SkinFaceLine#0/LineType#0", "SkinFaceLine#0/Pen#0"}},
        {AttributeKind::Profiles,
         "profile.xml",
         {"ProfileType#0", "ProfileVectorImage#0/EdgeOverrideData#0/OverrideSectionLines#0",
          "ProfileVectorImage#0/EdgeOverrideData#0/InnerPen#0", "ProfileVectorImage#0/EdgeOverrideData#0/InnerLineType#0",
          "ProfileVectorImage#0/EdgeOverrideData#0/OuerPen#0", "ProfileVectorImage#0/EdgeOverrideData#0/OuterLineType#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#0/BuildMatIdx#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#0/ContourVisible#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#0/ExtendedPen#1/PenAtttributeIndex#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#0/ContourLineType#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#1/BuildMatIdx#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#1/ContourVisible#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#1/ExtendedPen#1/PenAtttributeIndex#0",
          "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/hatchObjectsEntry#1/ContourLineType#0"}},
        {AttributeKind::ZoneCategories, "zone_category.xml", {"Code#0", "RGBColor#0", "StampDocumentName#0", "StampFileName#0"}},
        {AttributeKind::MepSystems,
         "mep_system.xml",
         {"ContourColor#0", "CenterLineColor#0", "SchematicLineColor#0", "FillColor#0", "FillBgColor#0", "FillPattern#0",
          "CenterLineType#0", "SchematicLineType#0", "Material#0", "InsulationMaterial#0"}},
        {AttributeKind::OperationProfiles,
         "operation_profile.xml",
         {"OccupancyType#0", "HotWaterLoad#0", "HumanHeatGain#0", "Humidity#0"}},
    };
    return table;
}

TEST(FieldDescriptors, EveryKindOffersItsFieldsInTableOrder) {
    for (const KindFixture& k : kind_fixtures()) {
        const std::string raw = fixture(k.file);
        // Stops at an unreadable sample, which would otherwise show up as a confusing list of
        // missing keys.
        ASSERT_FALSE(raw.empty()) << k.file;
        EXPECT_EQ(keys_of(descriptors_of(k.kind, raw)), k.keys) << k.file;
        for (const FieldDescriptor& d : descriptors_of(k.kind, raw)) {
            EXPECT_TRUE(d.label.starts_with("review.fields.")) << d.key;
            // Values are filled in by a later step, so a descriptor built from the field map must
            // leave its value empty even when the XML has text there.
            EXPECT_TRUE(d.value.empty()) << d.key;
        }
    }
    // No fields at all: pen tables, unknown kinds and empty texts.
    EXPECT_TRUE(descriptors_of(AttributeKind::PenTables, "<PenTable><Index>1</Index><Name>x</Name></PenTable>").empty());
    // A kind outside the known ones offers nothing, even if its XML has an element such as Code
    // that is a field of another kind.
    EXPECT_TRUE(descriptors_of(AttributeKind::other("ZoneStamp"), "<ZoneStamp><Code>1</Code></ZoneStamp>").empty());
    EXPECT_TRUE(descriptors_of(AttributeKind::MepSystems, "").empty());
}

// Label, group and type of each field: "key|label|group|groupParam|labelParam|type".
std::vector<std::string> shapes(const std::vector<FieldDescriptor>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) {
        // An absent part becomes "-" so that it can be told from a present but empty one, as with
        // a classification set that has no name. The 14 dropped characters are the length of
        // "review.fields.".
        auto tail = [](const std::optional<std::string>& s) {
            if (!s) return std::string("-");
            return s->starts_with("review.fields.") ? s->substr(14) : *s;
        };
        // The label is cut without a check, so it relies on the prefix that the previous test
        // asserts. The hint is added as a seventh part when there is one, which leaves the other
        // lines at six.
        out.push_back(d.key + "|" + d.label.substr(14) + "|" + tail(d.group) + "|" + tail(d.group_param) + "|" +
                      tail(d.label_param) + "|" + std::string(field_type_name(d.field_type.variant)) +
                      (d.hint ? "|" + tail(d.hint) : ""));
    }
    return out;
}

TEST(FieldDescriptors, RepeatedBlocksCarryTheirHeadings) {
    const LayerNames names = {{1, "Archicad Layer"}, {12, "Walls"}};
    // The heading joins the index and the name from the map. Layer 1's block is shown but cannot
    // be edited, while layer 12's block has its ordinary types.
    EXPECT_EQ(shapes(descriptors_of(AttributeKind::LayerCombinations, fixture("layer_combination.xml"), names)),
              (std::vector<std::string>{
                  "LayerStatus#0/Hidden#0|hidden|layerStatus|1 · Archicad Layer|-|readOnly",
                  "LayerStatus#0/Locked#0|locked|layerStatus|1 · Archicad Layer|-|readOnly",
                  "LayerStatus#0/ForceToWire#0|forceToWire|layerStatus|1 · Archicad Layer|-|readOnly",
                  "LayerStatus#0/ConnectionClassId#0|connectionClassIdShort|layerStatus|1 · Archicad Layer|-|readOnly",
                  "LayerStatus#1/Hidden#0|hidden|layerStatus|12 · Walls|-|bool",
                  "LayerStatus#1/Locked#0|locked|layerStatus|12 · Walls|-|bool",
                  "LayerStatus#1/ForceToWire#0|forceToWire|layerStatus|12 · Walls|-|bool",
                  "LayerStatus#1/ConnectionClassId#0|connectionClassIdShort|layerStatus|12 · Walls|-|int"}));
    // Skins and face lines are numbered from 1 in their headings but from 0 in their keys, so
    // Skin#0 is shown as skin 1.
    EXPECT_EQ(shapes(descriptors_of(AttributeKind::Composites, fixture("composite.xml"))),
              (std::vector<std::string>{
                  "Flags#0|compositeUse|-|-|-|flags", "Skin#0/BuildingMaterialIndex#0|buildingMaterial|skin|1|-|ref",
                  "Skin#0/FillThickness#0|thickness|skin|1|-|float", "Skin#0/SkinType#0|skinType|skin|1|-|enum",
                  "Skin#0/EndFacePen#0|endFacePen|skin|1|-|pen", "Skin#1/BuildingMaterialIndex#0|buildingMaterial|skin|2|-|ref",
                  "Skin#1/FillThickness#0|thickness|skin|2|-|float", "Skin#1/SkinType#0|skinType|skin|2|-|enum",
                  "Skin#1/EndFacePen#0|endFacePen|skin|2|-|pen", "SkinFaceLine#0/LineType#0|lineType|faceLine|1|-|ref",
                  "SkinFaceLine#0/Pen#0|pen|faceLine|1|-|pen"}));
    // The last two fields are taken from the end so that the check does not depend on how many
    // come before. Both share one generic label, and the name read from the XML goes into the
    // label parameter to tell them apart.
    const auto bm = shapes(descriptors_of(AttributeKind::BuildingMaterials, fixture("building_material.xml")));
    EXPECT_EQ(std::vector<std::string>(bm.end() - 2, bm.end()),
              (std::vector<std::string>{
                  "BIMData#0/ClassificationItemSet#0/ClassificationItemUserID#0|readOnlyLabel|classification|-|Uniclass 2015|readOnly",
                  "BIMData#0/PropertyValueTableProxy#0/Variant#0/Value#0|readOnlyLabel|environmental|-|Reciclável|readOnly"}));
    // Index 0 is the profile type, 1 to 5 are the edge overrides, and each zone then takes four
    // places. So 8 is the contour pen of the first zone (6 to 9) and 13 the line type of the
    // second (10 to 13).
    const auto zones = shapes(descriptors_of(AttributeKind::Profiles, fixture("profile.xml")));
    EXPECT_EQ(zones[0], "ProfileType#0|profileType|-|-|-|bitmask");
    EXPECT_EQ(zones[1], "ProfileVectorImage#0/EdgeOverrideData#0/OverrideSectionLines#0|overrideSectionLines|edgeOverride|-|-|bool");
    EXPECT_TRUE(zones[8].ends_with("hatchObjectsEntry#0/ExtendedPen#1/PenAtttributeIndex#0|contourPenShort|profileZone|1|-|pen"));
    EXPECT_TRUE(zones[13].ends_with("hatchObjectsEntry#1/ContourLineType#0|lineType|profileZone|2|-|ref"));
    const auto zone_category = shapes(descriptors_of(AttributeKind::ZoneCategories, fixture("zone_category.xml")));
    EXPECT_EQ(zone_category[1], "RGBColor#0|color|-|-|-|color16");
    EXPECT_EQ(zone_category[2], "StampDocumentName#0|stampName|-|-|-|readOnly|stampHint");
}

TEST(FieldDescriptors, FollowWhatTheAttributeHas) {
    // One snippet with the shapes it must give; the description is printed when the comparison
    // fails.
    struct Case {
        const char* what;
        AttributeKind kind;
        std::string raw;
        LayerNames names;
        std::vector<std::string> expected;  // shapes
    };
    // Each snippet isolates one condition on the content. "+12" is read as 12 and so finds the
    // name Walls, while "x" is shown as written. An empty LayerIndex counts as missing and ends
    // the list, so the third block is dropped although its index is 4. "solidfill" is not
    // SolidFill, which hides the percentage. An empty Flags element still gives its field, but a
    // solid fill without a Percent element does not get one.
    const Case cases[] = {
        {"layer 1 is read-only with its hint", AttributeKind::Layers,
         "<Layer><Index>1</Index><Flags/><ConnectionClassId>1</ConnectionClassId></Layer>", {},
         {"ConnectionClassId#0|connectionClassId|-|-|-|readOnly|archicadLayerHint", "Flags#0|layerDefaults|-|-|-|readOnly"}},
        {"the hint goes with the missing element", AttributeKind::Layers, "<Layer><Index>1</Index><Flags/></Layer>", {},
         {"Flags#0|layerDefaults|-|-|-|readOnly"}},
        {"another layer is editable", AttributeKind::Layers,
         "<Layer><Index>2</Index><Flags/><ConnectionClassId>1</ConnectionClassId></Layer>", {},
         {"ConnectionClassId#0|connectionClassId|-|-|-|int", "Flags#0|layerDefaults|-|-|-|flags"}},
        {"layer names left out give the plain index, an unreadable one as written", AttributeKind::LayerCombinations,
         "<C><LayerIndex>+12</LayerIndex><LayerStatus><Hidden>x</Hidden></LayerStatus><LayerIndex>x</LayerIndex>"
         "<LayerStatus><Hidden>x</Hidden></LayerStatus></C>",
         {{12, "Walls"}},
         {"LayerStatus#0/Hidden#0|hidden|layerStatus|12 · Walls|-|bool", "LayerStatus#1/Hidden#0|hidden|layerStatus|x|-|bool"}},
        {"the first missing LayerIndex ends the blocks", AttributeKind::LayerCombinations,
         "<C><LayerIndex>3</LayerIndex><LayerIndex></LayerIndex><LayerIndex>4</LayerIndex>"
         "<LayerStatus><Hidden>x</Hidden></LayerStatus><LayerStatus><Hidden>x</Hidden></LayerStatus>"
         "<LayerStatus><Hidden>x</Hidden></LayerStatus></C>",
         {},
         {"LayerStatus#0/Hidden#0|hidden|layerStatus|3|-|bool"}},
        {"the percentage only for solid fills, case included", AttributeKind::Fills,
         "<Fill><FillType>solidfill</FillType><Flags/><Percent>1</Percent></Fill>", {}, {"Flags#0|fillUse|-|-|-|flags"}},
        {"a solid fill without Percent", AttributeKind::Fills, "<Fill><FillType>SolidFill</FillType><Flags/></Fill>", {},
         {"Flags#0|fillUse|-|-|-|flags"}},
        {"a colour needs its Red", AttributeKind::Surfaces,
         "<M><ImageAttributes><SurfaceColor><Green>1</Green></SurfaceColor></ImageAttributes></M>", {}, {}},
        {"Red alone is enough", AttributeKind::Surfaces,
         "<M><ImageAttributes><SurfaceColor><Red>1</Red></SurfaceColor></ImageAttributes></M>", {},
         {"ImageAttributes#0/SurfaceColor#0|surfaceColor|-|-|-|color16"}},
        {"classification sets stop at the first gap, names may be missing", AttributeKind::BuildingMaterials,
         "<B><BIMData><ClassificationItemSet><ClassificationItemUserID>a</ClassificationItemUserID></ClassificationItemSet>"
         "<ClassificationItemSet/><ClassificationItemSet><ClassificationItemUserID>c</ClassificationItemUserID>"
         "</ClassificationItemSet></BIMData></B>",
         {},
         {"BIMData#0/ClassificationItemSet#0/ClassificationItemUserID#0|readOnlyLabel|classification|-||readOnly"}},
        {"an environmental property without its Value is dropped", AttributeKind::BuildingMaterials,
         "<B><BIMData><PropertyValueTableProxy><PropertyDefinitionUserId><Name>n</Name></PropertyDefinitionUserId>"
         "</PropertyValueTableProxy></BIMData></B>",
         {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(shapes(descriptors_of(c.kind, c.raw, c.names)), c.expected) << c.what;
}

TEST(HatchEntries, GroupTheZonesOfAProfileByTheirUniqueId) {
    const std::string base = "P#0/T#0/hatchObjectsEntry#";
    // Entries 0 and 2 share the id A and form one group, placed where its first member stands.
    // Entries 1 and 10 stay alone, and the id under Other#0 is ignored because its path has no
    // hatchObjectsEntry step.
    const FieldMap fields = {{base + "0/UniqueId#0", "A"}, {base + "1/UniqueId#0", "B"}, {base + "2/UniqueId#0", "A"},
                             {base + "10/UniqueId#0", "C"}, {"Other#0/UniqueId#0", "D"}};
    EXPECT_EQ(hatch_entry_groups(fields), (std::vector<std::vector<std::string>>{
                                              {base + "0", base + "2"}, {base + "1"}, {base + "10"}}));

    // The key is split into the path before the entry and the entry number, and the given id is
    // carried along as it is. A leading plus sign is accepted.
    EXPECT_EQ(parse_hatch_entry_key("a/hatchObjectsEntry#+3/UniqueId#0", "x"), (HatchEntryKey{"a", 3, "x"}));
    // The id must sit directly below the entry and be its first UniqueId, the number needs digits
    // and no minus sign, and there must be a path before the entry. 18446744073709551616 is 2^64,
    // one more than the number can hold.
    for (const char* bad : {"a/hatchObjectsEntry#3/Sub#0/UniqueId#0", "a/hatchObjectsEntry#+/UniqueId#0",
                            "a/hatchObjectsEntry#-3/UniqueId#0", "a/hatchObjectsEntry#3/UniqueId#1",
                            "hatchObjectsEntry#3/UniqueId#0", "a/hatchObjectsEntry#18446744073709551616/UniqueId#0",
                            "/UniqueId#0"}) {
        EXPECT_FALSE(parse_hatch_entry_key(bad, "x")) << bad;
    }
    // The largest 64-bit number still parses, and an empty id is no reason to refuse the key.
    EXPECT_EQ(parse_hatch_entry_key("a/hatchObjectsEntry#18446744073709551615/UniqueId#0", "")->entry, UINT64_MAX);
}

TEST(FieldValues, AreShownInTheirDisplayForm) {
    // Wraps one stored text in a minimal material and returns what the user would see, so that the
    // table below can stay a list of pairs.
    auto priority = [](const std::string& stored) {
        return value_of(read_attribute_fields(AttributeKind::BuildingMaterials, "<B><ConnPriority>" + stored + "</ConnPriority></B>", {}),
                        "ConnPriority#0");
    };
    // The stored range 4298 to 5909 is shown as 0 to 999, that is 1611 stored steps for 999 shown
    // ones, so neighbouring stored values can look the same. Whole numbers outside the range are
    // clamped, including the 64-bit limits, which would overflow if they were scaled first. Text
    // that is not a whole number, such as "4300.5", is shown as 0.
    const std::pair<const char*, const char*> priorities[] = {
        {"4298", "0"}, {"5909", "999"}, {"4300", "1"}, {"9999", "999"}, {"abc", "0"}, {"4300.5", "0"}, {"1e300", "0"},
        {"-9223372036854775808", "0"}, {"9223372036854775807", "999"}, {"+5105", "500"}};
    for (auto [stored, shown] : priorities) EXPECT_EQ(priority(stored), shown) << stored;

    auto percent = [](const std::string& stored) {
        return value_of(read_attribute_fields(AttributeKind::Fills,
                                              "<F><FillType>SolidFill</FillType><Percent>" + stored + "</Percent></F>", {}),
                        "Percent#0");
    };
    // Stored as a fraction and shown times 100, so 0.333 becomes 33.3. Text that gives no usable
    // number, "nan" included, is shown as 0.
    const std::pair<const char*, const char*> percents[] = {{"0.5", "50"}, {"0.333", "33.3"}, {"x", "0"}, {"nan", "0"}, {" ", "0"}};
    for (auto [stored, shown] : percents) EXPECT_EQ(percent(stored), shown) << stored;

    auto colour = [](const std::string& channels) {
        return value_of(read_attribute_fields(AttributeKind::ZoneCategories, "<Z><RGBColor>" + channels + "</RGBColor></Z>", {}),
                        "RGBColor#0");
    };
    // Channels are stored with 16 bits and shown with 8: 65535 gives ff, and 32896, which is 128
    // times 257, gives 80.
    EXPECT_EQ(colour("<Red>65535</Red><Green>32896</Green><Blue>0</Blue>"), "#ff8000");
    // Channels that go no higher than 255 are taken as 8-bit values, so this gives the same colour
    // as the 16-bit one above.
    EXPECT_EQ(colour("<Red>255</Red><Green>128</Green><Blue>0</Blue>"), "#ff8000");
    // An unreadable Green and a missing Blue both count as 0.
    EXPECT_EQ(colour("<Red>255</Red><Green>x</Green>"), "#ff0000");

    auto profile = [](const std::string& type) {
        return value_of(read_attribute_fields(AttributeKind::Profiles, "<P><ProfileType>" + type + "</ProfileType></P>", {}),
                        "ProfileType#0");
    };
    // The number is a sum of bits, 1 for wall, 2 for column and 4 for beam: 6 is 2 + 4 and 5 is 1
    // + 4. The names come out in bit order.
    EXPECT_EQ(profile("6"), "ProfileColumn|ProfileBeam");
    EXPECT_EQ(profile("5"), "ProfileWall|ProfileBeam");
    EXPECT_EQ(profile("0"), "");
    // A negative number shows no use at all, although its bits would all be set.
    EXPECT_EQ(profile("-1"), "");

    const auto layer = read_attribute_fields(AttributeKind::Layers, fixture("layer.xml"), {});
    EXPECT_EQ(value_of(layer, "Flags#0"), "Layer_Hidden");
    EXPECT_EQ(value_of(layer, "ConnectionClassId#0"), "3");
}

TEST(FieldChecks, AcceptTheStoredFormOrSayWhatIsWrong) {
    // The last argument allows an empty choice. The final case below passes false and is refused
    // for the same empty input.
    const FieldType fill_flags = FieldType::flags({"ScaledFill", "SectionFill", "DrawingFill", "SurfaceFill"}, true);
    struct Case {
        FieldType type;
        std::string input;
        std::string expected;  // the accepted form, or "!" and the message
    };
    // Accepted input comes back in a normal form: "+7" and " 007 " both become 7, a decimal comma
    // becomes a point, and flags lose their duplicates and follow the order of the options. Text
    // is returned untouched here; trimming is left to the edit step. Pens and references take
    // negative numbers only when their type allows it, and a reference must fit in 32 bits, so
    // 4294967295 passes and 4294967296 does not. Options are compared with their case.
    const Case cases[] = {
        {FieldType::text(), "  Brick  ", "  Brick  "},
        {FieldType::integer(), "+7", "7"},
        {FieldType::integer(), " 007 ", "7"},
        {FieldType::integer(), "7.0", "!«7.0» não é um número inteiro"},
        {FieldType::integer(), "99999999999999999999", "!«99999999999999999999» não é um número inteiro"},
        {FieldType::range(0, 100), "100", "100"},
        {FieldType::range(0, 100), "101", "!101 fora de 0–100"},
        {FieldType::range(1, 100000), "x", "!«x» não é um número inteiro"},
        {FieldType::floating("m"), "1,5", "1.5"},
        {FieldType::floating("m"), "+2e-3", "0.002"},
        {FieldType::floating("m"), "1,5,2", "!«1,5,2» não é um número"},
        {FieldType::floating("m"), "nan", "!«nan» não é um número"},
        {FieldType::floating("m"), "inf", "!«inf» não é um número"},
        {FieldType::floating("m"), "1e400", "!«1e400» não é um número"},
        {FieldType::boolean(), "true", "true"},
        {FieldType::boolean(), "True", "!«True» não é verdadeiro/falso"},
        {FieldType::boolean(), "1", "!«1» não é verdadeiro/falso"},
        {FieldType::pen(false), "+7", "7"},
        {FieldType::pen(false), "0", "!caneta 0 fora de 1–255"},
        {FieldType::pen(false), "256", "!caneta 256 fora de 1–255"},
        {FieldType::pen(false), "-1", "!caneta -1 fora de 1–255"},
        {FieldType::pen(true), "-1", "-1"},
        {FieldType::pen(false), "", "!«» não é uma caneta"},
        {FieldType::ref(AttributeKind::Fills, false), "3", "3"},
        {FieldType::ref(AttributeKind::Fills, false), "0", "!índice 0 inválido"},
        {FieldType::ref(AttributeKind::Fills, false), "x", "!«x» não é um índice"},
        {FieldType::ref(AttributeKind::Fills, true), "-5", "-5"},
        {FieldType::ref(AttributeKind::Fills, false), "4294967295", "4294967295"},
        {FieldType::ref(AttributeKind::Fills, false), "4294967296", "!índice 4294967296 inválido"},
        {FieldType::ref(AttributeKind::Fills, true), "-4294967296", "!índice -4294967296 inválido"},
        {FieldType::enumeration({"FixScale", "ScaleWithPlan"}), " FixScale ", "FixScale"},
        {FieldType::enumeration({"FixScale", "ScaleWithPlan"}), "fixscale", "!«fixscale» não é uma opção válida"},
        {fill_flags, "SectionFill | ScaledFill|ScaledFill ", "ScaledFill|SectionFill"},
        {fill_flags, " | | ", ""},
        {fill_flags, "ScaledFill|scaledfill", "!«scaledfill» não é uma opção válida"},
        {FieldType::flags({"CompositeWall"}, false), "", "!escolha pelo menos uma opção"},
    };
    for (const Case& c : cases) {
        auto r = check_field_value(c.type, c.input);
        // The "!" lets one expected string stand for either outcome and keeps an error message
        // from passing as an accepted value.
        EXPECT_EQ(r.ok() ? r.value() : "!" + r.error(), c.expected) << c.input;
    }
}

// Applies one edit and answers the flattened value at `at`, or "!" and the message.
std::string edit(const AttributeKind& kind, const std::string& raw, const std::string& key, const std::string& value,
                 const std::string& at) {
    // Goes the whole way from edit to written XML and back to fields, so a case checks what a
    // later read would find, not the text that was typed.
    auto r = field_edits_to_paths(kind, raw, {{key, value}});
    if (!r.ok()) return "!" + r.error();
    const FieldMap fields = flatten_xml_fields(*r);
    auto it = fields.find(at);
    return it == fields.end() ? "(absent)" : it->second;
}

TEST(FieldEdits, ConvertToTheStoredFormOrFailWithTheField) {
    const std::string bm = fixture("building_material.xml");
    const std::string fill = fixture("fill.xml");
    const std::string surface = fixture("surface.xml");
    const std::string layer = fixture("layer.xml");
    const std::string composite = fixture("composite.xml");
    const std::string profile = fixture("profile.xml");
    // A Percent element without text still has a place to write to, so an edit must be able to
    // fill it.
    const std::string solid_empty = "<Fill><FillType>SolidFill</FillType><Percent/></Fill>";
    const std::string colour = "ImageAttributes#0/SurfaceColor#0";
    struct Case {
        AttributeKind kind;
        // A reference, so the samples are not copied. The cases that give XML inline bind it to a
        // temporary, which lives as long as the array because the array is initialised directly
        // with braces; moving the cases into a vector would leave those references dangling.
        const std::string& raw;
        // The path read back can differ from the edited key, as for a colour, whose text is in its
        // channels. It stays empty where a refusal is expected, since nothing is read then.
        std::string key, value, at, expected;
    };
    // Priority 500 is written as 5105, which is shown as 500 again. The fill sample has
    // CustomFlag, which is not on offer: it is kept behind the chosen flags, and stays alone when
    // they are cleared. Colour channels are written with 16 bits, so hex 80 is 128 times 257, or
    // 32896. Each pair of characters is read as a number, which makes "+f" 15 and gives 3855.
    // Messages keep the two refusals apart: a key the attribute does not offer, and a field that
    // is only shown.
    const Case cases[] = {
        {AttributeKind::BuildingMaterials, bm, "ConnPriority#0", "500", "ConnPriority#0", "5105"},
        {AttributeKind::BuildingMaterials, bm, "ConnPriority#0", "0", "ConnPriority#0", "4298"},
        {AttributeKind::BuildingMaterials, bm, "ConnPriority#0", "999", "ConnPriority#0", "5909"},
        {AttributeKind::BuildingMaterials, bm, "ConnPriority#0", "1000", "", "!ConnPriority#0: 1000 fora de 0–999"},
        {AttributeKind::BuildingMaterials, bm, "ConnPriority#0", "1e300", "", "!ConnPriority#0: «1e300» não é um número inteiro"},
        {AttributeKind::BuildingMaterials, bm, "Description#0", "  Brick  ", "Description#0", "Brick"},
        {AttributeKind::BuildingMaterials, bm, "Description#0", "a\x01", "", "!Description#0: o texto contém um carácter que o XML não admite"},
        {AttributeKind::BuildingMaterials, bm, "CutFillBackgroundPen#0", "-1", "CutFillBackgroundPen#0", "-1"},
        {AttributeKind::BuildingMaterials, bm, "CutFillPen#0", "-1", "", "!CutFillPen#0: caneta -1 fora de 1–255"},
        {AttributeKind::BuildingMaterials, bm, "Density#0", "nan", "", "!Density#0: «nan» não é um número"},
        {AttributeKind::BuildingMaterials, bm, "Index#0", "3", "", "!Campo «Index#0» não é editável em Building Materials"},
        {AttributeKind::BuildingMaterials, bm, "BIMData#0/PropertyValueTableProxy#0/Variant#0/Value#0", "false", "",
         "!Campo «BIMData#0/PropertyValueTableProxy#0/Variant#0/Value#0» só se mostra"},
        {AttributeKind::Fills, fill, "Percent#0", "33,3", "Percent#0", "0.333"},
        {AttributeKind::Fills, fill, "Percent#0", "150", "", "!Percent#0: 150 fora de 0–100"},
        {AttributeKind::Fills, fill, "Percent#0", "100,5", "", "!Percent#0: 100.5 fora de 0–100"},
        {AttributeKind::Fills, fill, "Percent#0", "-3", "", "!Percent#0: -3 fora de 0–100"},
        {AttributeKind::Fills, fill, "Percent#0", "x", "", "!Percent#0: «x» não é um número"},
        {AttributeKind::Fills, solid_empty, "Percent#0", "50", "Percent#0", "0.5"},
        {AttributeKind::Fills, fill, "Flags#0", "SectionFill", "Flags#0", "SectionFill|CustomFlag"},
        {AttributeKind::Fills, fill, "Flags#0", "", "Flags#0", "CustomFlag"},
        {AttributeKind::Fills, "<Fill><FillType>Vector</FillType><Percent>1</Percent></Fill>", "Percent#0", "5", "",
         "!Campo «Percent#0» não é editável em Fills"},
        {AttributeKind::Layers, "<Layer><Index>1</Index><Flags/></Layer>", "Flags#0", "Layer_Hidden", "",
         "!Campo «Flags#0» só se mostra"},
        {AttributeKind::Composites, composite, "Flags#0", "", "", "!Flags#0: escolha pelo menos uma opção"},
        {AttributeKind::Surfaces, surface, colour, "ff8000", colour + "/Green#0", "32896"},
        {AttributeKind::Surfaces, surface, colour, " ##FF8000 ", colour + "/Red#0", "65535"},
        {AttributeKind::Surfaces, surface, colour, "+f+f+f", colour + "/Blue#0", "3855"},
        {AttributeKind::Surfaces, surface, colour, "ff80", "", "!Cor inválida: ff80"},
        {AttributeKind::Surfaces, surface, colour, " gg8000", "", "!Cor inválida:  gg8000"},
        {AttributeKind::Surfaces, surface, colour, "-f0000", "", "!Cor inválida: -f0000"},
        {AttributeKind::Surfaces, surface, "FillIndex#0", "0", "", "!FillIndex#0: índice 0 inválido"},
        {AttributeKind::Profiles, profile, "ProfileType#0", "1", "", "!Campo «ProfileType#0» só se mostra"},
    };
    for (const Case& c : cases) EXPECT_EQ(edit(c.kind, c.raw, c.key, c.value, c.at), c.expected) << c.key << " = " << c.value;

    // Without edits the text is returned as it came, even if it could not be parsed.
    EXPECT_EQ(field_edits_to_paths(AttributeKind::Fills, "not even XML", {}).value(), "not even XML");
    // Emptied flags leave an element without text (which the field map no longer lists).
    EXPECT_NE(field_edits_to_paths(AttributeKind::Layers, layer, {{"Flags#0", " "}})->find("<Flags></Flags>"), std::string::npos);
    // The first refused edit ends it all: nothing is written.
    auto r = field_edits_to_paths(AttributeKind::Fills, fill, {{"Flags#0", "SectionFill"}, {"Percent#0", "150"}});
    // The first edit alone would be valid, but the result is the error of the second, so a caller
    // never gets a partly edited text.
    EXPECT_EQ(r.error(), "Percent#0: 150 fora de 0–100");
    // A later edit of the same field wins.
    auto twice = field_edits_to_paths(AttributeKind::Fills, fill, {{"Percent#0", "10"}, {"Percent#0", "20"}});
    EXPECT_EQ(flatten_xml_fields(*twice).at("Percent#0"), "0.2");
}

TEST(FieldEdits, KeepTheCompositeTotalThicknessInStep) {
    const std::string composite = fixture("composite.xml");
    EXPECT_EQ(edit(AttributeKind::Composites, composite, "Skin#0/FillThickness#0", "0,2", "Skin#0/FillThickness#0"), "0.2");
    // The total is the sum of the skins, not the old total plus a difference: 0.2 for the edited
    // skin and 0.25 for the other make 0.45.
    EXPECT_EQ(edit(AttributeKind::Composites, composite, "Skin#0/FillThickness#0", "0,2", "TotalThickness#0"), "0.45");
    // Works on a copy in which the total is wrong. The search must find "0.35", or replace would
    // throw, so the sample has to keep that number as its total.
    const std::string stale = std::string(composite).replace(composite.find("0.35"), 4, "9");
    // An edit that touches no thickness corrects the total as well, back to 0.1 + 0.25.
    EXPECT_EQ(edit(AttributeKind::Composites, stale, "Flags#0", "CompositeWall", "TotalThickness#0"), "0.35");
    // Without the element nothing is added.
    const std::string bare = "<C><Flags>CompositeWall</Flags><Skin><BuildingMaterialIndex>1</BuildingMaterialIndex>"
                             "<FillThickness>0.1</FillThickness></Skin></C>";
    EXPECT_EQ(edit(AttributeKind::Composites, bare, "Flags#0", "CompositeSlab", "TotalThickness#0"), "(absent)");
}

TEST(FieldEdits, ReachEveryEntryOfAProfileZone) {
    const std::string profile = fixture("profile.xml");
    const std::string table = "ProfileVectorImage#0/VectorImageData#0/Objects#0/hatchObjectsTable#0/";
    // The edit names entry 0 alone. Entry 2 has the same unique id and must follow, or the two
    // parts of one zone would end up with different materials; entry 1 is another zone and keeps
    // its 6.
    auto r = field_edits_to_paths(AttributeKind::Profiles, profile, {{table + "hatchObjectsEntry#0/BuildMatIdx#0", "9"}});
    const FieldMap after = flatten_xml_fields(*r);
    EXPECT_EQ(after.at(table + "hatchObjectsEntry#0/BuildMatIdx#0"), "9");
    EXPECT_EQ(after.at(table + "hatchObjectsEntry#2/BuildMatIdx#0"), "9");
    EXPECT_EQ(after.at(table + "hatchObjectsEntry#1/BuildMatIdx#0"), "6");

    // Writes below a first entry reach its twins; entry 10 is no twin of entry 1.
    const std::string p = "P#0/T#0/hatchObjectsEntry#";
    const FieldMap fields = {{p + "1/UniqueId#0", "A"}, {p + "3/UniqueId#0", "A"}, {p + "10/UniqueId#0", "B"}};
    // The write to X below entry 1 is copied to entry 3, which shares its id. Y is written for
    // both, and the value given for the group's first entry replaces the one given directly for
    // entry 3. Entry 10 is the first of its own group, so its write stays as it is.
    FieldWrites writes = {{p + "1/X#0", "1"}, {p + "10/X#0", "2"}, {p + "3/Y#0", "direct"}, {p + "1/Y#0", "zone"}};
    // Changes the writes in place; the field map is only needed to learn which entries share an
    // id.
    hatch_entry_fields(fields, writes);
    EXPECT_EQ(writes, (FieldWrites{{p + "1/X#0", "1"}, {p + "3/X#0", "1"}, {p + "10/X#0", "2"},
                                   {p + "1/Y#0", "zone"}, {p + "3/Y#0", "zone"}}));
}

TEST(AttributeReferences, ListTheIndicesTheReferenceFieldsName) {
    auto refs = attribute_references(AttributeKind::Surfaces, fixture("surface.xml"));
    // A reference is made of the field that holds it, the kind it points to and the index. The
    // kind comes from the field, since the XML has just a number.
    EXPECT_EQ(refs, (std::vector<AttributeReference>{{"FillIndex#0", AttributeKind::Fills, 12}}));
    // Zero and negative numbers point to no attribute, and 4294967296 does not fit in 32 bits.
    // Such texts are left out without an error.
    for (const char* none : {"0", "-1", "x", "4294967296"}) {
        EXPECT_TRUE(attribute_references(AttributeKind::Surfaces, std::string("<M><FillIndex>") + none + "</FillIndex></M>").empty())
            << none;
    }
    // Five of the ten fields this kind offers point to other attributes.
    EXPECT_EQ(attribute_references(AttributeKind::MepSystems, fixture("mep_system.xml")).size(), 5u);
    // Which elements are references depends on the kind: CutFill is a field of building materials,
    // so in a layer it is ignored.
    EXPECT_TRUE(attribute_references(AttributeKind::Layers, "<Layer><Index>1</Index><CutFill>3</CutFill></Layer>").empty());
}

// A value for the field that differs from `current` and that the field accepts, with the text
// the XML then holds at the field's path.
std::pair<std::string, std::string> new_value_for(const FieldDescriptor& d, const std::string& current) {
    const FieldType& t = d.field_type;
    // Several types are typed in one form and stored in another, such as "+42" and 42 or "33,3"
    // and 0.333, so the caller also sees that the conversion took place.
    switch (t.variant) {
        case FieldType::Variant::Text: return {"Novo & <texto>", "Novo & <texto>"};
        case FieldType::Variant::Int: return {"+42", "42"};
        case FieldType::Variant::Range: {
            // Takes the upper limit, or the lower one when the field is already at the upper, so
            // the value differs and tests a boundary at the same time.
            const std::string v = std::to_string(current == std::to_string(t.max) ? t.min : t.max);
            return {v, v};
        }
        case FieldType::Variant::Priority: return {"500", "5105"};
        case FieldType::Variant::Percent: return {"33,3", "0.333"};
        case FieldType::Variant::Float: return {"2,5", "2.5"};
        case FieldType::Variant::Bool: return current == "true" ? std::pair{"false", "false"} : std::pair{"true", "true"};
        case FieldType::Variant::Pen: return current == "9" ? std::pair{"10", "10"} : std::pair{"9", "9"};
        // No attribute 77 has to exist, because a field edit sees the XML of a single attribute
        // and checks just the form of the index.
        case FieldType::Variant::Ref: return {"77", "77"};
        // The stored text is that of the Red channel, where ff becomes 65535; the caller reads
        // that channel for colours.
        case FieldType::Variant::Color16: return {"#FF8000", "65535"};
        case FieldType::Variant::Enum: {
            // Needs an enumeration with at least two options.
            const std::string& v = t.options[0] == current ? t.options[1] : t.options[0];
            return {v, v};
        }
        case FieldType::Variant::Flags: {
            const std::string& v = t.options[0] == current ? t.options.back() : t.options[0];
            return {v, v};
        }
        // Types that are only shown have no value to try; the caller skips them before asking.
        default: return {};
    }
}

// Compares in both directions: the first loop finds paths that are new or hold another text, the
// second finds those that are gone. Without the second, an edit that dropped an element would pass
// unnoticed.
std::set<std::string> changed_paths(const FieldMap& before, const FieldMap& after) {
    std::set<std::string> out;
    for (const auto& [k, v] : after) {
        auto it = before.find(k);
        if (it == before.end() || it->second != v) out.insert(k);
    }
    for (const auto& [k, v] : before) {
        if (!after.count(k)) out.insert(k);
    }
    return out;
}

TEST(FieldEdits, EveryEditableFieldOfEveryKindIsWrittenInPlaceAndNowhereElse) {
    for (const KindFixture& k : kind_fixtures()) {
        const std::string raw = fixture(k.file);
        const FieldMap before = flatten_xml_fields(raw);
        // Read with values, unlike the descriptors in the tests above, because the new value has
        // to differ from the current one.
        for (const FieldDescriptor& d : read_attribute_fields(k.kind, raw, {})) {
            // Both types are for display and their edits are refused, so there is nothing to
            // write.
            if (d.field_type.variant == FieldType::Variant::ReadOnly || d.field_type.variant == FieldType::Variant::Bitmask) continue;
            const auto [typed, stored] = new_value_for(d, d.value);
            auto r = field_edits_to_paths(k.kind, raw, {{d.key, typed}});
            ASSERT_TRUE(r.ok()) << k.file << " " << d.key << ": " << r.error();
            const FieldMap after = flatten_xml_fields(*r);
            // A colour element has channels below it and no text of its own, so its Red channel is
            // checked instead.
            const std::string at = d.field_type.variant == FieldType::Variant::Color16 ? d.key + "/Red#0" : d.key;
            // Flags the review page does not offer stay behind the edited ones.
            EXPECT_TRUE(after.at(at) == stored || after.at(at).starts_with(stored + "|")) << k.file << " " << d.key;

            // Only the addressed element and what is kept in step with it change.
            std::set<std::string> allowed = {d.key, d.key + "/Red#0", d.key + "/Green#0", d.key + "/Blue#0", "TotalThickness#0"};
            // In the profile sample, entry 2 belongs to the same zone as entry 0, so an edit below
            // entry 0 may also change the same path below entry 2. Fields of entry 1 get no such
            // allowance.
            if (k.kind == AttributeKind::Profiles) {
                const std::string twin = "hatchObjectsEntry#2";
                std::string path = d.key;
                if (auto at_entry = path.find("hatchObjectsEntry#0"); at_entry != std::string::npos) {
                    // The replacement covers exactly the matched step because both names have the
                    // same length. The rest of the path is kept, so one twin path is allowed and
                    // not the whole entry.
                    allowed.insert(path.replace(at_entry, twin.size(), twin));
                }
            }
            const std::set<std::string> changed = changed_paths(before, after);
            // Checks that nothing outside the allowed paths changed. It does not ask for each
            // allowed path to change, since most fields have no channels, total or twin.
            for (const std::string& p : changed) EXPECT_TRUE(allowed.count(p)) << k.file << " " << d.key << " changed " << p;

            // Every other byte stays: rewriting the original with the changed values alone
            // gives the same text.
            FieldWrites same;
            // Takes the values from the edited text, so the paths kept in step with the edit, such
            // as the total thickness, are part of the rewrite too.
            for (const std::string& p : changed) same[p] = after.at(p);
            // Comparing the fields would miss changes in whitespace, attributes or comments;
            // comparing the two texts shows them.
            EXPECT_EQ(write_xml_fields(raw, same), *r) << k.file << " " << d.key;
        }
    }
}

TEST(Renumbering, ChangesOnlyTheIndexAndNameOfEveryKind) {
    for (const KindFixture& k : kind_fixtures()) {
        const std::string raw = fixture(k.file);
        // The new name has characters outside ASCII, so the checks below also show that they reach
        // the element and the start tag unaltered.
        const std::string out = renumber_attribute_xml(raw, 99, "Renomeado «x»");
        // Holds for each sample, so references to other attributes keep their numbers: renumbering
        // an attribute does not touch the indices it points to.
        EXPECT_EQ(changed_paths(flatten_xml_fields(raw), flatten_xml_fields(out)),
                  (std::set<std::string>{"Index#0", "Name#0"}))
            << k.file;
        // After the start tag, the text is the original with those two elements rewritten.
        const std::string children = write_xml_fields(raw, {{"Index#0", "99"}, {"Name#0", "Renomeado «x»"}});
        // Both texts are compared from the end of the start tag, because renumbering also rewrites
        // attributes inside that tag while write_xml_fields is given the two elements alone.
        EXPECT_EQ(out.substr(out.find('>')), children.substr(children.find('>'))) << k.file;
        xml::Reader reader(out);
        // The sample starts with the attribute's element, so the first event is the start tag
        // whose attributes are checked next.
        const xml::Event& tag = reader.next();
        xml::AttributeCursor cursor(tag);
        while (auto a = cursor.next()) {
            // The start tag can repeat the index and the name, and these copies must agree with
            // the Index and Name elements. A tag without them passes, since the checks apply to
            // what is there.
            if (a->name == "Idx") EXPECT_EQ(a->raw_value, "99") << k.file;
            // Operation profiles may carry the name under an attribute of their own, which has to
            // follow as well.
            if (a->name == "Name" || a->name == "OperationProfileName") EXPECT_EQ(a->raw_value, "Renomeado «x»") << k.file;
            // Neither of these attributes may be left in the start tag after renumbering.
            if (a->name == "Mv" || a->name == "Sv") ADD_FAILURE() << "unexpected attribute in " << k.file;
        }
    }
}

}  // namespace
}  // namespace delva
