#include "models/json_free.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "models/free_in_parts.hpp"

namespace delva::json {
namespace {

FreeDocument read(std::string_view text) {
    auto r = parse_free(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
    return r.ok() ? std::move(r).value() : FreeDocument();
}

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

TEST(JsonFree, ConvertsToTheValueModel) {
    auto ok = read(R"({"b":[1,2.5,"x",18446744073709551615,123456789012345678901234567890],"a":null})");
    Value v = ok.root().to_value();
    EXPECT_EQ(write_compact(v), R"({"a":null,"b":[1,2.5,"x",18446744073709551615,123456789012345678901234567890]})");
}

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
    for (const std::string& text : texts) {
        auto whole = parse_free(text);
        for (std::size_t part : {std::size_t{7}, std::size_t{1} << 16, std::size_t{1} << 22}) {
            SCOPED_TRACE(text.substr(text.size() - 12) + " in parts of " + std::to_string(part));
            auto streamed = test::parse_free_in_parts(text, part);
            ASSERT_EQ(streamed.ok(), whole.ok());
            if (whole.ok()) {
                EXPECT_TRUE(streamed->write_compact() == whole->write_compact());
            } else {
                EXPECT_EQ(streamed.error().to_string(), whole.error().to_string());
            }
        }
    }
}

TEST(JsonFree, SetMemberReplacesOrAddsInKeyOrder) {
    auto doc = read(R"([{"meaning":"a","value":1},{"meaning":"b","type":"T"},{"meaning":"c","zeta":0}])");
    FreeNode first = doc.root().element(0);
    FreeNode second = doc.root().element(1);
    FreeNode third = doc.root().element(2);
    doc.set_member(first, "value", Value::string("changed"));
    doc.set_member(second, "value", Value::floating(2.5));
    doc.set_member(third, "value", Value::array({Value::integer(1), Value::object({{"y", Value(), {}}, {"x", Value::boolean(true), {}}})}));
    EXPECT_EQ(doc.write_compact(),
              R"([{"meaning":"a","value":"changed"},{"meaning":"b","type":"T","value":2.5},{"meaning":"c","value":[1,{"x":true,"y":null}],"zeta":0}])");
    EXPECT_EQ(second.find("value")->as_float(), 2.5);
    doc.set_member(second, "a", Value::integer(0));
    EXPECT_EQ(second.key_at(0), "a");
    EXPECT_EQ(second.size(), 4u);
}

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
