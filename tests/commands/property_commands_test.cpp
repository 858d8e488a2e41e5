/*
 * Runs the property commands by name with JSON arguments and compares their answers, and often the
 * stored state, with what a load, a clear or a regeneration must leave behind. Most tests write a
 * small library into the test's home folder, load it and then generate or change mappings, since
 * mappings are built from the loaded properties. Two tests without the fixture cut a long list
 * into ranges or pieces and compare the joined text with that of json::to_compact. The last two
 * feed the JSON reader a folder of conformance documents and very large nested values, the latter
 * in child processes with a memory limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/attributes_fixture.hpp"
#include "commands/command_frame.hpp"
#include "models/json.hpp"
#include "models/mapping.hpp"
#include "models/paginated.hpp"
#include "models/property.hpp"
#include "util/resident_memory.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;

// Five properties of four distinct types, the numbers many expectations below rest on. PenColor
// comes twice, once with the number 3 and once with the text "3", so filtering by it finds two
// items.
const std::string kLibrary = R"([
    {"meaning": "Door/pen", "type": "PenColor", "value": 3},
    {"meaning": "Door/width", "type": "Length", "value": 0.9},
    {"meaning": "Door/name", "type": "String", "value": "Porta"},
    {"meaning": "Window/pen", "type": "PenColor", "value": "3"},
    {"meaning": "Window/kind", "type": "Custom", "value": "a"}
])";

class PropertyCommands : public test::AttributeCommandsTest {
protected:
    // Returns the path to hand to load_properties. A test that loads two libraries gives the
    // second its own name.
    fs::path library_file(const std::string& text = kLibrary, const std::string& name = "properties.json") {
        return write_file(name, text);
    }
    // The command answers with the number of properties it loaded, so kLibrary gives 5.
    std::uint64_t load_properties(const fs::path& path) {
        return parse<std::uint64_t>(ok("load_properties", path_arg(path)));
    }
    std::vector<TypeMapping> type_mappings() { return parse<std::vector<TypeMapping>>(ok("get_type_mappings")); }
    std::vector<ValueMapping> value_mappings() { return parse<std::vector<ValueMapping>>(ok("get_value_mappings")); }
    // Returns a reference into `list`, so the list must outlive it. A call on a temporary list is
    // fine when the result is copied, or one of its fields compared, within the same full
    // expression.
    const ValueMapping& mapping_of(const std::vector<ValueMapping>& list, const std::string& type,
                                   const std::string& original) {
        auto it = std::find_if(list.begin(), list.end(), [&](const ValueMapping& v) {
            return v.property_type == type && v.original_value == original;
        });
        // A missing mapping fails the test without stopping it, so the end iterator must not be
        // dereferenced below. The empty mapping stands in, and is static because a reference to it
        // is returned.
        EXPECT_NE(it, list.end()) << type << " " << original;
        static const ValueMapping none;
        return it == list.end() ? none : *it;
    }
};

// Builds items that differ by index, so that a lost, repeated or swapped item changes the text.
// Item 3 is a Length of 1.5 with the original value 3; item 4 is a String without one.
std::vector<Property> long_list(std::size_t size) {
    std::vector<Property> list;
    for (std::size_t i = 0; i < size; ++i) {
        Property p;
        p.id = "id-" + std::to_string(i);
        p.meaning = "Porta " + std::to_string(i) + "/largura";
        p.type = i % 2 ? "Length" : "String";
        // The text holds a non-ASCII letter, a quote and a line break, so the writer's escaping is
        // compared as well.
        p.value = i % 2 ? PropertyValue::floating(0.5 * static_cast<double>(i)) : PropertyValue::text("é\"\n");
        if (i % 3 == 0) p.original_value = PropertyValue::integer(static_cast<std::int64_t>(i));
        list.push_back(std::move(p));
    }
    return list;
}

TEST(PropertyAnswers, ALongListWrittenInRangesIsTheTextOfOneWriter) {
    // The five extra items leave a last range that is much shorter than the others. The same text
    // is expected from four workers and from one.
    std::vector<Property> list = long_list(3 * commands::kReplyRange + 5);
    const std::string whole = json::to_compact(list);
    EXPECT_EQ(commands::compact_list_in_ranges(list, 4), whole);
    EXPECT_EQ(commands::compact_list_in_ranges(list, 1), whole);
    list.resize(commands::kReplyRange * 2 - 1);  // too short to be cut
    EXPECT_EQ(commands::compact_list_in_ranges(list, 4), json::to_compact(list));
}

// The items of one piece of a list's text ("[a,b", ",c", ",d]").
std::size_t items_in_piece(const std::string& piece, bool last) {
    // A piece opens with "[" or ",", and the last also closes with "]". Taking these off and
    // adding fresh brackets makes any piece a document of its own: ",c" becomes "[c]", one item.
    // The whole text of an empty list, "[]", loses both and comes back as "[]", no items.
    std::string body = piece.substr(1);
    if (last) body.pop_back();
    auto parsed = json::parse("[" + body + "]");
    EXPECT_TRUE(parsed.ok()) << piece.substr(0, 200);
    return parsed.ok() ? parsed->as_array().size() : 0;
}

// The pieces of a stored list end where a batch of ranges ends, where a range ends, where
// their text reaches its bound and where the list ends; laid end to end they are the one
// writer's text, and once given they stay given. No piece holds more than its count of items
// or, unless it is a single item, more than its bound of text: values of a megabyte here and
// there would otherwise make pieces of a gigabyte.
TEST(PropertyAnswers, AStoredListAnsweredInPiecesIsTheTextOfOneWriter) {
    // The case sizes are written in terms of the two bounds, so they stay just below, at or just
    // past them if the bounds change.
    constexpr std::size_t kItems = commands::kPieceItems;
    constexpr std::size_t kBytes = commands::kPieceBytes;
    const auto none = [](std::size_t) { return std::size_t{0}; };
    // The sizes test the bound on items, the long values the bound on text. Values of kBytes - 300
    // leave 300 bytes for the item's other fields, so an item still fits within a piece but has no
    // room for a second one like it.
    const struct {
        const char* what;
        std::size_t size;
        std::function<std::size_t(std::size_t)> long_value;  // of item i, its text's bytes; 0: a short value
    } cases[] = {
        {"no item", 0, none},
        {"one item", 1, none},
        {"one range", kItems, none},
        {"one item past a range", kItems + 1, none},
        {"four ranges", 4 * kItems, none},
        {"nine ranges and some", 9 * kItems + 5, none},
        {"a value past the bound here and there", 3 * kItems + 5,
         [](std::size_t i) { return i == 7 || i == 700 || i == 1500 || i == 1501 || i == 3076 ? 2 * kBytes : 0; }},
        {"the first and the last value past the bound", 2 * kItems,
         [](std::size_t i) { return i == 0 || i == 2 * kItems - 1 ? kBytes + 1 : 0; }},
        {"values that fill a piece in a few items", 3 * kItems,
         [](std::size_t i) { return i % 10 == 3 ? std::size_t{40} << 10 : 0; }},
        {"every value just within the bound", 40, [](std::size_t) { return kBytes - 300; }},
    };
    for (const auto& c : cases) {
        std::vector<Property> items = long_list(c.size);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Zero keeps the value from long_list. The letter v needs no escaping, so the value's
            // text is as long as asked for, plus its quotes.
            if (const std::size_t bytes = c.long_value(i)) items[i].value = PropertyValue::text(std::string(bytes, 'v'));
        }
        // `items` is moved from here, so the expected text has to be taken from the shared list.
        const auto list = std::make_shared<const std::vector<Property>>(std::move(items));
        const std::string whole = json::to_compact(*list);
        for (unsigned workers : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(workers) + " workers");
            // The pieces are used up by reading them, so each worker count starts with a new
            // object.
            host::AnswerPieces pieces = commands::list_in_pieces(list, workers);
            std::vector<std::string> given;
            // Each call fills `piece` and returns true until the list is exhausted. The string is
            // copied into `given` because the next call gets the same one to fill.
            for (std::string piece; pieces(piece);) given.push_back(piece);
            std::string joined;
            for (std::size_t i = 0; i < given.size(); ++i) {
                joined += given[i];
                const std::size_t held = items_in_piece(given[i], i + 1 == given.size());
                EXPECT_LE(held, kItems) << "piece " << i;
                if (held > 1) {
                    EXPECT_LE(given[i].size(), kBytes) << "piece " << i << " of " << held << " items";
                }
            }
            // Comparing inside EXPECT_TRUE keeps a failure to two sizes; EXPECT_EQ would print
            // both texts, which can be megabytes long.
            EXPECT_TRUE(joined == whole) << joined.size() << " bytes against " << whole.size();
            // Asking again after the end must still give nothing, rather than start over.
            std::string piece;
            EXPECT_FALSE(pieces(piece));
        }
    }
}

TEST_F(PropertyCommands, ALoadListsCountsAndPagesThePropertiesAndMarksTheProjectUnsaved) {
    const fs::path file = library_file();
    EXPECT_EQ(load_properties(file), 5u);
    EXPECT_TRUE(is_dirty(state()));
    EXPECT_EQ(parse<std::string>(ok("get_properties_file_path")), file.string());
    EXPECT_EQ(parse<std::vector<Property>>(ok("get_properties")).size(), 5u);
    EXPECT_EQ(ok("get_properties_count"), "[5,0]");
    // Each type is named once, in sorted order, although PenColor has two properties.
    EXPECT_EQ(ok("get_property_types"), R"(["Custom","Length","PenColor","String"])");

    struct Case {
        std::string args;
        std::vector<std::string> meanings;
        std::uint64_t total;
    };
    // The filter comes before paging, and `total` counts what passes it. With PenColor two items
    // pass, offset 1 skips Door/pen, and the page holds Window/pen with a total of 2. A null or
    // absent filter lets everything through, while an empty one matches no type. Upper and lower
    // case matter: "pencolor" finds none. An offset past the end gives an empty page but keeps the
    // total.
    const std::vector<Case> cases = {
        {R"({"offset":0,"limit":2,"typeFilter":null})", {"Door/pen", "Door/width"}, 5},
        {R"({"offset":1,"limit":5,"typeFilter":"PenColor"})", {"Window/pen"}, 2},
        {R"({"offset":0,"limit":5,"typeFilter":""})", {}, 0},
        {R"({"offset":9,"limit":5})", {}, 5},
        {R"({"offset":0,"limit":0,"typeFilter":"pencolor"})", {}, 0},
    };
    for (const Case& c : cases) {
        auto page = parse<Paginated<Property>>(ok("get_properties_paginated", c.args));
        std::vector<std::string> meanings;
        // Comparing the meanings in sequence checks the order of the page as well as its contents.
        for (const Property& p : page.items) meanings.push_back(p.meaning);
        EXPECT_EQ(meanings, c.meanings) << c.args;
        EXPECT_EQ(page.total, c.total) << c.args;
    }
}

TEST_F(PropertyCommands, AFailedLoadLeavesEveryPartAsItWas) {
    // Properties and both kinds of mappings must exist first, or the comparisons below would hold
    // between empty lists.
    load_properties(library_file());
    ok("generate_value_mappings");
    // A pipe can keep a reader waiting for data, so this case also shows that the load answers
    // instead of hanging.
    const test::NamedPipe pipe(in_home("pipe.json"));
    struct Case {
        fs::path path;
        std::string message_start;
    };
    // The cases fail at successive stages. A missing file, a folder, a pipe and bytes that are not
    // UTF-8 (a lone E9 before the quote) fail while the file is read. A document cut short and
    // 1e400, beyond the largest double of about 1.8e308, fail in the parser. The empty list parses
    // but yields no property.
    const std::vector<Case> cases = {
        {in_home("missing.json"), "Erro ao ler ficheiro: " + in_home("missing.json").string() + ": "},
        {home(), "Erro ao ler ficheiro: "},
        {pipe.path(), "Erro ao ler ficheiro: "},
        {write_file("latin1.json", "[{\"meaning\": \"caf\xE9\", \"type\": \"String\"}]"), "Erro ao ler ficheiro: "},
        {write_file("broken.json", "[{\"meaning\": "), "Erro de JSON: "},
        {write_file("overflow.json", R"([{"meaning": "m", "value": 1e400}])"), "Erro de JSON: "},
        {write_file("empty.json", "[]"), "Erro ao processar propriedades: Nenhuma propriedade válida encontrada no JSON"},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so that a load that did change something is reported under its
        // own path and does not also fail the cases after it.
        const StateSnapshot before = snapshot_state(state());
        const std::string message = refusal("load_properties", path_arg(c.path));
        EXPECT_TRUE(message.starts_with(c.message_start)) << message;
        const StateSnapshot after = snapshot_state(state());
        EXPECT_EQ(after.properties, before.properties) << c.path;
        EXPECT_EQ(after.properties_file_path, before.properties_file_path) << c.path;
        EXPECT_EQ(after.type_mappings, before.type_mappings) << c.path;
        EXPECT_EQ(after.value_mappings, before.value_mappings) << c.path;
        EXPECT_EQ(after.state_id, before.state_id) << c.path;
    }
}

TEST_F(PropertyCommands, ClearingForgetsThePropertiesButKeepsMappingsAndTheUnsavedFlag) {
    load_properties(library_file());
    ok("generate_value_mappings");
    // Loading and generating leave the project unsaved. Marking it saved here makes the last check
    // tell whether clearing itself sets the flag.
    mark_saved_now();
    EXPECT_EQ(ok("clear_properties"), "null");
    EXPECT_EQ(ok("get_properties"), "[]");
    EXPECT_EQ(ok("get_properties_file_path"), "null");
    EXPECT_FALSE(value_mappings().empty());
    EXPECT_FALSE(type_mappings().empty());
    EXPECT_FALSE(is_dirty(state()));
}

TEST_F(PropertyCommands, AReloadKeepsTheUsersTypeAndValueDecisions) {
    load_properties(library_file());
    // The loaded types sorted, with their default label or none; the defaults of types that
    // no property has stay behind them.
    std::vector<TypeMapping> types = type_mappings();
    // Reads `types` by reference, so it describes the list fetched last. After a command that
    // changes mappings, by_type has to run before shape(), or the old list is compared.
    auto shape = [&types] {
        std::vector<std::string> out;
        for (const TypeMapping& t : types) out.push_back(t.property_type + ">" + t.attribute_type);
        return out;
    };
    EXPECT_EQ(shape(), (std::vector<std::string>{"Custom>", "Length>", "PenColor>Pens", "String>", "FillPattern>Fills",
                                                 "LineType>Line Types", "Material>Surfaces",
                                                 "BuildingMaterial>Building Materials", "Profile>Profiles"}));

    // Fetches the mappings again into `types` and returns a copy, which stays valid when a later
    // call replaces the list. The type must be present, since the search result is dereferenced
    // directly.
    auto by_type = [&](const std::string& type) {
        types = type_mappings();
        return *std::find_if(types.begin(), types.end(), [&](const TypeMapping& t) { return t.property_type == type; });
    };
    // The ids are remembered to tell, after the second load, a mapping that was carried over from
    // one that was built anew.
    const TypeMapping pen = by_type("PenColor");
    const TypeMapping custom = by_type("Custom");
    // PenColor has a default label and Custom has none, and the reload treats these two decisions
    // differently.
    ok("update_type_mapping", R"({"id":")" + pen.id + R"(","attributeType":"Fills"})");
    ok("update_type_mapping", R"({"id":")" + custom.id + R"(","attributeType":"Layers"})");
    EXPECT_EQ(refusal("update_type_mapping", R"({"id":"nope","attributeType":"Fills"})"), "Mapeamento não encontrado: nope");

    // The mapping of Custom "a" exists once values are generated, so this has to come before its
    // id is looked up and its new value set.
    ok("generate_value_mappings");
    const ValueMapping kind = mapping_of(value_mappings(), "Custom", "a");
    ok("update_value_mapping", R"({"id":")" + kind.id + R"(","valorNovo":"b"})");

    // The second file drops "String" and adds "Angle".
    load_properties(library_file(R"([
        {"meaning": "Door/pen", "type": "PenColor", "value": 4},
        {"meaning": "Window/kind", "type": "Custom", "value": "a"},
        {"meaning": "Door/angle", "type": "Angle", "value": 90}
    ])", "second.json"));
    // The by_type calls here also refresh `types` for the shape() check that follows.
    EXPECT_EQ(by_type("PenColor").id, pen.id);
    EXPECT_EQ(by_type("PenColor").attribute_type, "Pens");  // the default label comes back
    EXPECT_EQ(by_type("Custom").attribute_type, "Layers");  // a label of the user's own stays
    // Types in the second file come first, sorted. Length and String, which no property has now,
    // follow them and are not dropped.
    EXPECT_EQ(shape(), (std::vector<std::string>{"Angle>", "Custom>Layers", "PenColor>Pens", "Length>", "String>",
                                                 "FillPattern>Fills", "LineType>Line Types", "Material>Surfaces",
                                                 "BuildingMaterial>Building Materials", "Profile>Profiles"}));

    // No generate command ran since the second load, so the load itself merged the new values into
    // the mappings: the number 90 appears as the text "90", mapped to itself.
    const std::vector<ValueMapping> after = value_mappings();
    EXPECT_EQ(mapping_of(after, "Custom", "a").id, kind.id);
    EXPECT_EQ(mapping_of(after, "Custom", "a").new_value, "b");
    EXPECT_EQ(mapping_of(after, "Angle", "90").new_value, "90");            // added
    EXPECT_EQ(mapping_of(after, "String", "Porta").new_value, "Porta");     // orphaned, kept
}

TEST_F(PropertyCommands, TypeMappingCommandsGenerateClearAndRegenerate) {
    EXPECT_EQ(ok("generate_type_mappings"), "[]");  // no properties: an empty list
    load_properties(library_file());
    // Four, one for each loaded type. The defaults for types without properties, which
    // get_type_mappings lists after a load, are not part of this answer.
    EXPECT_EQ(parse<std::vector<TypeMapping>>(ok("generate_type_mappings")).size(), 4u);
    EXPECT_EQ(ok("clear_type_mappings"), "null");
    EXPECT_EQ(ok("get_type_mappings"), "[]");
    {
        // The mutation lives in this block so that it has ended before the next command runs. It
        // plants one type that no property has and one that is loaded but carries a label other
        // than its default.
        auto m = state().begin_mutation();
        state().type_mappings.set(m, std::vector<TypeMapping>{{"x", "Gone", "Layers"}, {"y", "PenColor", "Fills"}});
    }
    // Makes the later check on the unsaved flag show that a preview changes nothing.
    mark_saved_now();
    const auto diff = parse<MappingDiff<TypeMapping>>(ok("preview_regenerate_type_mappings"));
    // PenColor keeps its id "y" but gets its default label back, Fills becoming Pens. Custom,
    // Length and String are the three added, and Gone is the orphan.
    EXPECT_EQ(diff.kept, (std::vector<TypeMapping>{{"y", "PenColor", "Pens"}}));
    EXPECT_EQ(diff.added.size(), 3u);
    EXPECT_EQ(diff.orphaned, (std::vector<TypeMapping>{{"x", "Gone", "Layers"}}));
    EXPECT_FALSE(is_dirty(state()));

    // One kept, three added and one orphan make five, with the orphan sorted in among the others
    // by type. Removing orphans then leaves four.
    auto kept = parse<std::vector<TypeMapping>>(ok("apply_regenerate_type_mappings", R"({"removeOrphans":false})"));
    std::vector<std::string> order;
    for (const TypeMapping& t : kept) order.push_back(t.property_type);
    EXPECT_EQ(order, (std::vector<std::string>{"Custom", "Gone", "Length", "PenColor", "String"}));
    EXPECT_TRUE(is_dirty(state()));
    auto removed = parse<std::vector<TypeMapping>>(ok("apply_regenerate_type_mappings", R"({"removeOrphans":true})"));
    EXPECT_EQ(removed.size(), 4u);
}

TEST_F(PropertyCommands, GeneratedPenValuesFollowThePenRevision) {
    load(fixture("three_pen_tables.xml"), false);
    load_properties(library_file(R"([{"meaning": "a", "type": "PenColor", "value": 1},
                                     {"meaning": "b", "type": "PenColor", "value": 3}])"));
    {
        // The grid shows pen 2 at position 1 and pen 1 at position 2.
        PenRevision revision;
        // Slot p - 1 first holds pen p. After the swap slots[0] is 2 and slots[1] is 1, and the
        // other pens stay where they were.
        for (std::uint32_t p = 1; p <= 255; ++p) revision.slots.push_back(p);
        std::swap(revision.slots[0], revision.slots[1]);
        auto m = state().begin_mutation();
        state().pen_revision.set(m, std::move(revision));
    }
    // The revision has to be in place by now, because the new values are worked out during
    // generation. Value 1 becomes "2", while 3 lies outside the swap and stays "3".
    const auto list = parse<std::vector<ValueMapping>>(ok("generate_value_mappings"));
    EXPECT_EQ(mapping_of(list, "PenColor", "1").new_value, "2");
    EXPECT_EQ(mapping_of(list, "PenColor", "3").new_value, "3");
}

// The public JSON test suite through the command: a valid document loads or lacks properties,
// an invalid one is a JSON error (or, for bytes that are not UTF-8, a file that cannot be read
// as text), and nothing crashes.
TEST_F(PropertyCommands, EveryCaseOfTheJsonTestSuiteLoadsOrFailsWithItsOwnMessage) {
    const fs::path dir = fs::path(DELVA_TEST_DATA_DIR) / "json-suite";
    const std::string no_properties = "Erro ao processar propriedades: Nenhuma propriedade válida encontrada no JSON";
    std::size_t seen = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Skipped before counting, so that other files in the folder do not help to reach the
        // minimum below.
        if (entry.path().extension() != ".json") continue;
        ++seen;
        // Called directly because a valid document may either load or be refused for lacking
        // properties, so neither outcome can be demanded in advance.
        auto a = app_.call("load_properties", path_arg(entry.path()));
        const std::string message = a.ok ? std::string() : parse<std::string>(a.json);
        // The prefix states what the suite expects: y_ must be accepted and n_ rejected. Files
        // with another prefix just have to get an answer.
        if (name.starts_with("y_")) {
            EXPECT_TRUE(a.ok || message == no_properties) << name << ": " << message;
        } else if (name.starts_with("n_")) {
            const bool utf8 = json::is_valid_utf8(test::slurp(entry.path()));
            // A document that loads leaves `message` empty, which starts with neither prefix, so
            // accepting an invalid document fails here too.
            EXPECT_TRUE(message.starts_with(utf8 ? "Erro de JSON: " : "Erro ao ler ficheiro: ")) << name << ": " << message;
        }
    }
    // A folder with few or no documents would otherwise pass without testing anything.
    EXPECT_GT(seen, 300u);
}

// What the attacks on the properties reader took (14 and 12 times the file) is bounded: lists of
// empty lists in one value and values nested a hundred lists deep load within four times their
// file, and a document that would take more is refused within that too. Each in a process of
// its own, so its peak is its own (tests/util/resident_memory.hpp).
TEST_F(PropertyCommands, NestedListsLoadWithinFourTimesTheirFile) {
    if (test::kUnderSanitizers) GTEST_SKIP() << "the sanitizers' own memory hides the bound";
    constexpr std::size_t kBytes = std::size_t{32} << 20;
    // Written a piece at a time: freeing blocks of many megabytes would raise the allocator's
    // threshold for mapping blocks of their own, and the reading measured after it would not be
    // the one a program that has just started does.
    struct Generated {
        fs::path file;
        std::size_t items = 1;  // `first` and each `next`
    };
    // Writes head, first, then `next` over and over until at least 32 MiB are out, then tail.
    // `items` starts at 1 for `first` and grows with each `next`, which gives the number of
    // properties when each one is a whole object.
    auto generated = [&](const std::string& name, const std::string& head, const std::string& first,
                         const std::string& next, const std::string& tail) {
        Generated g{in_home(name)};
        std::ofstream out(g.file, std::ios::binary);
        std::string piece = head + first;
        // The piece is cleared after it is written, so the first one still carries head and first.
        // The size is checked once per piece, so the file may run past kBytes by about one piece.
        for (std::size_t written = 0; written < kBytes; piece.clear()) {
            for (; piece.size() < (std::size_t{64} << 10); ++g.items) piece += next;
            out << piece;
            written += piece.size();
        }
        out << tail;
        // `out` is closed as the lambda returns, so the file is complete before its size is read
        // or it is loaded.
        return g;
    };
    // One property whose value is the number 0 inside a hundred nested lists, while value_head
    // opens a single property whose one list fills the whole file.
    const std::string deep = R"({"meaning": "m", "type": "Custom", "value": )" + std::string(100, '[') + "0" +
                             std::string(100, ']') + "}";
    const std::string value_head = R"([{"meaning": "m", "type": "Custom", "value": [)";
    const Generated deep_file = generated("deep.json", "[", deep, "," + deep, "]");
    // The empty lists belong to one property, so the answer is 1; the deep file answers with its
    // number of objects. The numbers must be refused: each takes two bytes in the file, so three
    // times the file allows six bytes for it, less than the eight of a double.
    struct Case {
        fs::path file;
        std::string answer;
    } cases[] = {
        {generated("empties.json", value_head, "[]", ",[]", "]}]").file, "1"},
        {deep_file.file, std::to_string(deep_file.items)},
        {generated("numbers.json", value_head, "0", ",0", "]}]").file,
         json::write_compact(json::Value::string("Erro ao processar propriedades: o documento JSON ocuparia em "
                                                 "memória mais de 3 vezes o tamanho do ficheiro"))},
    };
    // In this style the child starts the test program again and runs this test from its beginning
    // up to the statement under test. It therefore writes the files itself before it loads one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto load = [&] {
            const std::string answer = app_.call("load_properties", path_arg(c.file)).json;
            // Runs in the child, whose failed expectations would not reach the parent. The answer
            // goes to stderr, which is shown when the death test fails.
            if (answer != c.answer) std::fprintf(stderr, "answered %s\n", answer.c_str());
            return answer == c.answer;
        };
        // For a file of 32 MiB the limit is about 128 MiB. Death by a signal fails this as well as
        // another exit code does, and the empty pattern accepts whatever the child prints.
        EXPECT_EXIT(test::run_within(4 * fs::file_size(c.file), load), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace delva
