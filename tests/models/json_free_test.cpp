/*
 * Tests the compact JSON document whose values are reached through node handles, largely by
 * comparing it with the ordinary value model read from the same text. Texts are parsed whole or
 * through a callback that hands them over in parts, and both ways must give the same document or
 * the same error. Further tests edit members through handles, write with edits laid over the
 * document, and bound the memory used, including a budget that ends a read early. The tree
 * comparison relies on texts whose keys are already in order, because the document sorts its
 * members.
 */
#include "models/json_free.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "models/free_in_parts.hpp"

namespace delva::json {
namespace {

// Parses a text that is expected to be valid. A failure is recorded but does not stop the calling
// test, which goes on with a default-constructed document, so further failures after the first may
// only be consequences of it.
FreeDocument read(std::string_view text) {
    auto r = parse_free(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
    return r.ok() ? std::move(r).value() : FreeDocument();
}

// Order is by bytes, not by alphabet: `Z` (0x5A) comes before `e` and `z`, and `é`, whose UTF-8
// form starts with 0xC3, comes last. The empty key sorts first and is a member like the others; of
// the two `b` values the later 2 stays, so the root has three members, not four.
TEST(JsonFree, SortsMembersByKeyBytesAndKeepsTheLastOfARepeatedKey) {
    auto doc = read(R"({"b":1,"a":{"z":true,"Z":false,"é":0,"e":1},"b":2,"":null})");
    EXPECT_EQ(doc.write_compact(), R"({"":null,"a":{"Z":false,"e":1,"z":true,"é":0},"b":2})");
    FreeNode root = doc.root();
    ASSERT_TRUE(root.is_object());
    ASSERT_EQ(root.size(), 3u);
    std::vector<std::string> keys;
    for (FreeMember m : root.members()) keys.emplace_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "a", "b"}));
    EXPECT_EQ(root.find("b")->as_int(), 2);
    EXPECT_FALSE(root.find("c").has_value());
    EXPECT_TRUE(root.find("")->is_null());
}

// The loop writes k0 to k19 twice, with values 0 to 19 and then 20 to 39, and a third k0 follows.
// Twenty members remain: k19 holds 39 from the second round and k0 holds the final text. Byte
// order puts k10 straight after k1, ahead of k2.
TEST(JsonFree, RepeatedKeysInLargeObjectsKeepTheLastValue) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    text += "\"k0\":\"last\"}";
    auto doc = read(text);
    EXPECT_EQ(doc.root().size(), 20u);
    EXPECT_EQ(doc.root().find("k0")->as_string(), "last");
    EXPECT_EQ(doc.root().find("k19")->as_int(), 39);
    EXPECT_EQ(doc.root().key_at(1), "k1");
    EXPECT_EQ(doc.root().key_at(2), "k10");
}

// The numbers sit on the borders between types: 9223372036854775808 is one above the signed 64-bit
// maximum and becomes unsigned, while 18446744073709551616 is one above the unsigned maximum and
// becomes a float that keeps its source digits. `-0` must be a float, since an integer would lose
// the sign, and it is written as `-0.0`.
TEST(JsonFree, WalksEveryKindOfValue) {
    auto doc = read(R"([null,true,false,-5,9223372036854775808,18446744073709551616,0.5,-0,"short","a longer text here é",[],{}])");
    FreeNode root = doc.root();
    ASSERT_EQ(root.size(), 12u);
    std::vector<FreeNode> items(root.elements().begin(), root.elements().end());
    EXPECT_TRUE(items[0].is_null());
    EXPECT_TRUE(items[1].as_bool());
    EXPECT_FALSE(items[2].as_bool());
    EXPECT_EQ(items[3].as_int(), -5);
    EXPECT_EQ(items[4].type(), Value::Type::UInt);
    EXPECT_EQ(items[4].as_uint(), 9223372036854775808ull);
    EXPECT_EQ(items[5].type(), Value::Type::Float);
    EXPECT_EQ(items[5].number_source(), "18446744073709551616");
    EXPECT_EQ(items[5].as_float(), 18446744073709551616.0);
    EXPECT_EQ(items[6].as_float(), 0.5);
    EXPECT_TRUE(std::signbit(items[7].as_float()));
    EXPECT_EQ(items[8].as_string(), "short");
    EXPECT_EQ(items[9].as_string(), "a longer text here é");
    EXPECT_EQ(items[10].size(), 0u);
    EXPECT_TRUE(items[11].is_object());
    EXPECT_EQ(write_compact(root),
              R"([null,true,false,-5,9223372036854775808,18446744073709551616,0.5,-0.0,"short","a longer text here é",[],{}])");
    EXPECT_EQ(write_compact(items[9]), "\"a longer text here é\"");
}

// Runs through decoded lengths 1 to 40, as each text is n letters plus one line break. The break
// is escaped in the source, so the decoded text is one byte shorter than what the reader sees, and
// a length taken from the raw token would be wrong.
TEST(JsonFree, StringsOfEveryLengthSurvive) {
    std::string text = "[";
    for (int n = 0; n < 40; ++n) {
        if (n > 0) text += ",";
        text += "\"" + std::string(static_cast<std::size_t>(n), 'x') + "\\n\"";
    }
    text += "]";
    auto doc = read(text);
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(doc.root().element(static_cast<std::size_t>(n)).as_string(),
                  std::string(static_cast<std::size_t>(n), 'x') + "\n");
    }
}

TEST(JsonFree, IndentedLayoutUsesTwoSpacesAndSortedKeys) {
    auto doc = read(R"({"b":[1,{}],"a":{"y":[],"x":"t"}})");
    EXPECT_EQ(doc.write_pretty(),
              "{\n"
              "  \"a\": {\n"
              "    \"x\": \"t\",\n"
              "    \"y\": []\n"
              "  },\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {}\n"
              "  ]\n"
              "}");
}

// Conversion must not pass big numbers through a double: the largest unsigned 64-bit value and a
// 30-digit number both have to come out with their digits unchanged.
TEST(JsonFree, ConvertsToTheValueModel) {
    auto ok = read(R"({"b":[1,2.5,"x",18446744073709551615,123456789012345678901234567890],"a":null})");
    Value v = ok.root().to_value();
    EXPECT_EQ(write_compact(v), R"({"a":null,"b":[1,2.5,"x",18446744073709551615,123456789012345678901234567890]})");
}

// The value model's reader serves as the reference, so this test holds no error texts of its own.
// The two parsers must agree on message and position; changing the wording in one of them alone
// breaks it. A number too large for a double is refused, whereas one too small, 1e-400, reads as
// zero.
TEST(JsonFree, RefusesWhatTheValueReaderRefuses) {
    for (const char* text : {"", "[1,]", "{\"a\" 1}", "1e400", "-1e400", "\"\\ud800\"", "[1] 2", "\xEF\xBB\xBF{}"}) {
        auto f = parse_free(text);
        auto v = parse(text);
        ASSERT_FALSE(f.ok()) << text;
        ASSERT_FALSE(v.ok()) << text;
        EXPECT_EQ(f.error().to_string(), v.error().to_string()) << text;
    }
    EXPECT_EQ(read("1e-400").root().as_float(), 0.0);
}

// Tokens longer than the reader's window of a streamed text, lines longer than it, and faults
// far into such a line: the window grows and the columns still count from the line's start.
TEST(JsonFree, AStreamedReadKeepsLongTokensAndCountsColumnsAcrossItsWindow) {
    std::string long_text;
    while (long_text.size() < (std::size_t{3} << 20)) long_text += "caf\\u00e9 \"\\u00c0\" \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ";
    std::string digits(std::size_t{2} << 20, '7');
    std::string line = "[";  // one line of some 2.5 MB
    // Each round adds one object and a comma, so the collected text still lacks its last element
    // and closing bracket. The endings appended below decide whether it becomes a valid list or
    // fails, and in what way.
    for (int i = 0; i < 60000; ++i) line += "{\"meaning\":\"a/b" + std::to_string(i) + "\",\"value\":" + std::to_string(i) + ".5},";
    const std::vector<std::string> texts = {
        "{\"k\":\"" + long_text + "\",\"n\":" + digits + "}",
        line + "1]",
        line + "1,]",                           // a trailing comma 2.5 MB into the line
        line + "\"x\\u12\"]",                   // a broken escape there
        line + "\"\xc3\"]",                      // a broken sequence there
        "[\n" + line + "\n  nul]",             // the fault on a later, short line
        line,                                   // cut short
    };
    // The whole read sets the expected outcome for each text, and the streamed reads must match
    // it, error position included. The part sizes run from 7 bytes, where tokens are split again
    // and again, to 4 MiB.
    for (const std::string& text : texts) {
        auto whole = parse_free(text);
        for (std::size_t part : {std::size_t{7}, std::size_t{1} << 16, std::size_t{1} << 22}) {
            SCOPED_TRACE(text.substr(text.size() - 12) + " in parts of " + std::to_string(part));
            auto streamed = test::parse_free_in_parts(text, part);
            ASSERT_EQ(streamed.ok(), whole.ok());
            if (whole.ok()) {
                // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both
                // documents, which run to megabytes.
                EXPECT_TRUE(streamed->write_compact() == whole->write_compact());
            } else {
                EXPECT_EQ(streamed.error().to_string(), whole.error().to_string());
            }
        }
    }
}

// Handles are taken before the first edit and used after later ones, so an edit must not
// invalidate handles to other objects. The second handle also sees its own new members at once.
TEST(JsonFree, SetMemberReplacesOrAddsInKeyOrder) {
    auto doc = read(R"([{"meaning":"a","value":1},{"meaning":"b","type":"T"},{"meaning":"c","zeta":0}])");
    FreeNode first = doc.root().element(0);
    FreeNode second = doc.root().element(1);
    FreeNode third = doc.root().element(2);
    doc.set_member(first, "value", Value::string("changed"));
    doc.set_member(second, "value", Value::floating(2.5));
    // The new value's object lists y before x and comes out as x, y: inserted values are sorted
    // like parsed ones. The member itself lands between `meaning` and `zeta`, not at the end.
    doc.set_member(third, "value", Value::array({Value::integer(1), Value::object({{"y", Value(), {}}, {"x", Value::boolean(true), {}}})}));
    EXPECT_EQ(doc.write_compact(),
              R"([{"meaning":"a","value":"changed"},{"meaning":"b","type":"T","value":2.5},{"meaning":"c","value":[1,{"x":true,"y":null}],"zeta":0}])");
    EXPECT_EQ(second.find("value")->as_float(), 2.5);
    doc.set_member(second, "a", Value::integer(0));
    EXPECT_EQ(second.key_at(0), "a");
    EXPECT_EQ(second.size(), 4u);
}

// Walks a document's node and the value model's value of the same text side by side (the
// texts below have their keys in order, so both keep the same members in the same order).
void expect_same_tree(FreeNode n, const Value& v, const std::string& path) {
    // The fatal checks guard the accesses that follow: without equal types and sizes, the indexing
    // below could run past the end of one of the trees. They leave only the current call, so the
    // caller still goes on to the sibling values.
    ASSERT_EQ(n.type(), v.type()) << path;
    if (v.is_array()) {
        ASSERT_EQ(n.size(), v.as_array().size()) << path;
        for (std::size_t i = 0; i < n.size(); ++i) expect_same_tree(n.element(i), v.as_array()[i], path + "/" + std::to_string(i));
    } else if (v.is_object()) {
        ASSERT_EQ(n.size(), v.as_object().size()) << path;
        for (std::size_t i = 0; i < n.size(); ++i) {
            EXPECT_EQ(n.key_at(i), v.as_object()[i].key) << path;
            expect_same_tree(n.value_at(i), v.as_object()[i].value, path + "/" + v.as_object()[i].key);
        }
        EXPECT_FALSE(n.find("missing").has_value()) << path;
    } else {
        EXPECT_EQ(write_compact(n), write_compact(v)) << path;
        if (v.type() == Value::Type::Float) EXPECT_EQ(n.number_source(), v.number_source()) << path;
    }
}

// Empty lists share one node and a list of one element is folded into its element's node:
// every level still reads, walks, converts and writes as the list it is.
TEST(JsonFree, ListsOfEmptyListsAndOfOneElementAreListsAtEveryLevel) {
    // A value, and below it an empty list, under 127 levels of brackets. The last text in the
    // table drops the outer pair from each of them and puts both into one list, so two chains 126
    // levels deep hang side by side.
    const std::string deep_value = std::string(127, '[') + "0" + std::string(127, ']');
    const std::string deep_empty = std::string(127, '[') + std::string(127, ']');
    const std::vector<std::string> texts = {
        "[]",
        "[[]]",
        "[[[]]]",
        "[[],[],[]]",
        "[[[1]]]",
        "[[[\"a text too long for its node\"]]]",
        "[[18446744073709551616],[[-0.0]],[[[9223372036854775808]]]]",
        "[[[],[[]]],[],[[[]],[]]]",
        R"({"a":[[[]]],"b":[],"c":[[{"d":[[2.5]],"e":{}}]],"f":[[null,true]]})",
        R"([[{"meaning":"m","value":[[[]]]}]])",
        deep_value,
        deep_empty,
        "[" + deep_empty.substr(1, 252) + "," + deep_value.substr(1, 253) + "]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        auto value = parse(text);
        ASSERT_TRUE(value.ok());
        FreeDocument doc = read(text);
        // The tree walk covers reading by handle, and the lines after it cover both written
        // layouts and the conversion. Parts of 3 bytes then split the runs of brackets in the
        // middle, which must not change how lists are folded.
        expect_same_tree(doc.root(), *value, "");
        EXPECT_EQ(doc.write_compact(), write_compact(*value));
        EXPECT_EQ(doc.write_pretty(), write_pretty(*value));
        EXPECT_EQ(doc.root().to_value(), *value);
        auto streamed = test::parse_free_in_parts(text, 3);
        ASSERT_TRUE(streamed.ok());
        EXPECT_EQ(streamed->write_compact(), doc.write_compact());
    }
    // The handles of the levels of one folded node are the levels' own.
    FreeDocument doc = read("[[[7]]]");
    // All three lists end in the same 7, yet their handles must differ, or code that identifies a
    // value by its handle would mix up the levels. Reaching the same level a second time has to
    // give an equal handle.
    const FreeNode outer = doc.root(), middle = outer.element(0), inner = middle.element(0);
    EXPECT_FALSE(outer == middle);
    EXPECT_FALSE(middle == inner);
    EXPECT_EQ(middle, doc.root().element(0));
    EXPECT_EQ(inner.element(0).as_int(), 7);
}

// First the member is added to the document itself, then an edit keyed by the object's id replaces
// it only while writing. The second output shows "x" although the document already holds 3, so an
// edit given to the writer takes precedence over the stored member.
TEST(JsonFree, AnObjectInsideFoldedListsTakesItsMembersInPlace) {
    FreeDocument doc = read(R"([[[{"meaning":"m","type":"T"}]],[]])");
    const FreeNode object = doc.root().element(0).element(0).element(0);
    doc.set_member(object, "value", Value::integer(3));
    EXPECT_EQ(doc.write_compact(), R"([[[{"meaning":"m","type":"T","value":3}]],[]])");
    FreeDocument::MemberEdits edits{"value", {{object.id(), Value::string("x")}}};
    std::string written;
    doc.write_pretty_in_parts(&edits, 4, [&](std::string_view part) { written += part; });
    // The written parts are joined, parsed again and compared in compact form, so the check does
    // not depend on where the writer cuts its output or on its indentation.
    EXPECT_EQ(parse_free(written)->write_compact(), R"([[[{"meaning":"m","type":"T","value":"x"}]],[]])");
}

// A long list of empty lists, and values nested a hundred lists deep, take less than twice the
// text: a node for each pair of brackets took some seven times the text.
TEST(JsonFree, NestedListsTakeLessThanTheirText) {
    // The 200000 empty lists make a text of 600001 bytes, so the limit leaves about 6 bytes for
    // each. In the second text an object takes 226 bytes with its comma, which leaves some 450
    // bytes for a hundred nested lists. One separate node per list would go over either limit.
    std::string empties = "[";
    for (int i = 0; i < 200000; ++i) empties += i ? ",[]" : "[]";
    empties += "]";
    const std::string value = std::string(100, '[') + "0" + std::string(100, ']');
    std::string deep = "[";
    for (int i = 0; i < 3000; ++i) deep += (i ? ",{\"meaning\":\"m\",\"value\":" : "{\"meaning\":\"m\",\"value\":") + value + "}";
    deep += "]";
    for (const std::string* text : {&empties, &deep}) {
        FreeDocument doc = read(*text);
        EXPECT_LT(doc.memory_bytes(), 2 * text->size()) << text->substr(0, 40);
    }
}

// With a budget, the document and the reader's stacks are charged as they grow; once they do
// not fit, the read stops there, whole or in parts.
TEST(JsonFree, AReadStopsOnceItsBudgetIsSpent) {
    std::string zeros = "[";
    for (int i = 0; i < 100000; ++i) zeros += i ? ",0" : "0";
    zeros += "]";  // 200 kB, some 2 MB of nodes
    struct Case {
        std::uint64_t budget;
        bool reads;
    } cases[] = {{std::uint64_t{1} << 20, false}, {std::uint64_t{8} << 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        // The two reads get a budget each, because the charges of the first would otherwise count
        // against the second and could make it fail for the wrong reason.
        MemoryBudget whole(c.budget), in_parts(c.budget);
        auto doc = parse_free(zeros, &whole);
        // The source is spelled out here because the helper that reads in parts takes no budget.
        // Its offset lives inside the callback and moves on with each call, and the callback
        // returns 0 once the text is used up.
        auto streamed = parse_free(
            [&, at = std::size_t{0}](char* into, std::size_t capacity) mutable {
                const std::size_t n = std::min({std::size_t{4096}, capacity, zeros.size() - at});
                std::memcpy(into, zeros.data() + at, n);
                at += n;
                return n;
            },
            zeros.size(), &in_parts);
        EXPECT_EQ(doc.ok(), c.reads);
        EXPECT_EQ(streamed.ok(), c.reads);
        // The budget itself must record that it ran out, and must not do so after a read that
        // fitted. Only the message of the error is compared, so the place where a read stops is
        // left open.
        EXPECT_EQ(whole.spent(), !c.reads);
        EXPECT_EQ(in_parts.spent(), !c.reads);
        if (!c.reads) {
            EXPECT_EQ(doc.error().message, kBudgetSpent);
            EXPECT_EQ(streamed.error().message, kBudgetSpent);
        } else {
            EXPECT_EQ(doc->write_compact(), zeros);
        }
    }
}

// Asks only for a non-zero memory figure, then reads the last of a thousand objects to show that
// the document behind that figure is complete.
TEST(JsonFree, ReportsItsMemory) {
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) text += ",";
        text += R"({"meaning":"Object/Parameter )" + std::to_string(i) + R"(","type":"Length","value":0.5})";
    }
    text += "]";
    auto doc = read(text);
    EXPECT_GT(doc.memory_bytes(), 0u);
    EXPECT_EQ(doc.root().size(), 1000u);
    EXPECT_EQ(doc.root().element(999).find("meaning")->as_string(), "Object/Parameter 999");
}

}  // namespace
}  // namespace delva::json
