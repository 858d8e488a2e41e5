/*
 * Checks the way from loaded properties to an export: replacements and value mappings supply new
 * texts, each text is read back as a typed value, and the processed list is checked against the
 * class of each type. Failures end in one message that blocks the export. The counting functions
 * take the same properties, keyed replacements and mapping map, so their figures can be set beside
 * what processing does. Processing returns a new list in the order of the loaded one, which stays
 * unchanged.
 */
#include "engine/processing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace delva {
namespace {

Property property(std::string meaning, std::string type, PropertyValue value) {
    Property p;
    // The id is built before `meaning` is moved from, which would leave its text unspecified.
    p.id = "id-" + meaning;
    p.meaning = std::move(meaning);
    p.type = std::move(type);
    p.value = value;
    // The value is copied into `value` first and moved only here; in the reverse order `value`
    // would be copied from a moved-from object.
    p.original_value = std::move(value);
    return p;
}

std::string kind_and_text(const PropertyValue& v) {
    // The array is indexed by the number of the kind, so its order has to follow that of the
    // enumerators. The kind is part of the text because 4 as an integer and 4 as a float are
    // written alike.
    static const char* const kinds[] = {"text", "integer", "float", "bool"};
    return std::string(kinds[static_cast<int>(v.kind())]) + " " + value_to_text(v);
}

TEST(Processing, ANewTextIsReadBackAsTheKindOfTheValueItReplaces) {
    struct Case {
        PropertyValue value;
        std::string new_text;
        std::string expected;
    };
    // The kind of the old value decides how the text is read. Over an integer, "2.5" and "1e3"
    // become floats, and so do twenty nines, which do not fit a 64-bit integer; "3 " stays text
    // because of its blank. Over a float, "4" stays a float. A boolean also takes "Yes" and "0",
    // whereas a text value stays text even when the new text is "12".
    const std::vector<Case> cases = {
        {PropertyValue::integer(3), "+7", "integer 7"},
        {PropertyValue::integer(3), "2.5", "float 2.5"},
        {PropertyValue::integer(3), "1e3", "float 1000"},
        {PropertyValue::integer(3), "99999999999999999999", "float 100000000000000000000"},
        {PropertyValue::integer(3), "3 ", "text 3 "},
        {PropertyValue::integer(3), "abc", "text abc"},
        {PropertyValue::floating(1.5), "4", "float 4"},
        {PropertyValue::floating(1.5), "inf", "float inf"},
        {PropertyValue::floating(1.5), "x", "text x"},
        {PropertyValue::boolean(false), "Yes", "bool true"},
        {PropertyValue::boolean(true), "FALSE", "bool false"},
        {PropertyValue::boolean(true), "0", "bool false"},
        {PropertyValue::boolean(true), "Maybe", "text Maybe"},
        {PropertyValue::text("a"), "12", "text 12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kind_and_text(processed_value(c.value, c.new_text)), c.expected)
            << kind_and_text(c.value) << " <- " << c.new_text;
    }
}

TEST(Processing, EveryValueIsCheckedAgainstItsTypesClassChangedOrNot) {
    struct Case {
        std::string type;
        PropertyValue value;
        std::string new_text;  // empty: no mapping
        std::string failure;   // the label, or empty when the value passes
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A whole float is still no integer, so PenColor 3.0 fails, while RealNum accepts the integer
    // 7. "Custom" belongs to no checked class and passes even with infinity. The lower-case
    // "integer" passes with a text as well, so the class is looked up with regard to case.
    const std::vector<Case> cases = {
        {"String", PropertyValue::integer(5), "", "texto"},
        {"String", PropertyValue::text("5"), "", ""},
        {"PenColor", PropertyValue::floating(3.0), "", "numero inteiro"},
        {"Length", PropertyValue::floating(3.0), "", ""},
        {"Integer", PropertyValue::integer(1), "2.5", "numero inteiro"},
        {"Length", PropertyValue::integer(1), "2.5", ""},
        {"Integer", PropertyValue::text("null"), "", "numero inteiro"},
        {"Boolean", PropertyValue::boolean(false), "Yes", ""},
        {"LightSwitch", PropertyValue::boolean(false), "maybe", "booleano (true/false)"},
        {"Boolean", PropertyValue::text("true"), "", "booleano (true/false)"},
        // Written as the string "inf" into a number-typed value: Archicad would refuse it.
        {"Length", PropertyValue::floating(1.25), "inf", "numero"},
        {"Angle", PropertyValue::floating(-inf), "", "numero"},
        {"Integer", PropertyValue::integer(2), "-inf", "numero inteiro"},
        {"RealNum", PropertyValue::integer(7), "", ""},
        {"Custom", PropertyValue::floating(inf), "", ""},
        {"integer", PropertyValue::text("x"), "", ""},
    };
    std::vector<Property> properties;
    std::vector<ValueMapping> mappings;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The row number makes each meaning unique, which lets the loop below tell which row a
        // failure belongs to.
        properties.push_back(property("m" + std::to_string(i), c.type, c.value));
        // A mapping reaches other properties with the same type and text too, so a new row must
        // not repeat the type and value text of another row unless both expect the same outcome.
        if (!c.new_text.empty()) mappings.push_back({"v", c.type, value_to_text(c.value), c.new_text, false});
    }
    const ValueMappingMap map = value_mapping_map(mappings);
    const std::vector<Property> processed = processed_properties(properties, granular_key_map({}), map);
    const std::vector<SchemaFailure> failures = schema_failures(processed);
    // Failures come in the order of the properties, so a single cursor is enough: a row has failed
    // exactly when the next failure carries its meaning.
    std::size_t next = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const bool failed = next < failures.size() && failures[next].meaning == properties[i].meaning;
        EXPECT_EQ(failed ? std::string(failures[next].label) : std::string(), c.failure)
            << c.type << " " << kind_and_text(c.value) << " <- " << c.new_text;
        if (failed) {
            EXPECT_EQ(failures[next].type, c.type);
            EXPECT_EQ(failures[next].value_text, value_to_text(processed[i].value));
            ++next;
        }
    }
    // A failure that came out of order or twice would hold the cursor back and show up here.
    EXPECT_EQ(next, failures.size());
    // Row 5 is the Length of 1 mapped to "2.5"; both checks name it by position, so rows added
    // before it shift them.
    EXPECT_EQ(properties[5].value, PropertyValue::integer(1)) << "the loaded list is not changed";
    EXPECT_EQ(processed[5].value, PropertyValue::floating(2.5));
}

TEST(Processing, TheBlockingMessageListsTenFailuresAndCountsTheRest) {
    auto failures = [](std::size_t n) {
        std::vector<SchemaFailure> out;
        // Names count from 1, which makes p10 the last one listed and p11 the first one cut.
        for (std::size_t i = 1; i <= n; ++i) out.push_back({"Obj/p" + std::to_string(i), "Integer", "x", "numero inteiro"});
        return out;
    };
    EXPECT_EQ(blocked_export_message({{"Door/name", "String", "5", "texto"}, {"Door/pen", "PenColor", "3", "numero inteiro"}}),
              "Exportação bloqueada: 2 propriedade(s) com esquema inválido para o Archicad.\n"
              "  • Door/name (String): valor «5» — esperado texto\n"
              "  • Door/pen (PenColor): valor «3» — esperado numero inteiro");

    const std::string ten = blocked_export_message(failures(10));
    EXPECT_TRUE(ten.starts_with("Exportação bloqueada: 10 propriedade(s)")) << ten;
    EXPECT_TRUE(ten.ends_with("  • Obj/p10 (Integer): valor «x» — esperado numero inteiro")) << ten;
    // A heading and ten entries are joined by ten line breaks, as nothing follows the last entry.
    EXPECT_EQ(std::count(ten.begin(), ten.end(), '\n'), 10);

    const std::string eleven = blocked_export_message(failures(11));
    EXPECT_TRUE(eleven.starts_with("Exportação bloqueada: 11 propriedade(s)")) << eleven;
    // The heading still counts all eleven; the closing line gives the remainder, 11 - 10 = 1.
    EXPECT_TRUE(eleven.ends_with("  • Obj/p10 (Integer): valor «x» — esperado numero inteiro\n  … e mais 1 (ver registo)"))
        << eleven;
    EXPECT_EQ(eleven.find("Obj/p11"), std::string::npos);
}

TEST(Processing, CountsFollowPropertyWillChangeWithReplacementsKeyedByMeaningAndType) {
    std::vector<Property> properties = {
        property("Door/pen", "PenColor", PropertyValue::integer(3)),      // mapped 3 -> 5
        property("Window/pen", "PenColor", PropertyValue::integer(4)),    // mapped to itself
        property("Door/name", "String", PropertyValue::text("Porta")),    // replaced, same text
        property("Door/width", "Length", PropertyValue::floating(0.9)),   // replaced for another type
        property("Wall/fill", "FillPattern", PropertyValue::integer(2)),  // modified
        property("Wall/pen", "PenColor", PropertyValue::integer(9)),
    };
    properties[4].modified = true;
    const std::vector<ValueMapping> mappings = {{"a", "PenColor", "3", "5", false}, {"b", "PenColor", "4", "4", false}};
    const std::vector<GranularReplacement> granular = {
        {"Door/name", "String", "Porta", ReplacementSource::Manual, false},
        {"Door/width", "Angle", "2", ReplacementSource::Favorite, false},
    };
    const ValueMappingMap map = value_mapping_map(mappings);
    const GranularKeyMap keys = granular_key_map(granular);

    const ProcessingStats stats = count_processing(properties, keys, map);
    EXPECT_EQ(stats, (ProcessingStats{6, 3, 4, 0}));

    const ComparisonStats comparison = comparison_stats(properties, keys, map);
    EXPECT_EQ(comparison.total, 6u);
    // Door/pen changes through its mapping, Door/name through a replacement although the text is
    // the same, and Wall/fill through its modified flag. Window/pen is mapped to itself, and the
    // replacement for Door/width names Angle instead of Length, so neither counts.
    EXPECT_EQ(comparison.changed, 3u);
    EXPECT_EQ(comparison.unchanged, 3u);
    ASSERT_EQ(comparison.by_type.size(), 4u);
    // Three types have one change each; PenColor leads them with its three properties, and Length,
    // without a change, comes last.
    EXPECT_EQ(comparison.by_type[0], (TypeChangeStats{"PenColor", 3, 1}));
    // String and FillPattern both changed once: both present, their order not fixed.
    EXPECT_EQ(comparison.by_type[1].changed, 1u);
    EXPECT_EQ(comparison.by_type[2].changed, 1u);
    EXPECT_EQ(comparison.by_type[3], (TypeChangeStats{"Length", 1, 0}));

    // The replacement for another type changes nothing in the export either.
    const std::vector<Property> processed = processed_properties(properties, keys, map);
    EXPECT_EQ(processed[3].value, PropertyValue::floating(0.9));
    EXPECT_EQ(processed[0].value, PropertyValue::integer(5));
    EXPECT_EQ(comparison_stats({}, keys, map), ComparisonStats{});
}

}  // namespace
}  // namespace delva
