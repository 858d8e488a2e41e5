/*
 * Checks the way from a JSON document to a flat list of properties and back into the document.
 * Reading walks arrays in order and objects by key, and the position a property gets in that walk
 * is the index by which the write-back functions find its processed value. The tests therefore pin
 * the walk order, what counts as a property object, the text form of each value kind and the
 * refusals. Others hold the file reader to the results of the text reader, and the export in parts
 * to the text of a document that was written into.
 */
#include "parsers/properties.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/temp_folder.hpp"

namespace delva {
namespace {

// A failed parse is recorded as a test failure and gives an empty list, so the calling test goes
// on; callers that index the list check its size first. The condition in the message keeps error()
// from being asked of a successful result.
std::vector<Property> read(const std::string& text) {
    auto r = parse_properties_text(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(r).value() : std::vector<Property>{};
}

// The counterpart of read: it expects a failure and returns its message. Should the text parse
// after all, the failure is recorded and the empty string returned matches none of the expected
// messages.
std::string refusal(const std::string& text) {
    auto r = parse_properties_text(text);
    EXPECT_FALSE(r.ok()) << text;
    return r.ok() ? std::string() : r.error().message();
}

std::vector<std::string> meanings(const std::vector<Property>& list) {
    std::vector<std::string> out;
    for (const Property& p : list) out.push_back(p.meaning);
    return out;
}

// Wraps inner in depth arrays, so nested(2, "0") gives "[[0]]". The levels inner has of its own
// come on top of depth.
std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(PropertiesReader, WalksArraysInOrderAndObjectsInKeyOrderWithoutEnteringPropertyObjects) {
    // "b" stands first in the text but "a" is walked first, so B comes last in the result. A1 has
    // no "type": a text meaning with either "type" or "value" is enough. Neither Hidden nor
    // NotRead appears, because both sit inside property objects.
    const auto list = read(R"({
        "b": {"meaning": "B", "type": "Length", "value": 1},
        "a": [
            {"meaning": "A1", "value": 2},
            {"group": {"meaning": "A2", "type": "String"}},
            {"meaning": 7, "type": "Integer", "inner": {"meaning": "Hidden", "type": "String", "value": ""}},
            {"meaning": "Holder", "x": {"meaning": "InsideHolder", "type": "String", "value": "v"}},
            {"meaning": "Outer", "type": "String", "nested": {"meaning": "NotRead", "type": "String"}}
        ]
    })");
    // "Holder" has neither "type" nor "value", so it is no property object and its members
    // are walked; the object with a numeric meaning is one, so its members are not.
    EXPECT_EQ(meanings(list), (std::vector<std::string>{"A1", "A2", "InsideHolder", "Outer", "B"}));
}

TEST(PropertiesReader, ReadsEveryValueKindAndItsTextForm) {
    const auto list = read(R"([
        {"meaning": "none", "type": "String"},
        {"meaning": "null", "type": "String", "value": null},
        {"meaning": "bool", "type": "Boolean", "value": true},
        {"meaning": "int", "type": "Integer", "value": -9223372036854775808},
        {"meaning": "uint", "type": "Integer", "value": 18446744073709551615},
        {"meaning": "float", "type": "Length", "value": 2.0},
        {"meaning": "negzero", "type": "Length", "value": -0.0},
        {"meaning": "text", "type": "String", "value": " x "},
        {"meaning": "array", "type": "String", "value": [1, 2]},
        {"meaning": "object", "type": "String", "value": {"b": 1, "a": [true]}},
        {"meaning": "untyped", "value": 3},
        {"meaning": "numeric type", "type": 5, "value": 3}
    ])");
    // The loop below indexes list by the position in expected, so a different size has to stop the
    // test here.
    ASSERT_EQ(list.size(), 12u);
    struct Case {
        PropertyValue::Kind kind;
        std::string text;
        std::string type;
    };
    // A missing value reads as empty text, while a written null reads as the text "null". The
    // lowest 64-bit signed number still is an Integer; 18446744073709551615 exceeds the signed
    // range and becomes a Float, whose shortest digits are 18446744073709552000. A float drops its
    // ".0" but keeps the sign of zero, and an object's text has its keys sorted. A type that is
    // missing or no string becomes "unknown".
    const std::vector<Case> expected = {
        {PropertyValue::Kind::Text, "", "String"},
        {PropertyValue::Kind::Text, "null", "String"},
        {PropertyValue::Kind::Bool, "true", "Boolean"},
        {PropertyValue::Kind::Integer, "-9223372036854775808", "Integer"},
        {PropertyValue::Kind::Float, "18446744073709552000", "Integer"},
        {PropertyValue::Kind::Float, "2", "Length"},
        {PropertyValue::Kind::Float, "-0", "Length"},
        {PropertyValue::Kind::Text, " x ", "String"},
        {PropertyValue::Kind::Text, "[1,2]", "String"},
        {PropertyValue::Kind::Text, R"({"a":[true],"b":1})", "String"},
        {PropertyValue::Kind::Integer, "3", "unknown"},
        {PropertyValue::Kind::Integer, "3", "unknown"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(list[i].meaning);
        EXPECT_EQ(list[i].value.kind(), expected[i].kind);
        EXPECT_EQ(value_to_text(list[i].value), expected[i].text);
        EXPECT_EQ(list[i].type, expected[i].type);
        // A freshly loaded property is its own reference: the original equals the value and
        // nothing is marked as modified.
        EXPECT_EQ(list[i].original_value, list[i].value);
        EXPECT_FALSE(list[i].modified);
        EXPECT_EQ(list[i].id.size(), 36u);
    }
}

TEST(PropertiesReader, RefusesWhatIsNoPropertiesDocument) {
    const std::string none = "Erro ao processar propriedades: Nenhuma propriedade válida encontrada no JSON";
    // Each of these is valid JSON, so the refusal is about the lack of properties. An object needs
    // a textual meaning and also a "type" or a "value"; the last two miss one of these conditions
    // each.
    for (const std::string text : {"12", "\"text\"", "{}", "[]", R"([{"meaning": 1, "type": "String"}])",
                                   R"({"meaning": "only a meaning"})"}) {
        EXPECT_EQ(refusal(text), none) << text;
    }
    // Faults of the JSON itself carry another prefix than documents without properties. 1e400
    // belongs to them because it is beyond the range of a double, which ends near 1.8e308.
    EXPECT_TRUE(refusal("[1,]").starts_with("Erro de JSON: ")) << refusal("[1,]");
    EXPECT_TRUE(refusal("[1] x").starts_with("Erro de JSON: "));
    EXPECT_TRUE(refusal("[1e400]").starts_with("Erro de JSON: "));
}

TEST(PropertiesReader, TakesOneByteOrderMarkAndNestingUpTo127Levels) {
    const std::string one = R"({"meaning": "m", "type": "String"})";
    EXPECT_EQ(read("\xEF\xBB\xBF" + one).size(), 1u);
    // Only the first mark is skipped; the second is then an ordinary character that no JSON value
    // can begin with.
    EXPECT_TRUE(refusal("\xEF\xBB\xBF\xEF\xBB\xBF" + one).starts_with("Erro de JSON: "));
    EXPECT_EQ(read(nested(126, one)).size(), 1u);  // 127 levels with the object
    // 127 arrays and the object make 128 levels, one more than is read.
    EXPECT_TRUE(refusal(nested(127, one)).starts_with("Erro de JSON: "));
}

// A document that would take more than three times its text is refused, from its text or its
// file, before it is whole; lists of empty lists and values nested a hundred lists deep are
// read, however long.
TEST(PropertiesReader, ADocumentIsReadWithinThreeTimesItsFile) {
    test::TempFolder dir;
    // 8 << 20 is 8388608 bytes. The loops below append whole elements until a text has at least
    // this length, so each ends slightly above it.
    constexpr std::size_t kBytes = std::size_t{8} << 20;  // beyond the allowance of any small file
    std::string empties = R"([{"meaning": "m", "type": "Custom", "value": [[])";
    while (empties.size() < kBytes) empties += ",[]";
    empties += "]}]";
    // The hundred lists, the property object and the outer array make 102 levels, which stays
    // below the nesting limit, so this document can only be refused for its memory.
    const std::string deep_value = nested(100, "0");
    const std::string deep_property = R"({"meaning": "m", "type": "Custom", "value": )" + deep_value + "}";
    std::string deep = "[" + deep_property;
    while (deep.size() < kBytes) deep += "," + deep_property;
    deep += "]";
    // Each further element adds just two bytes of text here, so more than six bytes of memory per
    // number already passes the threefold limit. An empty list in the text above adds three.
    std::string numbers = R"([{"meaning": "m", "type": "Custom", "value": [0)";
    while (numbers.size() < kBytes) numbers += ",0";
    numbers += "]}]";
    const std::string too_costly =
        "Erro ao processar propriedades: o documento JSON ocuparia em memória mais de 3 vezes o tamanho do ficheiro";
    // With n copies of a property of p bytes, the deep text has n * (p + 1) + 1 bytes: the copies,
    // n - 1 commas and two brackets. Adding one and dividing by p + 1 rounds down to n. For the
    // empty lists, the expected value starts at "[[]" and leaves out the last two bytes, which
    // close the property and the outer array.
    struct Case {
        const std::string* text;
        std::size_t properties;  // 0: refused
        std::string first_value;
    } cases[] = {
        {&empties, 1, empties.substr(empties.find("[[]"), empties.size() - 2 - empties.find("[[]"))},
        {&deep, (deep.size() + 1) / (deep_property.size() + 1), deep_value},
        {&numbers, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text->substr(0, 60));
        const auto path = (dir / "p.json").string();
        std::ofstream(path, std::ios::binary) << *c.text;
        // Both ways of reading must agree on every case. Inside this loop the name read is the
        // result and hides the helper function above.
        for (auto read : {parse_properties_text(*c.text), parse_properties_file(path)}) {
            if (c.properties == 0) {
                ASSERT_FALSE(read.ok());
                EXPECT_EQ(read.error().message(), too_costly);
                continue;
            }
            ASSERT_TRUE(read.ok()) << read.error().message();
            ASSERT_EQ(read->size(), c.properties);
            EXPECT_TRUE(value_to_text(read->front().value) == c.first_value);  // megabytes: not printed
        }
    }
}

// A file is parsed as it is read, never held whole: it must give what its whole text gives,
// and name a file that is no UTF-8 text as such whatever the JSON reader found first.
TEST(PropertiesReader, AFileReadAsItIsParsedGivesWhatItsTextGives) {
    test::TempFolder dir;
    // Forty thousand objects make the file larger than a megabyte, and the last one holds
    // characters of several bytes, so any seam between two reads that loses or doubles a byte
    // shows up in a comparison below.
    std::string many = "[";
    for (int i = 0; i < 40000; ++i) {
        many += R"({"meaning": "obj)" + std::to_string(i) + R"(/p", "type": "Length", "value": )" + std::to_string(i) +
                ".25},\n";
    }
    many += R"({"meaning": "last/é€", "type": "String", "value": "x\u00e9"}])";
    const std::string one = R"({"meaning": "m", "type": "String"})";
    // The short texts put the byte-order mark at its limits: whole, cut after two bytes, alone,
    // and doubled. The cut one is no valid UTF-8, so its file gets the other message below; the
    // mark alone and the empty text are valid UTF-8 and fail as JSON.
    const std::vector<std::string> texts = {
        one, "\xEF\xBB\xBF" + one, "\xEF\xBB", "\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF" + one, "", "{}", "[1,]", many,
        many.substr(0, many.size() - 1),  // cut short a megabyte and more into the file
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto path = (dir / ("p" + std::to_string(i) + ".json")).string();
        std::ofstream(path, std::ios::binary) << texts[i];
        auto from_file = parse_properties_file(path);
        auto from_text = parse_properties_text(texts[i]);
        ASSERT_EQ(from_file.ok(), from_text.ok());
        if (!from_text.ok()) {
            // Only a file's bytes are named as no text (a text given in memory has no file).
            EXPECT_EQ(from_file.error().message(), json::is_valid_utf8(texts[i])
                                                       ? from_text.error().message()
                                                       : "Erro ao ler ficheiro: " + path + ": stream did not contain valid UTF-8");
            continue;
        }
        ASSERT_EQ(from_file->size(), from_text->size());
        for (std::size_t k = 0; k < from_text->size(); ++k) {
            EXPECT_EQ((*from_file)[k].meaning, (*from_text)[k].meaning);
            EXPECT_EQ((*from_file)[k].type, (*from_text)[k].type);
            EXPECT_TRUE((*from_file)[k].value == (*from_text)[k].value);
        }
    }
    // The JSON fault comes first in the file, the byte that is no UTF-8 far behind it.
    const auto latin1 = (dir / "latin1.json").string();
    // Three megabytes of spaces separate the two faults. The UTF-8 message can only come out if
    // the bytes after the refused "[1,]" are still looked at.
    std::ofstream(latin1, std::ios::binary) << "[1,]" + std::string(std::size_t{3} << 20, ' ') + "\xE9";
    auto refused = parse_properties_file(latin1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Erro ao ler ficheiro: " + latin1 + ": stream did not contain valid UTF-8");
}

TEST(PropertiesReader, WritesProcessedValuesBackInWalkOrder) {
    auto doc = json::parse_free(R"([{"meaning": "a", "type": "String"}, {"meaning": 1, "value": 0},
                                    {"meaning": "b", "value": 1}, {"meaning": "c", "value": 2}])");
    ASSERT_TRUE(doc.ok());
    // There are two values for three properties on purpose. "c" is walked and counted but has no
    // processed value, so it keeps its 2, while "a" gains a "value" member it did not have.
    std::vector<Property> processed(2);
    processed[0].value = PropertyValue::text("new a");
    processed[1].value = PropertyValue::floating(2.5);
    std::size_t counter = 0;
    write_processed_values(*doc, processed, counter);
    EXPECT_EQ(counter, 3u);  // the object with a numeric meaning is not counted
    EXPECT_EQ(doc->write_compact(),
              R"([{"meaning":"a","type":"String","value":"new a"},{"meaning":1,"value":0},)"
              R"({"meaning":"b","value":2.5},{"meaning":"c","value":2}])");
}

TEST(PropertiesReader, TheExportsWriteBackKeepsWhatNobodyChangedAsTheFileHasIt) {
    const std::string text = R"([
        {"meaning": "null", "type": "Custom", "value": null},
        {"meaning": "list", "type": "Custom", "value": [1, {"b": 2, "a": 1}]},
        {"meaning": "object", "type": "Custom", "value": {"z": null}},
        {"meaning": "u64", "type": "Custom", "value": 18446744073709551615},
        {"meaning": "huge", "type": "Custom", "value": -123456789012345678901234567890},
        {"meaning": "changed", "type": "Integer", "value": 3},
        {"meaning": "absent", "type": "String"},
        {"meaning": "edited", "type": "Integer", "value": 4}
    ])";
    // The loaded list is the measure for the write-back: comparing it with processed tells what
    // was changed here, and comparing it with the document tells what was changed on disk.
    const std::vector<Property> loaded = read(text);
    ASSERT_EQ(loaded.size(), 8u);
    std::vector<Property> processed = loaded;
    processed[5].value = PropertyValue::integer(7);

    // The file as it is on disk now: "edited" was changed by hand since the load.
    std::string on_disk = text;
    // The closing brace is part of the searched text, so the replacement hits the value 4 of
    // "edited" and no longer number that begins with 4.
    const std::string edited = R"("value": 4})";
    on_disk.replace(on_disk.find(edited), edited.size(), R"("value": 40})");
    auto doc = json::parse_free(on_disk);
    ASSERT_TRUE(doc.ok());
    std::size_t counter = 0;
    // The result 1 counts "edited": the disk holds 40 where 4 was loaded, and the 4 is written
    // over it. "changed" is not counted, because the disk still has the 3 that was loaded. Null,
    // the list, the object and the two large numbers keep their JSON form although they loaded as
    // texts or floats, but "absent" gains an empty text.
    EXPECT_EQ(write_processed_values(*doc, processed, counter, loaded), 1u);
    EXPECT_EQ(counter, 8u);
    EXPECT_EQ(doc->write_compact(),
              R"([{"meaning":"null","type":"Custom","value":null},)"
              R"({"meaning":"list","type":"Custom","value":[1,{"a":1,"b":2}]},)"
              R"({"meaning":"object","type":"Custom","value":{"z":null}},)"
              R"({"meaning":"u64","type":"Custom","value":18446744073709551615},)"
              R"({"meaning":"huge","type":"Custom","value":-123456789012345678901234567890},)"
              R"({"meaning":"changed","type":"Integer","value":7},)"
              R"({"meaning":"absent","type":"String","value":""},)"
              R"({"meaning":"edited","type":"Integer","value":4}])");

    // Without the loaded list every value is written in its loaded form.
    auto plain = json::parse_free(text);
    ASSERT_TRUE(plain.ok());
    // The counter still holds 8 from the run above and goes back to zero so that this walk begins
    // at the first property as well.
    counter = 0;
    write_processed_values(*plain, processed, counter);
    // This is the loss the loaded list prevents: null turns into the string "null", and the large
    // unsigned number into a float.
    EXPECT_EQ(plain->root().element(0).find("value")->as_string(), "null");
    EXPECT_EQ(plain->root().element(3).find("value")->type(), json::Value::Type::Float);
}

// The export writes the document in parts without changing it; its text must be the one that
// writing the values into the document and then writing it out gives, member order, added
// members, kept nodes and nested property objects included, however small the parts.
TEST(PropertiesReader, TheExportsTextInPartsIsTheTextOfTheDocumentWrittenInto) {
    const std::string text = R"({
        "z": [{"meaning": "z1", "type": "Custom", "value": [1, {"b": 2, "a": 1}]},
              {"meaning": "z2", "type": "String"},
              {"meaning": "z3", "value": 3, "zz": {"meaning": "inside", "type": "String", "value": "kept"}}],
        "a": {"meaning": 5, "type": "String", "inner": {"meaning": "not walked", "type": "String"}},
        "m": {"group": [{"value": 1.5, "type": "Length", "meaning": "m1", "a": "first", "zz": "last"},
                        {"type": "Integer", "meaning": "m2", "value": 18446744073709551615},
                        {"type": "Custom", "meaning": "m3", "value": null},
                        {"type": "String", "meaning": "m4", "value": "é\n\"x\""}]},
        "b": [], "c": {}
    })";
    // The walk takes the keys as a, b, c, m, z, which gives m1, m2, m3, m4, z1, z2, z3 at the
    // indexes 0 to 6. The object under "a" has a numeric meaning and "inside" lies within z3, so
    // neither has an index.
    const std::vector<Property> loaded = read(text);
    ASSERT_EQ(loaded.size(), 7u);
    std::vector<Property> processed = loaded;
    processed[0].value = PropertyValue::text("changed");  // m1: a value in the middle of its members
    processed[2].value = PropertyValue::integer(-4);       // m3
    processed[5].value = PropertyValue::floating(2.0);     // z2: no "value" before
    processed[6].value = PropertyValue::boolean(true);     // z3
    // The values go into a document of their own; the one exported in parts below has to stay as
    // it was parsed.
    auto expected_doc = json::parse_free(text);
    ASSERT_TRUE(expected_doc.ok());
    std::size_t counter = 0;
    const std::size_t stale = write_processed_values(*expected_doc, processed, counter, loaded);
    const std::string expected = expected_doc->write_pretty();

    auto doc = json::parse_free(text);
    ASSERT_TRUE(doc.ok());
    // A size of one forces the smallest pieces, 40 makes the cuts fall between and inside members,
    // and a megabyte is more than the whole text.
    for (std::size_t part : {std::size_t{1}, std::size_t{40}, std::size_t{1} << 20}) {
        SCOPED_TRACE(part);
        std::string written;
        std::size_t parts = 0;
        // The first callback gets a walk index and returns a reference into processed, which
        // outlives the call; the second collects the pieces in the order they arrive.
        const std::size_t stale_now = write_processed_document(
            *doc, loaded, [&](std::size_t i) -> const PropertyValue& { return processed[i].value; }, part,
            [&](std::string_view piece) {
                written += piece;
                ++parts;
            });
        EXPECT_EQ(stale_now, stale);
        EXPECT_EQ(written, expected);
        // Without this check a writer that ignored the part size and gave everything at once would
        // pass too.
        if (part == 1) EXPECT_GT(parts, 20u);
    }
    EXPECT_EQ(doc->write_pretty(), json::parse_free(text)->write_pretty());  // the document is as read
}

TEST(PropertiesReader, FindsWhereADocumentStopsListingTheLoadedProperties) {
    const std::vector<Property> loaded =
        read(R"([{"meaning": "a", "type": "String"}, {"meaning": "b", "type": 5}, {"meaning": "c", "value": 1}])");
    struct Case {
        std::string text;
        // The position counts from one. The second number is how many properties the whole
        // document lists, and not how many were compared.
        std::optional<std::pair<std::size_t, std::size_t>> mismatch;  // position, in the document
    };
    // Only meaning and type are compared, in walk order; a type that is missing or no string
    // equals "unknown", and values play no part. A surplus property is reported at its own place,
    // 4 of 4. A document that ends early is reported one past its end, position 3 with 2 in the
    // document. Two swapped properties already differ at 1.
    const std::vector<Case> cases = {
        {R"({"x": [{"meaning": "a", "type": "String", "value": 9}, {"meaning": "b", "value": 2}], )"
         R"("y": {"meaning": "c", "type": "unknown"}})",
         std::nullopt},
        {R"([{"meaning": "a", "type": "String"}, {"meaning": "b", "type": "Other"}, {"meaning": "c", "value": 1}, {"meaning": "d", "value": 1}])",
         std::pair<std::size_t, std::size_t>{2u, 4u}},
        {R"([{"meaning": "a", "type": "String"}, {"meaning": "b", "type": 1}, {"meaning": "c", "value": 1}, {"meaning": "d", "value": 1}])",
         std::pair<std::size_t, std::size_t>{4u, 4u}},
        {R"([{"meaning": "a", "type": "String"}, {"meaning": "b", "type": 1}])", std::pair<std::size_t, std::size_t>{3u, 2u}},
        {R"([{"meaning": "a", "type": "Integer"}, {"meaning": "b", "type": 1}, {"meaning": "c", "value": 1}])",
         std::pair<std::size_t, std::size_t>{1u, 3u}},
        {R"([{"meaning": "b", "type": 1}, {"meaning": "a", "type": "String"}, {"meaning": "c", "value": 1}])",
         std::pair<std::size_t, std::size_t>{1u, 3u}},
    };
    for (const Case& c : cases) {
        auto doc = json::parse_free(c.text);
        ASSERT_TRUE(doc.ok()) << c.text;
        const auto found = find_properties_mismatch(doc->root(), loaded);
        ASSERT_EQ(found.has_value(), c.mismatch.has_value()) << c.text;
        if (found) {
            EXPECT_EQ(found->position, c.mismatch->first) << c.text;
            EXPECT_EQ(found->in_document, c.mismatch->second) << c.text;
        }
    }
}

TEST(PropertiesReader, TypeFilterKeepsEverythingWhenAbsentOrEmpty) {
    Property p;
    p.type = "String";
    EXPECT_TRUE(matches_type_filter(std::nullopt, p));
    // An empty filter means no filter, the same as an absent one; any other text must equal the
    // type exactly, case included.
    EXPECT_TRUE(matches_type_filter(std::string(), p));
    EXPECT_TRUE(matches_type_filter(std::string("String"), p));
    EXPECT_FALSE(matches_type_filter(std::string("string"), p));
}

}  // namespace
}  // namespace delva
