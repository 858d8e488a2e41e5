// Reading and writing rules of every record, checked case by case against the exact texts
// the front end, the project file and the user's files depend on.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/original_defaults.hpp"
#include "models/app_error.hpp"
#include "models/attribute.hpp"
#include "models/attribute_kind.hpp"
#include "models/color.hpp"
#include "models/export_plan.hpp"
#include "models/history_state.hpp"
#include "models/json.hpp"
#include "models/json_record.hpp"
#include "models/mapping.hpp"
#include "models/processing_stats.hpp"
#include "models/property.hpp"
#include "models/replacement.hpp"
#include "models/revision.hpp"
#include "models/search_result.hpp"
#include "parsers/attribute_file.hpp"
#include "state/project_manifest.hpp"

namespace delva {
namespace {

// What reading a text gives: "<read>" when it reads, else the error message (no position)
// for a read from an already parsed value, and the full text error for a read from text.
template <class T>
std::string value_outcome(std::string_view text) {
    // Parsing is a separate step, so text that is not JSON gives its own marker and is not
    // mistaken for a refusal by the record.
    auto parsed = json::parse(text);
    if (!parsed.ok()) return "<bad json>";
    auto r = json::from_value<T>(*parsed);
    return r.ok() ? "<read>" : r.error().message;
}

// Reads the record from the text in one step. The wording can differ from value_outcome: for a
// Color, [1,2,3,4] gives "trailing characters" here, but "invalid length 4, expected fewer
// elements in array" from a parsed value.
template <class T>
std::string text_outcome(std::string_view text) {
    auto r = json::from_text<T>(text);
    return r.ok() ? "<read>" : r.error().message;
}

// One row of the table below. The record type is hidden inside the function, so rows for different
// records, read from text or from a parsed value, can share one vector.
struct ReadCase {
    const char* what;
    std::function<std::string(std::string_view)> read;
    const char* input;
    // May also be "<fail>", which asks for a refusal without fixing its wording.
    const char* outcome;  // "<read>" or the error message without position
};

// Binds the record type now and takes the text later, when the loop runs the row.
template <class T>
std::function<std::string(std::string_view)> by_value() {
    return [](std::string_view t) { return value_outcome<T>(t); };
}
// The same for reading straight from text, used where the two ways differ or where only the text
// path matters to the row.
template <class T>
std::function<std::string(std::string_view)> by_text() {
    return [](std::string_view t) { return text_outcome<T>(t); };
}

// A record reads from an object or from an array in member order. A missing member is accepted
// only if it has a default or is optional, and an array may stop early only where the rest could
// be missing: PenEdit takes two elements of five, CreatedAttribute six of seven, AttributeFile two
// of four. A message about a short array names the full count, so [1] for PenEdit says 5 although
// two would do. PenRevision and AttributeRevision need nothing, so an empty array or object reads.
TEST(RecordRules, PresenceAndFormRulesOfEveryRecord) {
    // Enum values read from their exact name or from an object with that one name and null; Other
    // is the exception and needs a text with it. Null suits optional members but not lists, as
    // applied_favorites shows, nor plain numbers such as a pen's width. Two spellings of one
    // member count as the same field, so propertyType next to property_type is a duplicate,
    // reported under the second name. Members that are not known are skipped. Integer members
    // refuse fractions, negative indexes and values above their range: 4294967295 reads as a pen
    // index, 4294967296 does not.
    const std::vector<ReadCase> cases = {
        // AttributeKind
        {"kind name", by_value<AttributeKind>(), R"("Layers")", "<read>"},
        {"kind unit object", by_value<AttributeKind>(), R"({"Layers":null})", "<read>"},
        {"kind unit object with a value", by_value<AttributeKind>(), R"({"Layers":1})", "<fail>"},
        {"kind Other alone", by_value<AttributeKind>(), R"("Other")", "<fail>"},
        {"kind Other null", by_value<AttributeKind>(), R"({"Other":null})", "<fail>"},
        {"kind Other text", by_value<AttributeKind>(), R"({"Other":" Weird x"})", "<read>"},
        {"kind lower case", by_value<AttributeKind>(), R"("layers")",
         "unknown variant `layers`, expected one of `PenTables`, `Layers`, `LayerCombinations`, `LineTypes`, "
         "`Fills`, `Surfaces`, `BuildingMaterials`, `Composites`, `Profiles`, `ZoneCategories`, `MepSystems`, "
         "`OperationProfiles`, `Other`"},
        {"kind singular", by_value<AttributeKind>(), R"("LayerCombination")", "<fail>"},
        {"kind two members", by_value<AttributeKind>(), R"({"Layers":null,"Fills":null})", "<fail>"},
        {"kind number", by_value<AttributeKind>(), "3", "<fail>"},
        {"kind empty object", by_value<AttributeKind>(), "{}", "<fail>"},
        {"kind in text", by_text<AttributeKind>(), R"({"Other":"X"})", "<read>"},
        // Color
        {"colour array", by_value<Color>(), "[255,0,128]", "<read>"},
        {"colour 256", by_value<Color>(), R"({"r":256,"g":0,"b":0})", "<fail>"},
        {"colour -1", by_value<Color>(), R"({"r":-1,"g":0,"b":0})", "<fail>"},
        {"colour 1.5", by_value<Color>(), R"({"r":1.5,"g":0,"b":0})", "<fail>"},
        {"colour without b", by_value<Color>(), R"({"r":1,"g":0})", "missing field `b`"},
        {"colour short array", by_value<Color>(), "[1,2]", "invalid length 2, expected struct Color with 3 elements"},
        {"colour long array", by_value<Color>(), "[1,2,3,4]",
         "invalid length 4, expected fewer elements in array"},
        {"colour long array text", by_text<Color>(), "[1,2,3,4]", "trailing characters"},
        {"colour as string", by_value<Color>(), R"("red")", "invalid type: string \"red\", expected struct Color"},
        // Attribute
        {"attribute extra", by_text<Attribute>(),
         R"({"id":"a","type":"Pens","index":"1","description":"d","color":[0,0,0],"in_use":false,"x":[1]})",
         "<read>"},
        {"attribute without in_use", by_text<Attribute>(),
         R"({"id":"a","type":"Pens","index":"1","description":"d","color":[0,0,0]})", "missing field `in_use`"},
        {"attribute short array", by_value<Attribute>(), R"(["a"])",
         "invalid length 1, expected struct Attribute with 6 elements"},
        {"attribute list empty array", by_value<AttributeList>(), "[]",
         "invalid length 0, expected struct AttributeList with 1 element"},
        {"attribute list items object", by_value<AttributeList>(), R"({"items":{}})",
         "invalid type: map, expected a sequence"},
        // Attribute file records
        {"pen width null", by_value<XmlPen>(), R"({"index":1,"width":null,"color":[0,0,0],"description":""})",
         "invalid type: null, expected f64"},
        {"pen index negative", by_value<XmlPen>(), R"({"index":-1,"width":1,"color":[0,0,0],"description":""})",
         "<fail>"},
        {"pen index above u32", by_value<XmlPen>(),
         R"({"index":4294967296,"width":1,"color":[0,0,0],"description":""})", "<fail>"},
        {"pen index u32 max", by_value<XmlPen>(),
         R"({"index":4294967295,"width":1,"color":[0,0,0],"description":""})", "<read>"},
        {"pen short array", by_value<XmlPen>(), "[1]", "invalid length 1, expected struct XmlPen with 4 elements"},
        {"pen table short array", by_value<XmlPenTable>(), "[1]",
         "invalid length 1, expected struct XmlPenTable with 4 elements"},
        {"attribute without raw", by_value<XmlAttribute>(), R"(["Layers",1,"n","g"])", "<read>"},
        {"attribute short array", by_value<XmlAttribute>(), R"(["Layers",1,"n"])",
         "invalid length 3, expected struct XmlAttribute with 5 elements"},
        {"group short", by_value<XmlGroup>(), R"(["t","r"])",
         "invalid length 2, expected struct XmlGroup with 3 elements"},
        {"header without platform", by_value<XmlHeader>(), R"({"mv":"","sv":""})", "missing field `platform_sign`"},
        {"header short", by_value<XmlHeader>(), R"([])", "invalid length 0, expected struct XmlHeader with 3 elements"},
        {"file two members", by_text<AttributeFile>(), R"({"pen_tables":[],"attributes":[]})", "<read>"},
        {"file two elements", by_text<AttributeFile>(), R"([[],[]])", "<read>"},
        {"file one element", by_value<AttributeFile>(), R"([[]])",
         "invalid length 1, expected struct AttributeFile with 4 elements"},
        {"file without attributes", by_value<AttributeFile>(), R"({"pen_tables":[]})", "missing field `attributes`"},
        // Property
        {"property array of five", by_value<Property>(), R"(["i","m","t",1,null])", "<read>"},
        {"property array of four", by_value<Property>(), R"(["i","m","t",1])",
         "invalid length 4, expected struct Property with 6 elements"},
        {"property value null", by_value<Property>(), R"({"meaning":"m","type":"t","value":null})",
         "data did not match any variant of untagged enum PropertyValue"},
        {"property value array", by_value<Property>(), R"({"meaning":"m","type":"t","value":[]})",
         "data did not match any variant of untagged enum PropertyValue"},
        {"property original object", by_value<Property>(),
         R"({"meaning":"m","type":"t","value":1,"original_value":{}})",
         "data did not match any variant of untagged enum PropertyValue"},
        {"property original null", by_value<Property>(),
         R"({"meaning":"m","type":"t","value":1,"original_value":null})", "<read>"},
        {"property without meaning", by_value<Property>(), R"({"type":"t","value":1})", "missing field `meaning`"},
        {"property list one", by_value<PropertyList>(), "[]",
         "invalid length 0, expected struct PropertyList with 1 element"},
        // Mappings and replacements
        {"type mapping two texts", by_value<TypeMapping>(), R"(["a","b"])",
         "invalid length 2, expected struct TypeMapping with 3 elements"},
        {"type mapping list", by_value<TypeMappingList>(), "[]",
         "invalid length 0, expected struct TypeMappingList with 1 element"},
        {"value mapping list", by_value<ValueMappingList>(), "[]",
         "invalid length 0, expected struct ValueMappingList with 1 element"},
        {"value mapping without needsReview", by_value<ValueMapping>(),
         R"({"id":"i","tipoPropriedade":"t","valorOriginal":"o","valorNovo":"n"})", "<read>"},
        {"value mapping without valorNovo", by_value<ValueMapping>(),
         R"({"id":"i","tipoPropriedade":"t","valorOriginal":"o"})", "missing field `valorNovo`"},
        {"value mapping short", by_value<ValueMapping>(), R"(["i"])",
         "invalid length 1, expected struct ValueMapping with 5 elements"},
        {"replacement aliases", by_value<GranularReplacement>(),
         R"({"meaning":"m","propertyType":"t","newValue":"v"})", "<read>"},
        {"replacement both names", by_value<GranularReplacement>(),
         R"({"meaning":"m","property_type":"t","new_value":"v","newValue":"v"})", "duplicate field `new_value`"},
        {"replacement both type names", by_value<GranularReplacement>(),
         R"({"meaning":"m","propertyType":"t","property_type":"t","new_value":"v"})",
         "duplicate field `property_type`"},
        {"replacement missing type", by_value<GranularReplacement>(), R"({"meaning":"m","newValue":"v"})",
         "missing field `property_type`"},
        {"replacement capital source", by_value<GranularReplacement>(),
         R"({"meaning":"m","property_type":"t","new_value":"v","source":"Manual"})",
         "unknown variant `Manual`, expected `favorite` or `manual`"},
        {"replacement source object", by_value<GranularReplacement>(),
         R"({"meaning":"m","property_type":"t","new_value":"v","source":{"favorite":null}})", "<read>"},
        {"replacement short", by_value<GranularReplacement>(), R"(["m","t"])",
         "invalid length 2, expected struct GranularReplacement with 5 elements"},
        {"replacement three", by_value<GranularReplacement>(), R"(["m","t","v"])", "<read>"},
        // Revisions
        {"pen revision empty object", by_value<PenRevision>(), "{}", "<read>"},
        {"pen revision empty array", by_value<PenRevision>(), "[]", "<read>"},
        {"attribute revision empty array", by_value<AttributeRevision>(), "[]", "<read>"},
        {"pen revision extra", by_value<PenRevision>(), R"({"slots":[],"edits":[],"x":1})", "<read>"},
        {"pen edit two", by_value<PenEdit>(), R"({"table":1,"pen":2})", "<read>"},
        {"pen edit width null", by_value<PenEdit>(), R"({"table":1,"pen":2,"width":null})", "<read>"},
        {"pen edit width integer", by_value<PenEdit>(), R"({"table":1,"pen":2,"width":3})", "<read>"},
        {"pen edit without pen", by_value<PenEdit>(), R"({"table":1})", "missing field `pen`"},
        {"pen edit one element", by_value<PenEdit>(), "[1]", "invalid length 1, expected struct PenEdit with 5 elements"},
        {"pen edit two elements", by_value<PenEdit>(), "[1,2]", "<read>"},
        {"attribute edit short", by_value<AttributeEdit>(), R"(["Layers"])",
         "invalid length 1, expected struct AttributeEdit with 4 elements"},
        {"field edit short", by_value<FieldEdit>(), R"(["Layers"])",
         "invalid length 1, expected struct FieldEdit with 4 elements"},
        {"field edit original -1", by_value<FieldEdit>(), R"({"kind":"Layers","original":-1,"key":"k","value":"v"})",
         "<fail>"},
        {"field edit original 2.5", by_value<FieldEdit>(),
         R"({"kind":"Layers","original":2.5,"key":"k","value":"v"})", "<fail>"},
        {"created without fields", by_value<CreatedAttribute>(),
         R"({"kind":"Layers","id":"i","source":1,"index":2,"name":"n","guid":"g"})", "<read>"},
        {"created six elements", by_value<CreatedAttribute>(), R"(["Layers","i",1,2,"n","g"])", "<read>"},
        {"created without guid", by_value<CreatedAttribute>(),
         R"({"kind":"Layers","id":"i","source":1,"index":2,"name":"n"})", "missing field `guid`"},
        {"created short", by_value<CreatedAttribute>(), R"(["Layers"])",
         "invalid length 1, expected struct CreatedAttribute with 7 elements"},
        {"field value short", by_value<FieldValue>(), R"(["k"])",
         "invalid length 1, expected struct FieldValue with 2 elements"},
        // Manifest and saved defaults
        {"manifest four texts", by_text<DelvaManifest>(),
         R"({"format_version":"2.0","app_version":"4.2.0","created_at":"a","modified_at":"b"})", "<read>"},
        {"manifest four elements", by_value<DelvaManifest>(), R"(["2.0","4.2.0","a","b"])",
         "invalid length 4, expected struct DelvaManifest with 12 elements"},
        {"manifest five elements", by_value<DelvaManifest>(), R"(["2.0","4.2.0","a","b",null])", "<read>"},
        {"manifest nulls", by_value<DelvaManifest>(),
         R"({"format_version":"2.0","app_version":"4.2.0","created_at":"a","modified_at":"b",
             "properties_file_path":null,"original_attributes_path":null,"new_attributes_path":null,
             "favorites_folder_path":null,"original_pen_table":null,"new_pen_table":null,
             "propagate_revision":null})",
         "<read>"},
        {"manifest applied favourites null", by_value<DelvaManifest>(),
         R"({"format_version":"2.0","app_version":"4.2.0","created_at":"a","modified_at":"b",
             "applied_favorites":null})",
         "invalid type: null, expected a sequence"},
        {"manifest pen table negative", by_value<DelvaManifest>(),
         R"({"format_version":"2.0","app_version":"4.2.0","created_at":"a","modified_at":"b","new_pen_table":-1})",
         "<fail>"},
        {"manifest propagate text", by_value<DelvaManifest>(),
         R"({"format_version":"2.0","app_version":"4.2.0","created_at":"a","modified_at":"b",
             "propagate_revision":"yes"})",
         "<fail>"},
        {"manifest without modified", by_value<DelvaManifest>(),
         R"({"format_version":"2.0","app_version":"4.2.0","created_at":"a"})", "missing field `modified_at`"},
        {"defaults without pen table", by_value<OriginalDefaults>(),
         R"({"sourceName":"s","savedAt":"t","file":{"pen_tables":[],"attributes":[]}})", "<read>"},
        {"defaults three elements", by_value<OriginalDefaults>(), R"(["s","t",null])",
         "invalid length 3, expected struct OriginalDefaults with 4 elements"},
        {"defaults without file", by_value<OriginalDefaults>(), R"({"sourceName":"s","savedAt":"t"})",
         "missing field `file`"},
        // Answers read from arguments
        {"scope all object", by_value<ExportScope>(), R"({"all":null})", "<read>"},
        {"scope capital", by_value<ExportScope>(), R"("Changes")",
         "unknown variant `Changes`, expected `changes` or `all`"},
    };
    // The rows are independent and use EXPECT, so one mismatch does not hide the later ones; the
    // label in what tells which row failed.
    for (const auto& c : cases) {
        const std::string got = c.read(c.input);
        // The outcome is a C string, so it is wrapped in a string_view to compare characters and
        // not pointers.
        if (std::string_view(c.outcome) == "<fail>") {
            EXPECT_NE(got, "<read>") << c.what;
        } else {
            // Here the whole message must match, including the quotes and backticks.
            EXPECT_EQ(got, c.outcome) << c.what;
        }
    }
}


TEST(RecordRules, FloatsAreWrittenByTheShortestTextRule) {
    // The rows sit on both sides of the points where the layout changes. Up to 9999999999999998.0,
    // the last double below 1e16, digits are written in full with .0 added to whole numbers; from
    // 1e16 on, an exponent is used. At the small end 0.00001 is still written out, while 0.000009
    // becomes 9e-6. The digits are the shortest that read back as the same double, and values JSON
    // cannot hold become null.
    const std::vector<std::pair<double, const char*>> cases = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e300, "1e300"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {0.000009, "9e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // The layout must not change a number, so the same text is expected from a compact and an
    // indented writer. A new writer is made for each number because text() gives what the writer
    // has collected so far.
    for (const auto& [d, text] : cases) {
        json::Writer compact(false);
        compact.floating(d);
        EXPECT_EQ(compact.text(), text) << d;
        json::Writer pretty(true);
        pretty.floating(d);
        EXPECT_EQ(pretty.text(), text) << d;
    }
}

TEST(RecordRules, NumbersReadByKindAndRange) {
    // The kind is checked apart from the text, because the text alone cannot tell them apart: the
    // string "5", the integer 5 and the float 5.0 all give 5.
    struct NumberCase {
        const char* input;
        PropertyValue::Kind kind;
        const char* as_text;
    };
    // Covers the edges of the integer range and of the double. 18446744073709551615 is 2^64 - 1,
    // which a double rounds to 2^64, so this row and the next give the same text. That text is the
    // shortest digits padded with zeros, hence 18446744073709552000. A number too small for a
    // double, such as 1e-400, becomes zero and keeps its sign.
    const std::vector<NumberCase> cases = {
        {R"("5")", PropertyValue::Kind::Text, "5"},
        {"5", PropertyValue::Kind::Integer, "5"},
        {"5.0", PropertyValue::Kind::Float, "5"},
        {"true", PropertyValue::Kind::Bool, "true"},
        {"9223372036854775807", PropertyValue::Kind::Integer, "9223372036854775807"},
        {"9223372036854775808", PropertyValue::Kind::Float, "9223372036854776000"},
        {"18446744073709551615", PropertyValue::Kind::Float, "18446744073709552000"},
        {"18446744073709551616", PropertyValue::Kind::Float, "18446744073709552000"},
        {"-9223372036854775808", PropertyValue::Kind::Integer, "-9223372036854775808"},
        {"-9223372036854775809", PropertyValue::Kind::Float, "-9223372036854776000"},
        {"-0", PropertyValue::Kind::Float, "-0"},
        {"1e-400", PropertyValue::Kind::Float, "0"},
        {"-1e-400", PropertyValue::Kind::Float, "-0"},
        {"1e2", PropertyValue::Kind::Float, "100"},
        {"0.000001", PropertyValue::Kind::Float, "0.000001"},
        {"1e20", PropertyValue::Kind::Float, "100000000000000000000"},
    };
    for (const auto& c : cases) {
        auto parsed = json::parse(c.input);
        ASSERT_TRUE(parsed.ok()) << c.input;
        // Starts from a parsed value, so the kind must already survive in json::Value: without a
        // separate mark for floats, 5.0 could not be told from 5 here.
        auto v = deserialize_property_value(*parsed);
        ASSERT_TRUE(v.ok()) << c.input;
        EXPECT_EQ(v->kind(), c.kind) << c.input;
        EXPECT_EQ(value_to_text(*v), c.as_text) << c.input;
    }
    // A number too large for a double is refused by the parser itself and does not become
    // infinity. This differs from 1e-400 above, which is read as zero.
    EXPECT_FALSE(json::parse("1e400").ok());
    EXPECT_FALSE(json::parse("-1e400").ok());
    // These values cannot come from a JSON number, so they are built directly.
    EXPECT_EQ(value_to_text(PropertyValue::floating(std::nan(""))), "NaN");
    EXPECT_EQ(value_to_text(PropertyValue::floating(-INFINITY)), "-inf");
    EXPECT_EQ(value_to_text(PropertyValue::floating(INFINITY)), "inf");

    // Unsigned 64-bit members take the whole range, and no more.
    EXPECT_EQ(value_outcome<ProcessingStats>(R"([18446744073709551615,0,0,0])"), "<read>");
    // One above the largest unsigned 64-bit value. The parser accepts this number as a float, as
    // the table above shows, so the refusal comes from the member.
    EXPECT_NE(value_outcome<ProcessingStats>(R"([18446744073709551616,0,0,0])"), "<read>");
    // An integer the parser accepts, but an unsigned member has no place for a negative.
    EXPECT_NE(value_outcome<ProcessingStats>(R"([-1,0,0,0])"), "<read>");
}

TEST(RecordRules, WrittenForms) {
    // Unset optional members of an edit are written as null, so width, color and description are
    // present in the text.
    PenEdit edit;
    edit.table = 1;
    edit.pen = 2;
    EXPECT_EQ(json::to_compact(edit), R"({"table":1,"pen":2,"width":null,"color":null,"description":null})");

    // Two cases meet here: the NaN value is written as null, since value is always written, while
    // the unset original_value gets no member. The text does not read back, because null is
    // refused as a property value.
    Property p;
    p.id = "i";
    p.meaning = "m";
    p.type = "t";
    p.value = PropertyValue::floating(std::nan(""));
    EXPECT_EQ(json::to_compact(p), R"({"id":"i","meaning":"m","type":"t","value":null,"modified":false})");

    // The array form of this record has five places, but only four members are written: the last
    // is optional and is left out when unset. A kind made by other is written as an object holding
    // its text, which the indented layout opens over several lines.
    XmlAttribute a;
    a.kind = AttributeKind::other("Weird");
    a.index = 3;
    EXPECT_EQ(json::to_compact(a), R"({"kind":{"Other":"Weird"},"index":3,"name":"","guid":""})");
    EXPECT_EQ(json::to_pretty(a),
              "{\n  \"kind\": {\n    \"Other\": \"Weird\"\n  },\n  \"index\": 3,\n  \"name\": \"\",\n"
              "  \"guid\": \"\"\n}");

    // Nothing is skipped at its default: zeros and empty texts are written too.
    SearchResult hit;
    EXPECT_EQ(json::to_compact(hit),
              R"({"index":0,"meaning":"","property_type":"","current_value":"","match_start":0,"match_end":0})");

    // With nothing to undo or redo, both members are still there as null.
    HistoryState h;
    EXPECT_EQ(json::to_compact(h), R"({"undo":null,"redo":null})");

    // A default manifest still writes its 12 members, the same count that the short array message
    // names. Only the count is checked, after parsing the indented text, so the values are left
    // open.
    DelvaManifest m;
    auto written = json::parse(json::to_pretty(m));
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(written->as_object().size(), 12u);

    // The outer record uses camel case names and the nested file snake case, and both must stay as
    // they are. The header and groups are written even when empty, although a file without them
    // still reads.
    OriginalDefaults d;
    EXPECT_EQ(json::to_compact(d),
              R"({"sourceName":"","savedAt":"","penTable":null,"file":{"pen_tables":[],"attributes":[],)"
              R"("header":{"mv":"","sv":"","platform_sign":""},"groups":[]}})");

    // The default source is written by its lower case name, the spelling the reader accepts;
    // Manual with a capital is refused in the table above.
    GranularReplacement g;
    EXPECT_EQ(json::to_compact(g),
              R"({"meaning":"","property_type":"","new_value":"","source":"manual","needs_review":false})");

    std::string s = "a\"\\\b\f\n\r\t\x01\x1f/é\x7f\u2028";
    json::Writer w(false);
    w.string(s);
    EXPECT_EQ(w.text(), "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/é\x7f\u2028\"");
    // Reading the text back must give the same bytes, which shows that the escapes and the raw
    // characters agree with the reader.
    auto back = json::from_text<std::string>(w.text());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
}

TEST(RecordRules, WholeTextRules) {
    // Sits exactly at the nesting limit: 127 open arrays are accepted, and the 128 below are one
    // too many.
    const std::string open127(127, '['), close127(127, ']');
    const std::string open128(128, '['), close128(128, ']');
    // After the value only space, tab, carriage return and line feed may follow; form feed and
    // vertical tab are refused, and so is a byte order mark at the start. The object in the second
    // row takes 19 characters and the space is the 20th, so the stray brace is reported at column
    // 21, counted from 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"r\":1,\"g\":2,\"b\":3} \t\r\n", "<read>"},
        {"{\"r\":1,\"g\":2,\"b\":3} {}", "trailing characters at line 1 column 21"},
        {"\xEF\xBB\xBF{\"r\":1,\"g\":2,\"b\":3}", "<fail>"},
        {"{\"r\":1,\"g\":2,\n\"b\":3,\"b\":3}", "<fail>"},
        {"[1,2,3,4]", "<fail>"},
        {"{\"r\":1,\"g\":2,\"b\":3}\f", "<fail>"},
        {"\v[1,2,3]", "<fail>"},
    };
    for (const auto& [input, outcome] : cases) {
        auto r = json::from_text<Color>(input);
        // Uses the full text with its position, unlike the outcomes in the record table, because
        // where the error lies is part of what is checked.
        const std::string got = r.ok() ? "<read>" : r.error().to_string();
        if (outcome == "<fail>") {
            EXPECT_NE(got, "<read>") << input;
        } else {
            EXPECT_EQ(got, outcome) << input;
        }
    }
    auto dup = json::from_text<Color>("{\"r\":1,\"g\":2,\n\"b\":3,\"b\":3}");
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error().message, "duplicate field `b`");
    EXPECT_EQ(dup.error().position.line, 2u);

    auto deep_ok = json::parse(open127 + close127);
    EXPECT_TRUE(deep_ok.ok());
    auto too_deep = json::parse(open128 + close128);
    // Stops here if the read succeeded, since the lines below use the error.
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");

    // The wrapped message must carry the position as well as the text. The brackets are all on one
    // line, so the line is 1; the column is taken from the error itself, so this check does not
    // fix where the parser gives up.
    EXPECT_EQ(AppError::json(too_deep.error()).message(),
              "Erro de JSON: " + too_deep.error().message + " at line 1 column " +
                  std::to_string(too_deep.error().position.column));
}

TEST(RecordRules, AppErrorMessagesAndKindLabels) {
    // The order of the rows matters: it must follow the order of the error kinds, because the loop
    // compares the kind's number with the row's index. A new kind needs its row at the same place.
    // The json row also shows the position being joined to the message, and message_only adds no
    // prefix, so an empty text stays empty.
    const std::vector<std::pair<AppError, std::string>> errors = {
        {AppError::file_read("x"), "Erro ao ler ficheiro: x"},
        {AppError::file_write("x"), "Erro ao escrever ficheiro: x"},
        {AppError::file_not_found("x"), "Ficheiro não encontrado: x"},
        {AppError::parse("x"), "Erro de parsing: x"},
        {AppError::attributes("x"), "Erro ao processar atributos: x"},
        {AppError::properties("x"), "Erro ao processar propriedades: x"},
        {AppError::xml("x"), "Erro ao processar XML: x"},
        {AppError::json(json::Error{"trailing characters", {2, 5}}), "Erro de JSON: trailing characters at line 2 column 5"},
        {AppError::regex("x"), "Expressão regular inválida: x"},
        {AppError::io(std::string("x")), "Erro de IO: x"},
        {AppError::not_found("x"), "Dados não encontrados: x"},
        {AppError::invalid_operation("x"), "Operação inválida: x"},
        {AppError::validation("\"x\""), "Erro de validação: \"x\""},
        {AppError::message_only(""), ""},
    };
    for (std::size_t i = 0; i < errors.size(); ++i) {
        // For example, the json row is at index 7, so its kind must have the number 7.
        EXPECT_EQ(static_cast<std::size_t>(errors[i].first.kind()), i);
        EXPECT_EQ(errors[i].first.message(), errors[i].second);
    }

    // Labels are separate from the names used in JSON: MepSystems is shown as MEP Systems,
    // capitals included. A kind made by other has no label of its own and gives back its text
    // unchanged.
    const std::vector<std::pair<AttributeKind, std::string>> labels = {
        {AttributeKind::PenTables, "Pen Tables"},
        {AttributeKind::Layers, "Layers"},
        {AttributeKind::LayerCombinations, "Layer Combinations"},
        {AttributeKind::LineTypes, "Line Types"},
        {AttributeKind::Fills, "Fills"},
        {AttributeKind::Surfaces, "Surfaces"},
        {AttributeKind::BuildingMaterials, "Building Materials"},
        {AttributeKind::Composites, "Composites"},
        {AttributeKind::Profiles, "Profiles"},
        {AttributeKind::ZoneCategories, "Zone Categories"},
        {AttributeKind::MepSystems, "MEP Systems"},
        {AttributeKind::OperationProfiles, "Operation Profiles"},
        {AttributeKind::other("Odd Thing"), "Odd Thing"},
    };
    for (const auto& [kind, label] : labels) EXPECT_EQ(attribute_kind_label(kind), label);

    // Follows the export conversion through to the written text. The infinities and NaN come out
    // as quoted strings, where writing the PropertyValue directly would give null.
    EXPECT_EQ(json::write_compact(property_value_to_json(PropertyValue::floating(INFINITY))), "\"inf\"");
    EXPECT_EQ(json::write_compact(property_value_to_json(PropertyValue::floating(-INFINITY))), "\"-inf\"");
    EXPECT_EQ(json::write_compact(property_value_to_json(PropertyValue::floating(std::nan("")))), "\"NaN\"");
    // The conversion keeps the float kind, so the .0 is still written; value_to_text would give 5.
    EXPECT_EQ(json::write_compact(property_value_to_json(PropertyValue::floating(5.0))), "5.0");
    EXPECT_EQ(json::write_compact(property_value_to_json(PropertyValue::integer(-3))), "-3");
}

}  // namespace
}  // namespace delva
