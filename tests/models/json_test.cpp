/*
 * Checks the JSON reader, writer and text helpers against fixed expectations and a directory of
 * suite files. Most cases go through parse, which yields either a Value with source positions or
 * an Error. They then compare the value, the error text, or what the writers produce from it.
 * Round trips tie the two halves together: text is read, written and read again, and the values
 * must compare equal. The suite tests also run a second reader, parse_free, on the same bytes and
 * hold it to the same verdicts, both on a whole text and on one fed in parts.
 */
#include "models/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "models/free_in_parts.hpp"
#include "models/json_free.hpp"
#include "models/json_record.hpp"

namespace delva::json {
namespace {

using namespace std::string_literals;

// Turns a read into one comparable string. A text that parses gives a marker rather than an error,
// so a case that was expected to fail shows up as an ordinary string mismatch and error() is not
// called on a successful result.
std::string error_of(std::string_view text) {
    auto r = parse(text);
    if (r.ok()) return "<parsed>";
    return r.error().to_string();
}

TEST(JsonReader, ReadsEveryKindOfValue) {
    auto r = parse(R"( {"a": [1, -2, 3.5, true, false, null, "x"], "b": {}} )");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    // The references below point into the tree held by r, so r has to stay alive for the whole
    // test.
    const Value& v = *r;
    ASSERT_TRUE(v.is_object());
    ASSERT_EQ(v.as_object().size(), 2u);
    const Value& a = *v.find("a");
    ASSERT_EQ(a.as_array().size(), 7u);
    EXPECT_EQ(a.as_array()[0].as_int(), 1);
    EXPECT_EQ(a.as_array()[1].as_int(), -2);
    EXPECT_EQ(a.as_array()[2].as_float(), 3.5);
    EXPECT_TRUE(a.as_array()[3].as_bool());
    EXPECT_FALSE(a.as_array()[4].as_bool());
    EXPECT_TRUE(a.as_array()[5].is_null());
    EXPECT_EQ(a.as_array()[6].as_string(), "x");
    EXPECT_TRUE(v.find("b")->is_object());
    // A key that is absent gives a null pointer, not a null Value, so callers can tell {"c":null}
    // from an object without c. The finds above are dereferenced directly because those keys are
    // in the text.
    EXPECT_EQ(v.find("c"), nullptr);
}

TEST(JsonReader, KeepsMembersInSourceOrderWithRepeats) {
    auto r = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(r.ok());
    const auto& members = r->as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_EQ(r->find("b")->as_int(), 1);  // the first one
}

TEST(JsonReader, RecordsPositionsOfValuesAndKeys) {
    auto r = parse("{\n  \"é\": [10,\n   \"x\"]\n}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->position().line, 1u);
    EXPECT_EQ(r->position().column, 1u);
    const auto& m = r->as_object()[0];
    EXPECT_EQ(m.key_position.line, 2u);
    EXPECT_EQ(m.key_position.column, 3u);
    EXPECT_EQ(m.value.position().line, 2u);
    EXPECT_EQ(m.value.position().column, 8u);  // columns count characters: é is one
    EXPECT_EQ(m.value.as_array()[1].position().line, 3u);
    EXPECT_EQ(m.value.as_array()[1].position().column, 4u);
}

// An integer becomes Int if it fits int64, otherwise UInt if it fits uint64, otherwise Float. The
// cases sit on both sides of each limit: 9223372036854775807 is Int and one more is UInt, while
// 18446744073709551615 is UInt and one more is Float. A fraction or an exponent makes a Float even
// for a whole value such as 1e2. So does -0, because an integer cannot hold the sign.
TEST(JsonReader, ClassifiesNumbers) {
    struct Case {
        const char* text;
        Value::Type type;
        std::string_view source;  // kept for integers that do not fit int64
    };
    const Case cases[] = {
        {"0", Value::Type::Int, ""},
        {"-9223372036854775808", Value::Type::Int, ""},
        {"9223372036854775807", Value::Type::Int, ""},
        {"9223372036854775808", Value::Type::UInt, "9223372036854775808"},
        {"18446744073709551615", Value::Type::UInt, "18446744073709551615"},
        {"18446744073709551616", Value::Type::Float, "18446744073709551616"},
        {"-9223372036854775809", Value::Type::Float, "-9223372036854775809"},
        {"123456789012345678901234567890", Value::Type::Float, "123456789012345678901234567890"},
        {"1.0", Value::Type::Float, ""},
        {"1e2", Value::Type::Float, ""},
        {"-0", Value::Type::Float, ""},
        {"-0.0", Value::Type::Float, ""},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->type(), c.type) << c.text;
        EXPECT_EQ(r->number_source(), c.source) << c.text;
    }
    EXPECT_EQ(parse("18446744073709551615")->as_uint(), 18446744073709551615ull);
    EXPECT_EQ(parse("-9223372036854775808")->as_int(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(std::signbit(parse("-0")->as_float()));
    // Two to the 64th is a power of two, so a double holds it exactly and the comparison needs no
    // tolerance.
    EXPECT_EQ(parse("18446744073709551616")->as_float(), 18446744073709551616.0);
}

// Integers past int64 must be written from their kept digits. Formatted as a double,
// 18446744073709551616 would come out as 1.8446744073709552e19, and the thirty-digit number would
// lose most of its digits.
TEST(JsonReader, BigIntegersWriteBackUnchanged) {
    for (const char* text : {"18446744073709551615", "18446744073709551616", "-9223372036854775809",
                             "123456789012345678901234567890", "[9223372036854775808,1]"}) {
        auto r = parse(text);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(write_compact(*r), text);
    }
}

TEST(JsonReader, UnderflowReadsAsZeroAndOverflowIsRefused) {
    auto tiny = parse("1e-400");
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny->as_float(), 0.0);
    EXPECT_FALSE(std::signbit(tiny->as_float()));
    auto neg_tiny = parse("-1e-400");
    ASSERT_TRUE(neg_tiny.ok());
    EXPECT_TRUE(std::signbit(neg_tiny->as_float()));
    // This is 1e-401 spelled without an exponent, so underflow has to be recognised from the
    // digits as well as from an exponent.
    EXPECT_EQ(parse("0." + std::string(400, '0') + "1")->as_float(), 0.0);
    EXPECT_EQ(parse("5e-324")->as_float(), 5e-324);  // the smallest subnormal still reads
    EXPECT_EQ(error_of("1e400"), "number out of range at line 1 column 1");
    EXPECT_EQ(error_of("[-1e400]"), "number out of range at line 1 column 2");
    // The same holds at the other end: a plain integer of 401 digits is refused, although shorter
    // integers beyond uint64 are read as Float.
    EXPECT_EQ(error_of("1" + std::string(400, '0')), "number out of range at line 1 column 1");
    // The range is judged on the value, not on the written exponent: 0.1e310 is 1e309 and too
    // large, while 0.1e309 is 1e308 and fits.
    EXPECT_EQ(error_of("0.1e310"), "number out of range at line 1 column 1");
    EXPECT_TRUE(parse("0.1e309").ok());
    EXPECT_TRUE(parse("1.7976931348623157e308").ok());
    // The line above is the largest finite double. This one lies more than half a step beyond it,
    // so it would round to infinity and is refused.
    EXPECT_EQ(error_of("1.7976931348623159e308"), "number out of range at line 1 column 1");
}

TEST(JsonReader, DecodesEscapes) {
    auto r = parse(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000")");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r->as_string(), "a\"b\\c/d\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0"s);
}

TEST(JsonReader, SyntaxErrorsNameTheFaultAndItsPosition) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n\n  x", "trailing characters at line 3 column 3"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul!", "expected ident at line 1 column 4"},
        {"'a'", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // no byte-order mark skipped
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "invalid unicode code point at line 1 column 13"},
        {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},  // encoded surrogate
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},      // overlong
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"\"é\" x", "trailing characters at line 1 column 5"},
        {"\r\n[\r\n  1,\r\n  ]", "trailing comma at line 4 column 3"},
        {"[\v]", "expected value at line 1 column 2"},  // vertical tab is no JSON white space
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, AcceptsOnlyJsonWhiteSpace) {
    EXPECT_TRUE(parse(" \t\r\n[ \t\r\n1 \t\r\n] \t\r\n").ok());
    EXPECT_FALSE(parse("\f1").ok());
    // The no-break space is two bytes outside ASCII, so it counts as trailing characters after the
    // complete value 1.
    EXPECT_FALSE(parse("1\xC2\xA0").ok());  // no-break space
}

// Wraps the number 1 in depth containers of one kind. For example, nested(2, '{', '}') gives
// {"a":{"a":1}}, and a depth of 0 would give just 1.
std::string nested(int depth, char open, char close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open == '{' ? "{\"a\":" : std::string(1, open);
    s += "1";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(JsonReader, LimitsNestingTo127Levels) {
    EXPECT_TRUE(parse(nested(127, '[', ']')).ok());
    EXPECT_TRUE(parse(nested(127, '{', '}')).ok());
    // With only brackets in front, the column equals the depth: the 128th bracket is the one
    // refused.
    EXPECT_EQ(error_of(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
    // Each object level takes five characters, so the column is not the depth here. The first 24
    // characters are exactly the message without its position.
    EXPECT_EQ(error_of(nested(128, '{', '}')).substr(0, 24), "recursion limit exceeded");
    // The limit has to be reported on the way down, before the missing closing brackets are
    // noticed. A reader that recursed once per bracket without this check could run out of stack
    // on such a text.
    EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(parse_free(nested(127, '[', ']')).ok());
    EXPECT_FALSE(parse_free(nested(128, '[', ']')).ok());
}

// With a budget, the tree and the lists of records read from it are charged as they are made;
// once the budget is spent the read stops at the value it had reached.
TEST(JsonReader, AReadStopsAtTheValueWhereItsBudgetIsSpent) {
    std::string empties = "[\n";
    for (int i = 0; i < 50000; ++i) empties += i ? ",\"\"" : "\"\"";
    empties += "]";
    // A budget far larger than the text needs serves as a meter: nothing is refused, and charged()
    // tells what the reads cost.
    MemoryBudget unbounded(std::uint64_t{1} << 40);
    ASSERT_TRUE(parse(empties, &unbounded).ok());
    const std::uint64_t tree = unbounded.charged();
    ASSERT_TRUE(from_text<std::vector<std::string>>(empties, &unbounded).ok());
    // Charges add up across reads on one budget and are not given back when a result is destroyed.
    // By now the total holds the tree from parse, the tree that from_text built again, and the
    // records, so taking off two trees leaves the records.
    const std::uint64_t records = unbounded.charged() - 2 * tree;
    // The text is 150002 bytes, about three for each empty string, so this asks for roughly 90
    // bytes of tree per value.
    EXPECT_GT(tree, 30 * empties.size());  // what made such texts costly
    EXPECT_GE(records, 50000 * sizeof(std::string));
    struct Case {
        std::uint64_t budget;
        bool tree, records;
    } cases[] = {
        {tree / 2, false, false},                 // not even the tree
        {tree + records / 2, true, false},        // the tree, but not its records beside it
        {tree + records, true, true},
    };
    // Each read gets its own budget, since a shared one would already be charged for the first
    // tree. The last case allows exactly what was measured, so spending a budget to the last byte
    // must still succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        MemoryBudget for_tree(c.budget), for_records(c.budget);
        auto read = parse(empties, &for_tree);
        EXPECT_EQ(read.ok(), c.tree);
        auto list = from_text<std::vector<std::string>>(empties, &for_records);
        EXPECT_EQ(list.ok(), c.records);
        if (!read.ok()) {
            EXPECT_EQ(read.error().message, kBudgetSpent);
            EXPECT_EQ(read.error().position.line, 2u);  // where the values it could not take are
            EXPECT_TRUE(for_tree.spent());
        }
        if (!list.ok()) {
            EXPECT_EQ(list.error().message, kBudgetSpent);
        }
    }
}

TEST(JsonWriter, CompactAndIndentedLayouts) {
    auto r = parse(R"({"a":[1,{"b":null},[]],"c":{},"d":"x"})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(write_compact(*r), R"({"a":[1,{"b":null},[]],"c":{},"d":"x"})");
    // Empty containers stay on one line at any depth, and the text ends without a line break.
    EXPECT_EQ(write_pretty(*r),
              "{\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"b\": null\n"
              "    },\n"
              "    []\n"
              "  ],\n"
              "  \"c\": {},\n"
              "  \"d\": \"x\"\n"
              "}");
    EXPECT_EQ(write_pretty(Value::array()), "[]");
    EXPECT_EQ(write_pretty(Value::object()), "{}");
    EXPECT_EQ(write_pretty(Value::integer(3)), "3");
}

TEST(JsonWriter, FloatsByTheProgramRule) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {-1.25, "-1.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.0, "123456789.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {12345678901234567890.0, "1.2345678901234567e19"},
        {-1e300, "-1e300"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {0.0000099, "9.9e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_float(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
        EXPECT_EQ(write_compact(Value::floating(c.value)), c.text);
        // NaN and the infinities have no JSON number and are written as null, so they cannot be
        // read back as floats. For -0.0 this comparison would accept 0.0 as well, and it is the
        // text check above that guards the sign.
        if (std::isfinite(c.value)) {
            auto back = parse(out);
            ASSERT_TRUE(back.ok()) << out;
            EXPECT_EQ(back->as_float(), c.value) << out;
        }
    }
}

TEST(JsonWriter, EscapesOnlyWhatMustBe) {
    std::string out;
    const std::string text = "q\" s\\ /\b\f\n\r\t\x01\x1f\x7f é€😀\0"s;
    append_quoted(out, text);
    EXPECT_EQ(out, "\"q\\\" s\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é€😀\\u0000\"");
    auto back = parse(out);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->as_string(), text);
}

TEST(JsonWriter, WritesUnchangedWhatItRead) {
    const char* text = R"({"k":[1,-2,0.5,1e-7,"a\nb",true,null,{"z":1,"a":2}],"e":[],"o":{}})";
    auto r = parse(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(write_compact(*r), R"({"k":[1,-2,0.5,1e-7,"a\nb",true,null,{"z":1,"a":2}],"e":[],"o":{}})");
    auto again = parse(write_pretty(*r));
    ASSERT_TRUE(again.ok());
    // The indented text puts its values on other lines and columns than the compact one, so this
    // equality holds only because comparing Values leaves positions out.
    EXPECT_EQ(*again, *r);
}

TEST(JsonWriter, EscapesBeyondAsciiIntoTheSameValue) {
    // Each piece checked as it comes: within its bound and the three bytes more that end a
    // character the bound fell in, and, of a valid text, all ASCII, which a character split
    // between two pieces would not be (its bytes stay as they are in both).
    const auto joined = [](std::string_view text, std::size_t piece_bytes) {
        const bool valid = is_valid_utf8(text);
        std::string out, piece;
        std::size_t longest = 0;
        bool ascii = true;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t next = escape_non_ascii_piece(text, at, piece_bytes, piece);
            // The returned offset is where the next piece starts, so it must move forward on each
            // call. Without this check a call that stood still would loop forever.
            if (next <= at) {
                ADD_FAILURE() << "no progress at " << at;
                break;
            }
            longest = std::max(longest, next - at);
            ascii = ascii && std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            at = next;
            out += piece;
        }
        // The extreme case is a bound of 1 on a four-byte character: the piece has to take all
        // four bytes, which is 1 + 3.
        EXPECT_LE(longest, piece_bytes + 3);
        if (valid) EXPECT_TRUE(ascii);
        // The size worked out in advance must equal the bytes really produced, whatever the piece
        // size, so that it can be relied on before the pieces are made.
        EXPECT_EQ(escaped_non_ascii_size(text), out.size());
        return out;
    };
    // A string of `count` times `unit`, and its escaped form.
    const auto run_of = [](std::string_view unit, std::string_view escaped, std::size_t count) {
        // The brackets and quotes make each run a JSON list of one string, so valid runs can also
        // be parsed and compared by value below.
        std::pair<std::string, std::string> texts{"[\"", "[\""};
        for (std::size_t i = 0; i < count; ++i) {
            texts.first += unit;
            texts.second += escaped;
        }
        texts.first += "\"]";
        texts.second += "\"]";
        return texts;
    };
    struct Case {
        std::string text, escaped;
    };
    std::vector<Case> cases = {
        {R"(["plain"])", R"(["plain"])"},
        {R"({"é":"Escritório €"})", R"({"\u00e9":"Escrit\u00f3rio \u20ac"})"},
        {R"(["😀"])", R"(["\ud83d\ude00"])"},  // beyond the BMP: a surrogate pair
        {"[\"\xFF\xC3\"]", "[\"\xFF\xC3\"]"},   // bytes that begin no sequence stay as they are
        {"", ""},
    };
    // Long texts with no ASCII byte to cut before, in every length of sequence; and invalid
    // ones where stray continuation bytes, which stay as they are, follow one another.
    for (const auto& [unit, escaped, count] : {
             // These runs are between 100,000 and about 650,000 bytes long. The bound of 4096
             // therefore cuts them many times, while the largest bound, 1048576, takes each in one
             // piece.
             std::tuple{"é", R"(\u00e9)", 300'000},
             std::tuple{"€", R"(\u20ac)", 200'000},
             std::tuple{"😀", R"(\ud83d\ude00)", 150'000},
             std::tuple{"çπд€🚪", R"(\u00e7\u03c0\u0434\u20ac\ud83d\udeaa)", 50'000},
             std::tuple{"\x80", "\x80", 100'000},
             std::tuple{"€\xAC\xAC\xAC\xAC", "\\u20ac\xAC\xAC\xAC\xAC", 50'000},
         }) {
        auto [text, escaped_text] = run_of(unit, escaped, count);
        cases.push_back({std::move(text), std::move(escaped_text)});
    }
    for (const auto& c : cases) {
        const std::string shown = c.text.substr(0, 40);
        // A bound of one to three bytes falls inside every sequence longer than it, one of seven
        // inside most, and each longer one inside some.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 12,
                                  std::size_t{1} << 20}) {
            SCOPED_TRACE(shown + " in pieces of " + std::to_string(piece));
            // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of several
            // hundred thousand bytes. The trace above names the case by its first 40 bytes.
            EXPECT_TRUE(joined(c.text, piece) == c.escaped);
        }
        // Texts that are empty or not valid UTF-8 are no readable JSON, so for them only the bytes
        // are compared.
        if (!is_valid_utf8(c.text) || c.text.empty()) continue;
        auto before = parse(c.text);
        auto after = parse(c.escaped);
        ASSERT_TRUE(before.ok() && after.ok()) << shown;
        EXPECT_EQ(*after, *before);
    }
}

TEST(JsonValue, CopiesMovesAndCompares) {
    auto r = parse(R"({"a":[1,"x",{"b":18446744073709551616}]})");
    ASSERT_TRUE(r.ok());
    Value copy = *r;
    EXPECT_EQ(copy, *r);
    Value moved = std::move(copy);
    EXPECT_EQ(moved, *r);
    EXPECT_TRUE(copy.is_null());  // NOLINT: a moved-from value is null
    // Changing a string three levels down must leave r as it was, which shows that the copy took
    // the whole tree and shares no nodes with it.
    moved.as_object()[0].value.as_array()[1].as_string() = "y";
    EXPECT_FALSE(moved == *r);
    Value assigned;
    assigned = *r;
    // The number here lies beyond uint64, so this also shows that assignment carries its kept
    // digits along.
    EXPECT_EQ(write_compact(assigned), R"({"a":[1,"x",{"b":18446744073709551616}]})");
    EXPECT_EQ(Value::unsigned_integer(5).type(), Value::Type::Int);
    // This is 9223372036854775808, one more than int64 can hold. Smaller values such as the 5
    // above become Int, the type the reader would give them.
    EXPECT_EQ(Value::unsigned_integer(1ull << 63).type(), Value::Type::UInt);
    // Two NaN values compare equal as Values, unlike plain doubles, while the type takes part in
    // the comparison, so Int 1 and Float 1.0 differ.
    EXPECT_EQ(Value::floating(std::nan("")), Value::floating(std::nan("")));
    EXPECT_FALSE(Value::integer(1) == Value::floating(1.0));
}

// Each faulty stretch becomes U+FFFD, the bytes EF BF BD. A sequence cut short, such as F0 9F 98,
// gives one mark for all its bytes. C0 can begin no valid sequence and AF can only continue one,
// so that pair gives two marks.
TEST(JsonText, RepairsInvalidUtf8) {
    EXPECT_TRUE(is_valid_utf8("plain é € 😀"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_EQ(repair_utf8("ok é"), "ok é");
    // The literal is split because b is a hexadecimal digit: written together, \xFFb would be read
    // as one escape. The same holds for the split literals that follow.
    EXPECT_EQ(repair_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(repair_utf8("a\xE2\x82" "b"), "a\xEF\xBF\xBD" "b");  // one mark for a cut sequence
    EXPECT_EQ(repair_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(repair_utf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8(repair_utf8("\x80\x81\xFE mixed \xE0\x80")));
}

TEST(JsonText, StringValueHoldsTheTextItself) {
    // The argument is plain text and not JSON, so its quotes become part of the string and are
    // escaped only when it is written.
    Value v = json_string_value("Nada para desfazer \"já\"");
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(write_compact(v), "\"Nada para desfazer \\\"já\\\"\"");
}

TEST(JsonText, ErrorsShowThePositionOnlyWhenTheyHaveOne) {
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ((Error{"missing field `id`", {}}).to_string(), "missing field `id`");
    EXPECT_EQ((Error{"missing field `id`", {2, 5}}).to_string(), "missing field `id` at line 2 column 5");
}

// ---- the public JSON test suite ------------------------------------------------------------

struct SuiteCase {
    std::string name;
    // The raw content of the file, which need not be valid UTF-8. That is why failure messages
    // show the name instead.
    std::string bytes;
};

// Loads the files whose names start with the given letter and an underscore: y for texts that must
// be accepted, n for those that must be refused, i for those left to the implementation. The order
// of a directory listing is unspecified, so no test may depend on it.
std::vector<SuiteCase> suite_cases(char prefix) {
    std::vector<SuiteCase> out;
    const std::filesystem::path dir = std::filesystem::path(DELVA_TEST_DATA_DIR) / "json-suite";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 2 || name[0] != prefix || name[1] != '_') continue;
        // Binary mode keeps line endings and control bytes as stored. A translated line ending
        // would change the text under test and the positions in its errors.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        out.push_back({name, ss.str()});
    }
    return out;
}

TEST(JsonSuite, AcceptsEveryValidCase) {
    const auto cases = suite_cases('y');
    // Without a minimum count, a directory that held few or no matching files would let the loop
    // pass without checking anything.
    ASSERT_GT(cases.size(), 90u);
    for (const auto& c : cases) {
        auto v = parse(c.bytes);
        EXPECT_TRUE(v.ok()) << c.name << ": " << (v.ok() ? "" : v.error().to_string());
        auto f = parse_free(c.bytes);
        EXPECT_TRUE(f.ok()) << c.name << ": " << (f.ok() ? "" : f.error().to_string());
        if (v.ok()) {
            // What was read writes out to a text that reads back to the same value.
            auto again = parse(write_compact(*v));
            ASSERT_TRUE(again.ok()) << c.name;
            EXPECT_EQ(*again, *v) << c.name;
        }
    }
}

TEST(JsonSuite, RefusesEveryInvalidCase) {
    const auto cases = suite_cases('n');
    ASSERT_GT(cases.size(), 180u);
    for (const auto& c : cases) {
        auto v = parse(c.bytes);
        EXPECT_FALSE(v.ok()) << c.name;
        if (!v.ok()) {
            // Lines count from 1, so a line above 0 shows that the error carries a real position.
            EXPECT_GT(v.error().position.line, 0u) << c.name;
        }
        EXPECT_FALSE(parse_free(c.bytes).ok()) << c.name;
    }
}

using test::parse_free_in_parts;

TEST(JsonSuite, AStreamedReadGivesWhatAWholeReadGivesInPartsOfAnySize) {
    for (char prefix : {'y', 'n', 'i'}) {
        for (const auto& c : suite_cases(prefix)) {
            auto whole = parse_free(c.bytes);
            // Parts of one to three bytes cut through multi-byte characters, escapes, numbers and
            // words such as true, so the streamed reader has to carry its state across each cut.
            for (std::size_t part : {1, 2, 3, 5, 64}) {
                SCOPED_TRACE(c.name + " in parts of " + std::to_string(part));
                auto streamed = parse_free_in_parts(c.bytes, part);
                // This has to stop the test on a mismatch, because the branches below take a value
                // or an error from both results on the strength of whole.ok() alone.
                ASSERT_EQ(streamed.ok(), whole.ok());
                if (whole.ok()) {
                    EXPECT_EQ(streamed->write_compact(), whole->write_compact());
                } else {
                    // The error text includes line and column, so positions must be counted over
                    // the whole text and not from the start of a part.
                    EXPECT_EQ(streamed.error().to_string(), whole.error().to_string());
                }
            }
        }
    }
}

// These texts may be accepted or refused, so no verdict is expected. The readers only have to
// agree, and what parse accepted must be written out as text that parses again; the values
// themselves are not compared here.
TEST(JsonSuite, ImplementationDefinedCasesDoNotCrash) {
    const auto cases = suite_cases('i');
    ASSERT_GT(cases.size(), 20u);
    for (const auto& c : cases) {
        auto v = parse(c.bytes);
        auto f = parse_free(c.bytes);
        EXPECT_EQ(v.ok(), f.ok()) << c.name;  // both readers agree
        if (v.ok()) {
            auto again = parse(write_compact(*v));
            EXPECT_TRUE(again.ok()) << c.name;
        }
    }
}

}  // namespace
}  // namespace delva::json
