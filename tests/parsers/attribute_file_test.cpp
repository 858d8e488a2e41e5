/*
 * Checks how an attribute file is stored as JSON and which contents the validator accepts. Most
 * tests begin with sample_file(), a small file that is valid as built, and then serialize it, copy
 * it or change one detail of it. Reading and validating are separate steps: the deserializer
 * judges the form of the text, and validate_attribute_file judges the finished value, such as
 * repeated indices, pens out of range or characters that XML forbids. The last test takes exported
 * XML files through parsing, validation and both JSON layouts.
 */
#include "parsers/attribute_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "parsers/attribute_xml.hpp"

namespace delva {
namespace {

// Each pen table has a PenTables attribute with the same index, which the validator insists on.
// The third attribute reuses index 2 under another kind, which is allowed, and has an empty raw
// text. The tests below reach into these entries by position, so adding or reordering them changes
// what those tests are about.
AttributeFile sample_file() {
    AttributeFile f;
    f.pen_tables.push_back(XmlPenTable{1, "Std", "G", {XmlPen{1, 0.25, Color{255, 0, 128}, "Thin"}}});
    f.pen_tables.push_back(XmlPenTable{2, "Empty", "", {}});
    f.attributes.push_back(XmlAttribute{AttributeKind::PenTables, 1, "Std", "G", SharedText("<PenTable>\"\n</PenTable>")});
    f.attributes.push_back(XmlAttribute{AttributeKind::PenTables, 2, "Empty", "", SharedText("<PenTable/>")});
    f.attributes.push_back(XmlAttribute{AttributeKind::other("Foo"), 2, "F", "", SharedText()});
    f.header = XmlHeader{"1", "2", "3"};
    f.groups.push_back(XmlGroup{"Stifte", "7", {AttributeKind::PenTables, AttributeKind::other("Foo")}});
    return f;
}

// Inside the raw string literals a backslash stays a backslash, so `\"` and `\n` here are the JSON
// escapes of the quote and line break in the first raw text. The Foo attribute ends after its guid
// because its raw text is empty.
const char* kSampleCompact =
    R"({"pen_tables":[{"index":1,"name":"Std","guid":"G","pens":[{"index":1,"width":0.25,"color":{"r":255,"g":0,"b":128},)"
    R"("description":"Thin"}]},{"index":2,"name":"Empty","guid":"","pens":[]}],"attributes":[{"kind":"PenTables",)"
    R"("index":1,"name":"Std","guid":"G","raw":"<PenTable>\"\n</PenTable>"},{"kind":"PenTables","index":2,"name":"Empty",)"
    R"("guid":"","raw":"<PenTable/>"},{"kind":{"Other":"Foo"},"index":2,"name":"F","guid":""}],)"
    R"("header":{"mv":"1","sv":"2","platform_sign":"3"},"groups":[{"type_label":"Stifte","ref_id":"7",)"
    R"("kinds":["PenTables",{"Other":"Foo"}]}]})";

TEST(AttributeFileRecords, WritesCompactInMemberOrderLeavingEmptyRawOut) {
    EXPECT_EQ(serialize_attribute_file(sample_file()), kSampleCompact);
}

TEST(AttributeFileRecords, RoundTripsInBothLayouts) {
    const AttributeFile f = sample_file();
    for (const std::string& text : {serialize_attribute_file(f), serialize_attribute_file_pretty(f)}) {
        auto back = deserialize_attribute_file(text);
        // The result is dereferenced next, so a failed read has to end the test here instead of
        // merely being recorded.
        ASSERT_TRUE(back.ok()) << back.error().to_string();
        EXPECT_EQ(*back, f);
        EXPECT_TRUE(back->attributes[2].raw.empty());
    }
    const std::string pretty = serialize_attribute_file_pretty(f);
    EXPECT_NE(pretty.find("\n  \"pen_tables\": [\n    {\n      \"index\": 1,"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("\"pens\": []"), std::string::npos) << pretty;
    EXPECT_NE(pretty.find("\"kind\": {\n        \"Other\": \"Foo\"\n      },\n      \"index\": 2,\n      \"name\": \"F\",\n"
                          "      \"guid\": \"\"\n    }"),
              std::string::npos)
        << pretty;
}

TEST(AttributeFileRecords, ReadsTheShortForms) {
    struct Case {
        std::string text;
        AttributeFile expected;
    };
    AttributeFile one_attribute;
    one_attribute.attributes.push_back(XmlAttribute{AttributeKind::Layers, 3, "L", "g", SharedText()});
    // An absent header or groups reads as the default, which leaves pen_tables and attributes as
    // the required members. The last three cases spell the same attribute differently: as an array
    // without raw, as an object whose kind is a unit object, and as an array with an empty raw.
    // All three compare equal, so an absent raw text and an empty one cannot be told apart after
    // reading.
    const std::vector<Case> cases = {
        {R"({"pen_tables":[],"attributes":[]})", AttributeFile{}},
        {R"({"attributes":[],"comment":1,"pen_tables":[]})", AttributeFile{}},
        {R"([[],[]])", AttributeFile{}},
        {R"({"pen_tables":[],"attributes":[["Layers",3,"L","g"]]})", one_attribute},
        {R"({"pen_tables":[],"attributes":[{"kind":{"Layers":null},"index":3,"name":"L","guid":"g"}]})", one_attribute},
        {R"({"pen_tables":[],"attributes":[["Layers",3,"L","g",""]]})", one_attribute},
    };
    for (const auto& c : cases) {
        auto r = deserialize_attribute_file(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.expected) << c.text;
    }
}

TEST(AttributeFileRecords, RefusesBrokenFormsNamingTheFault) {
    struct Case {
        std::string text;
        std::string message;  // where in the text is the JSON layer's to say
    };
    // A header may be left out whole, but once present it needs all three of its members. The pen
    // width is required as well and null does not stand for it, unlike the optional width of a
    // PenEdit. An index has to fit 32 unsigned bits, so both -1 and 4294967296 are refused by
    // value, whereas a number given for raw is refused by type.
    const std::vector<Case> cases = {
        {R"([[]])", "invalid length 1, expected struct AttributeFile with 4 elements"},
        {R"({"pen_tables":[]})", "missing field `attributes`"},
        {R"({"attributes":[]})", "missing field `pen_tables`"},
        {R"({"pen_tables":[],"attributes":[],"header":{"mv":"","sv":""}})",
         "missing field `platform_sign`"},
        {R"({"pen_tables":[{"index":1,"name":"","guid":"","pens":[{"index":1,"color":{"r":0,"g":0,"b":0},"description":""}]}],"attributes":[]})",
         "missing field `width`"},
        {R"({"pen_tables":[{"index":1,"name":"","guid":"","pens":[{"index":1,"width":null,"color":{"r":0,"g":0,"b":0},"description":""}]}],"attributes":[]})",
         "invalid type: null, expected f64"},
        {R"({"pen_tables":[],"attributes":[{"kind":"Layers","index":-1,"name":"","guid":""}]})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"pen_tables":[],"attributes":[{"kind":"Layers","index":4294967296,"name":"","guid":""}]})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"pen_tables":[],"attributes":[],"attributes":[]})", "duplicate field `attributes`"},
        {R"({"pen_tables":[],"attributes":[{"kind":"Layers","index":1,"name":"","guid":"","raw":5}]})",
         "invalid type: integer `5`, expected a string"},
        {R"({"pen_tables":{},"attributes":[]})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = deserialize_attribute_file(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().position.line, 1u) << c.text;
    }
}

TEST(AttributeFileRecords, CopyWithoutRawKeepsEverythingElse) {
    const AttributeFile f = sample_file();
    AttributeFile copy = attribute_file_without_raw(f);
    // Equal sizes have to be certain before the loop indexes both lists with the same i.
    ASSERT_EQ(copy.attributes.size(), f.attributes.size());
    for (std::size_t i = 0; i < f.attributes.size(); ++i) {
        EXPECT_TRUE(copy.attributes[i].raw.empty());
        // The members are compared one by one because the raw texts are meant to differ, so
        // comparing whole attributes would fail.
        EXPECT_EQ(copy.attributes[i].kind, f.attributes[i].kind);
        EXPECT_EQ(copy.attributes[i].index, f.attributes[i].index);
        EXPECT_EQ(copy.attributes[i].name, f.attributes[i].name);
        EXPECT_EQ(copy.attributes[i].guid, f.attributes[i].guid);
    }
    EXPECT_EQ(copy.pen_tables, f.pen_tables);
    EXPECT_EQ(copy.header, f.header);
    EXPECT_EQ(copy.groups, f.groups);
    EXPECT_EQ(f.attributes[0].raw, "<PenTable>\"\n</PenTable>");  // the original keeps its texts
    // Empty raw texts are left out when writing, so a stripped copy has no "raw" key at all.
    EXPECT_EQ(serialize_attribute_file(copy).find("\"raw\""), std::string::npos);
}

TEST(AttributeFileRecords, CopiesShareRawTexts) {
    const AttributeFile f = sample_file();
    AttributeFile copy = f;
    // Assigning a new SharedText replaces the text of this one attribute in the copy. Attribute 0
    // still uses the same bytes as the original, and the original's attribute 1 keeps its old
    // text, so copying a file does not duplicate its raw texts.
    copy.attributes[1].raw = SharedText("<PenTable></PenTable>");
    EXPECT_TRUE(copy.attributes[0].raw.shares_bytes_with(f.attributes[0].raw));
    EXPECT_FALSE(copy.attributes[1].raw.shares_bytes_with(f.attributes[1].raw));
    EXPECT_EQ(f.attributes[1].raw, "<PenTable/>");
}

TEST(AttributeFileRecords, ValidatorRefusesWhatTheReaderNeverProduces) {
    struct Case {
        std::string name;
        // Alters a valid sample in place, so the expected message can be traced to that one
        // change.
        std::function<void(AttributeFile&)> change;
        std::string message;  // empty: valid
    };
    // Attributes are told apart by kind and index together: Foo 2 «G» clashes with Foo 2 «F»,
    // while Layers 2 beside Pen Tables 2 is fine. Pen tables may not repeat an index either. Pens
    // run from 1 to 255, so 0 and 256 are the nearest refused values. A width of zero passes, but
    // negative, infinite and NaN widths do not; NaN needs its own check because `width < 0` is
    // false for it. Tab, line feed and carriage return are the control characters below U+0020
    // that XML 1.0 admits. The guid gives its length because a plain literal would stop at the
    // NUL.
    const std::vector<Case> cases = {
        {"as read", [](AttributeFile&) {}, ""},
        {"same index in other kinds", [](AttributeFile& f) { f.attributes[2].kind = AttributeKind::Layers; }, ""},
        {"width zero", [](AttributeFile& f) { f.pen_tables[0].pens[0].width = 0.0; }, ""},
        {"repeated kind and index",
         [](AttributeFile& f) { f.attributes.push_back(XmlAttribute{AttributeKind::other("Foo"), 2, "G", "", {}}); },
         "Foo com o índice 2 repetido («F» e «G»)"},
        {"pen table without its attribute", [](AttributeFile& f) { f.attributes.erase(f.attributes.begin() + 1); },
         "a tabela de canetas 2 «Empty» não é um atributo «Pen Tables» do ficheiro"},
        {"pen table attribute of another kind",
         [](AttributeFile& f) { f.attributes[1].kind = AttributeKind::Layers; },
         "a tabela de canetas 2 «Empty» não é um atributo «Pen Tables» do ficheiro"},
        {"repeated pen table", [](AttributeFile& f) { f.pen_tables.push_back(f.pen_tables[0]); },
         "tabela de canetas 1 repetida"},
        {"pen 0", [](AttributeFile& f) { f.pen_tables[0].pens[0].index = 0; },
         "conjunto de canetas 1 «Std» com a caneta «0» fora de 1–255"},
        {"pen 256", [](AttributeFile& f) { f.pen_tables[0].pens[0].index = 256; },
         "conjunto de canetas 1 «Std» com a caneta «256» fora de 1–255"},
        {"negative width", [](AttributeFile& f) { f.pen_tables[0].pens[0].width = -0.5; },
         "conjunto de canetas 1 «Std»: caneta 1 com espessura ou cor inválida"},
        {"infinite width",
         [](AttributeFile& f) { f.pen_tables[0].pens[0].width = std::numeric_limits<double>::infinity(); },
         "conjunto de canetas 1 «Std»: caneta 1 com espessura ou cor inválida"},
        {"width not a number",
         [](AttributeFile& f) { f.pen_tables[0].pens[0].width = std::numeric_limits<double>::quiet_NaN(); },
         "conjunto de canetas 1 «Std»: caneta 1 com espessura ou cor inválida"},
        // A project's JSON can carry what XML forbids, as an escape or raw.
        {"tabs, line ends and other scripts in texts",
         [](AttributeFile& f) { f.attributes[0].raw = SharedText("<PenTable>\t\r\n\xC3\xA7\xF0\x9F\x98\x80</PenTable>"); }, ""},
        {"a control character in a raw text",
         [](AttributeFile& f) { f.attributes[0].raw = SharedText("<PenTable>\x01</PenTable>"); },
         "o atributo Pen Tables 1 contém um carácter que o XML não admite"},
        {"U+FFFF in a name", [](AttributeFile& f) { f.attributes[2].name = "F\xEF\xBF\xBF"; },
         "o atributo Foo 2 contém um carácter que o XML não admite"},
        {"NUL in a guid", [](AttributeFile& f) { f.attributes[1].guid = std::string("a\0b", 3); },
         "o atributo Pen Tables 2 contém um carácter que o XML não admite"},
        {"a control character in a pen's description", [](AttributeFile& f) { f.pen_tables[0].pens[0].description = "\x1F"; },
         "a tabela de canetas 1 contém um carácter que o XML não admite"},
        {"U+FFFE in the header", [](AttributeFile& f) { f.header.platform_sign = "\xEF\xBF\xBE"; },
         "o cabeçalho contém um carácter que o XML não admite"},
        {"a control character in a group's Type", [](AttributeFile& f) { f.groups[0].type_label = "Sti\x0Bfte"; },
         "o grupo 1 contém um carácter que o XML não admite"},
    };
    for (const auto& c : cases) {
        // A fresh sample for each case keeps one change from carrying over into the next.
        AttributeFile f = sample_file();
        c.change(f);
        Status s = validate_attribute_file(f);
        if (c.message.empty()) {
            EXPECT_TRUE(s.ok()) << c.name << ": " << (s.ok() ? "" : s.error());
        } else {
            ASSERT_FALSE(s.ok()) << c.name;
            EXPECT_EQ(s.error(), c.message) << c.name;
        }
    }
}

TEST(AttributeFileRecords, RealExportsSurviveTheProjectRoundTripWithTheirRawTexts) {
    for (const char* name : {"pens-lux.xml", "layers-lux.xml", "linetypes-basic.xml"}) {
        // Binary mode keeps line ends as they are in the file; text mode would translate them on
        // Windows, and the raw texts would then no longer match the exported bytes.
        std::ifstream in(std::string(DELVA_TEST_DATA_DIR) + "/attributes-real/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        auto parsed = parse_attribute_xml(s.str());
        ASSERT_TRUE(parsed.ok()) << name;
        EXPECT_TRUE(validate_attribute_file(*parsed).ok()) << name;
        // The parsed file itself serves as the expected value, so no expected JSON has to be kept
        // for these exports. Validation runs before and after the round trip, which shows that
        // real files satisfy the rules and that storing them as JSON does not break any.
        for (const std::string& text : {serialize_attribute_file(*parsed), serialize_attribute_file_pretty(*parsed)}) {
            auto back = deserialize_attribute_file(text);
            ASSERT_TRUE(back.ok()) << name << ": " << back.error().to_string();
            EXPECT_EQ(*back, *parsed) << name;
            EXPECT_TRUE(validate_attribute_file(*back).ok()) << name;
        }
    }
}

}  // namespace
}  // namespace delva
