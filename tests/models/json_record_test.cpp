/*
 * Tests the mapping between C++ records and JSON, driven by tables that name each member and say
 * what happens when it is missing. Small records defined here each exercise some of the rules, and
 * their table specializations come before the tests because reading and writing look them up by
 * type. Reads run both from text, where errors carry a line and column, and from a parsed value,
 * where they do not. Later tests drive the writer directly in its compact and indented layouts and
 * check a few list helpers.
 */
#include "models/json_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Small records of the shapes the program uses; the real ones live with their models.
struct Triple {
    std::string id;
    std::string from;
    std::string to;
    bool operator==(const Triple&) const = default;
};

struct TripleList {
    std::vector<Triple> items;
    bool operator==(const TripleList&) const = default;
};

enum class Source { Favorite, Manual };

// Passed to the member table as functions, which supply the value when the member is missing. The
// results differ from what the struct itself starts with (an empty id, Favorite), so a test can
// tell which of the two defaults was used.
std::string fixed_id() { return "generated"; }
Source default_source() { return Source::Manual; }

// Brings the presence rules together in one record: a required member, members with plain or
// computed defaults, and optional ones that are written as null or left out. The member table
// further down decides which is which.
struct Entry {
    std::string id;
    std::string meaning;
    std::uint32_t count = 0;
    std::optional<std::string> note;
    std::optional<double> factor;
    bool flag = false;
    Source source = Source::Favorite;
    std::string raw;
    bool operator==(const Entry&) const = default;
};

// Each member is defaulted in the table, so a text with a single member is enough to test one
// type's limits without errors about the others.
struct Numbers {
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    bool operator==(const Numbers&) const = default;
};

// Covers containers inside a record. The map keeps its keys sorted, so its members are written in
// key order and not in the order of insertion.
struct Holder {
    std::map<std::string, std::string> texts;
    std::vector<std::vector<std::uint32_t>> grid;
    std::optional<Triple> inner;
    std::vector<Source> sources;
    bool operator==(const Holder&) const = default;
};

struct Single {
    double value = 0;
    bool operator==(const Single&) const = default;
};

// A custom type with its own codec: a point written as "x,y".
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Shape {
    Point at;
    std::vector<Point> path;
    bool operator==(const Shape&) const = default;
};

}  // namespace

// The second member is written as `de` but also read under its alias `from`; errors name it `de`
// whichever was used. The order of this table is the order of writing and also the order of
// elements in the array form, so moving an entry changes both.
template <>
struct delva::json::RecordInfo<Triple> {
    static constexpr std::string_view name = "Triple";
    static constexpr auto members = std::make_tuple(field("id", &Triple::id),
                                                    field("de", &Triple::from).alias("from"),
                                                    field("para", &Triple::to));
};

template <>
struct delva::json::RecordInfo<TripleList> {
    static constexpr std::string_view name = "TripleList";
    static constexpr auto members = std::make_tuple(field("items", &TripleList::items));
};

// The strings are the names used in JSON, and an unknown name gets an error that lists them in
// this order. An enumerator without an entry here would have no name to be written with.
template <>
struct delva::json::EnumInfo<Source> {
    static constexpr std::string_view name = "Source";
    static constexpr auto variants = std::array{std::pair{Source::Favorite, std::string_view("favorite")},
                                                std::pair{Source::Manual, std::string_view("manual")}};
};

// Only `meaning` has to be present in the object form. An empty `note` is written as null, an
// empty `factor` is left out, and so is an empty `raw`. `source` falls back to Manual through its
// function, although the struct starts at Favorite.
template <>
struct delva::json::RecordInfo<Entry> {
    static constexpr std::string_view name = "Entry";
    static constexpr auto members = std::make_tuple(
        defaulted("id", &Entry::id, &fixed_id), field("meaning", &Entry::meaning),
        defaulted("count", &Entry::count), optional("note", &Entry::note),
        optional_omitted("factor", &Entry::factor), defaulted("flag", &Entry::flag),
        defaulted("source", &Entry::source, &default_source), omit_empty("raw", &Entry::raw));
};

template <>
struct delva::json::RecordInfo<Numbers> {
    static constexpr std::string_view name = "Numbers";
    static constexpr auto members =
        std::make_tuple(defaulted("u8", &Numbers::u8), defaulted("u32", &Numbers::u32),
                        defaulted("u64", &Numbers::u64), defaulted("i64", &Numbers::i64),
                        defaulted("f64", &Numbers::f64));
};

template <>
struct delva::json::RecordInfo<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr auto members =
        std::make_tuple(defaulted("texts", &Holder::texts), defaulted("grid", &Holder::grid),
                        optional("inner", &Holder::inner), defaulted("sources", &Holder::sources));
};

template <>
struct delva::json::RecordInfo<Single> {
    static constexpr std::string_view name = "Single";
    static constexpr auto members = std::make_tuple(field("value", &Single::value));
};

// A type with its own codec bypasses the member tables: the point is one JSON string, such as
// "3,4" for x = 3 and y = 4. It works as a plain member and as a list element alike.
template <>
struct delva::json::Codec<Point> {
    // The type check has to come first, since the text is taken from the value right after it. The
    // error for a missing comma carries no position; a read from text adds the place of the value.
    static delva::Result<Point, Error> read(const Value& v) {
        if (!v.is_string()) return delva::fail(invalid_type(v, expecting()));
        const auto& s = v.as_string();
        const auto comma = s.find(',');
        if (comma == std::string::npos) return delva::fail(Error{"invalid point", {}});
        return Point{std::stoi(s.substr(0, comma)), std::stoi(s.substr(comma + 1))};
    }
    static void write(Writer& w, const Point& p) { w.string(std::to_string(p.x) + "," + std::to_string(p.y)); }
    static std::string expecting() { return "a point"; }
};

template <>
struct delva::json::RecordInfo<Shape> {
    static constexpr std::string_view name = "Shape";
    static constexpr auto members = std::make_tuple(field("at", &Shape::at), defaulted("path", &Shape::path));
};

namespace delva::json {
namespace {

// Gives the error with its position, or the marker `<read>` when the text was accepted. A test
// that expects an error then fails with a readable difference instead of asking a successful
// result for its error.
template <class T>
std::string text_error(std::string_view text) {
    auto r = from_text<T>(text);
    if (r.ok()) return "<read>";
    return r.error().to_string();
}

// Parses first and converts the value in a second step, so its record errors carry no position.
// Texts that are not JSON get a marker of their own, which keeps syntax errors apart from record
// errors in the tables below.
template <class T>
std::string value_error(std::string_view text) {
    auto v = parse(text);
    if (!v.ok()) return "<not json: " + v.error().to_string() + ">";
    auto r = from_value<T>(*v);
    if (r.ok()) return "<read>";
    return r.error().to_string();
}

// All five texts must give the same record. The unknown `comment` holds nested containers that
// have to be skipped to their matching end, and one text uses the alias in place of `de`.
TEST(JsonRecord, ReadsObjectFormInAnyOrderAndSkipsUnknownMembers) {
    const Triple expected{"1", "a", "b"};
    for (const char* text : {R"({"id":"1","de":"a","para":"b"})", R"({"para":"b","id":"1","de":"a"})",
                             R"({"id":"1","comment":{"x":[1,2,{"y":null}]},"de":"a","para":"b"})",
                             R"({"id":"1","from":"a","para":"b"})", " {\"id\":\"1\",\"de\":\"a\",\"para\":\"b\"} \n\t"}) {
        auto r = from_text<Triple>(text);
        ASSERT_TRUE(r.ok()) << text << ": " << r.error().to_string();
        EXPECT_EQ(*r, expected) << text;
    }
}

TEST(JsonRecord, ReadsArrayForm) {
    auto r = from_text<Triple>(R"(["1","a","b"])");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (Triple{"1", "a", "b"}));
    // JSON white space may follow a whole-text record.
    auto spaced = from_text<Triple>(" [\"1\",\"a\",\"b\"] \n\t\r\n");
    ASSERT_TRUE(spaced.ok()) << spaced.error().to_string();
    EXPECT_EQ(*spaced, *r);
    // Defaulted members may be missing at the end of the array form; optional ones must
    // stand (null for none), also those that are left out when writing.
    EXPECT_EQ(value_error<Entry>(R"(["x","m",3,null])"), "invalid length 4, expected struct Entry with 8 elements");
    // Five elements are the shortest array accepted here: `factor` must stand as null although
    // writing leaves it out, while `flag`, `source` and `raw` take their defaults. `source`
    // therefore comes out as Manual.
    auto e = from_text<Entry>(R"(["x","m",3,null,null])");
    ASSERT_TRUE(e.ok()) << e.error().to_string();
    EXPECT_EQ(e->id, "x");
    EXPECT_EQ(e->count, 3u);
    EXPECT_EQ(e->source, Source::Manual);
    EXPECT_FALSE(e->note.has_value());
}

// Holds both forms of each error side by side, because they are not always the same text with a
// position added. Four elements for a three-member record make the text reader stop at the extra
// one, in column 14, while the value reader knows the whole length and reports 4.
TEST(JsonRecord, ReadFailuresNameTheFault) {
    struct Case {
        std::string text;
        std::string from_text;   // with position
        std::string from_value;  // without
    };
    // Positions follow the kind of fault: a missing member points at the start of its object, a
    // duplicate at the repeated key, a wrong type at the value. In the second row the repeated
    // `id` opens at column 31. A member given once by name and once by alias counts as a
    // duplicate.
    const Case cases[] = {
        {R"({"id":"1","de":"a"})", "missing field `para` at line 1 column 1", "missing field `para`"},
        {R"({"id":"1","de":"a","para":"b","id":"1"})", "duplicate field `id` at line 1 column 31",
         "duplicate field `id`"},
        {R"({"id":"1","de":"a","from":"a","para":"b"})", "duplicate field `de` at line 1 column 20",
         "duplicate field `de`"},
        {R"(["1","a"])", "invalid length 2, expected struct Triple with 3 elements at line 1 column 1",
         "invalid length 2, expected struct Triple with 3 elements"},
        {R"(["1","a","b","c"])", "trailing characters at line 1 column 14",
         "invalid length 4, expected fewer elements in array"},
        {R"("abc")", "invalid type: string \"abc\", expected struct Triple at line 1 column 1",
         "invalid type: string \"abc\", expected struct Triple"},
        {R"({"id":1,"de":"a","para":"b"})", "invalid type: integer `1`, expected a string at line 1 column 7",
         "invalid type: integer `1`, expected a string"},
        {"null", "invalid type: null, expected struct Triple at line 1 column 1",
         "invalid type: null, expected struct Triple"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5", "<not json: EOF while parsing a list at line 1 column 5>"},
        {"{\"id\":\"1\",\"de\":\"a\",\"para\":\"b\"} {}", "trailing characters at line 1 column 32",
         "<not json: trailing characters at line 1 column 32>"},
        {"\xEF\xBB\xBF{\"id\":\"1\",\"de\":\"a\",\"para\":\"b\"}", "expected value at line 1 column 1",
         "<not json: expected value at line 1 column 1>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<Triple>(c.text), c.from_text) << c.text;
        EXPECT_EQ(value_error<Triple>(c.text), c.from_value) << c.text;
    }
    // The message uses the singular for a record with one member, unlike the plural in the table
    // above.
    EXPECT_EQ(value_error<Single>(R"([])"), "invalid length 0, expected struct Single with 1 element");
    EXPECT_EQ(value_error<TripleList>(R"({"items":{}})"), "invalid type: map, expected a sequence");
    EXPECT_EQ(value_error<TripleList>(R"({"items":[["1","a"]]})"),
              "invalid length 2, expected struct Triple with 3 elements");
    EXPECT_EQ(text_error<TripleList>("{\"items\": [\n  [\"1\", 2, \"b\"]]}"),
              "invalid type: integer `2`, expected a string at line 2 column 9");
}

// Separates two kinds of refusal. An integer outside the target's range is an invalid value, while
// a number of another kind is an invalid type, so 1.0 is refused for u32 even though it is whole.
// 18446744073709551616 no longer fits an unsigned 64-bit integer, has become a float by then, and
// is reported as one.
TEST(JsonRecord, TypeFailuresDescribeWhatWasFound) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
        {R"({"u8":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u32":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"u32":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"u32":"5"})", "invalid type: string \"5\", expected u32"},
        {R"({"u32":true})", "invalid type: boolean `true`, expected u32"},
        {R"({"u64":-5})", "invalid value: integer `-5`, expected u64"},
        {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"f64":"1"})", "invalid type: string \"1\", expected f64"},
        {R"({"f64":null})", "invalid type: null, expected f64"},
        {R"({"f64":[]})", "invalid type: sequence, expected f64"},
        {R"({"f64":{}})", "invalid type: map, expected f64"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_error<Numbers>(c.text), c.error) << c.text;

    // The counterpart to the refusals: the upper limit of each unsigned type and the lowest i64
    // are accepted. The f64 member takes the number that u64 had to refuse.
    auto max = from_text<Numbers>(
        R"({"u8":255,"u32":4294967295,"u64":18446744073709551615,"i64":-9223372036854775808,"f64":18446744073709551616})");
    ASSERT_TRUE(max.ok()) << max.error().to_string();
    EXPECT_EQ(max->u8, 255);
    EXPECT_EQ(max->u32, 4294967295u);
    EXPECT_EQ(max->u64, 18446744073709551615ull);
    EXPECT_EQ(max->i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(max->f64, 18446744073709551616.0);
    // Integers are accepted for a floating member; the reverse, shown above, is not.
    EXPECT_EQ(from_text<Numbers>(R"({"f64":3})")->f64, 3.0);
}

// Starts from the smallest valid object, so each member but `meaning` shows its rule for absence.
// Writing that record back gives more members than were read, since defaults are written out while
// `factor` and `raw` stay away.
TEST(JsonRecord, PresenceRules) {
    auto e = from_text<Entry>(R"({"meaning":"m"})");
    ASSERT_TRUE(e.ok()) << e.error().to_string();
    EXPECT_EQ(*e, (Entry{"generated", "m", 0, std::nullopt, std::nullopt, false, Source::Manual, ""}));
    EXPECT_EQ(to_compact(*e), R"({"id":"generated","meaning":"m","count":0,"note":null,"flag":false,"source":"manual"})");

    // With every member set, nothing is left out, so this text shows the complete member order of
    // the record.
    Entry full{"i", "m", 7, std::string("n"), 0.5, true, Source::Favorite, "<x/>"};
    EXPECT_EQ(to_compact(full),
              R"({"id":"i","meaning":"m","count":7,"note":"n","factor":0.5,"flag":true,"source":"favorite","raw":"<x/>"})");
    auto back = from_text<Entry>(to_pretty(full));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, full);

    // An explicit null means the same as a missing member for both kinds of optional. A value of
    // the wrong type is still an error and is not treated as none.
    auto nulls = from_text<Entry>(R"({"meaning":"m","note":null,"factor":null})");
    ASSERT_TRUE(nulls.ok());
    EXPECT_FALSE(nulls->note.has_value());
    EXPECT_FALSE(nulls->factor.has_value());
    EXPECT_EQ(value_error<Entry>(R"({"meaning":"m","note":5})"), "invalid type: integer `5`, expected a string");
    // A plain optional stands in the array form: it may not end the array early.
    EXPECT_EQ(value_error<Entry>(R"(["x","m",3])"), "invalid length 3, expected struct Entry with 8 elements");
}

// A plain variant may also be written as an object with the variant as key and null as payload.
// Any other payload makes the whole object a type error, as the one with 1 shows.
TEST(JsonRecord, PlainEnums) {
    EXPECT_EQ(*from_text<Source>(R"("favorite")"), Source::Favorite);
    EXPECT_EQ(*from_text<Source>(R"({"manual":null})"), Source::Manual);
    EXPECT_EQ(value_error<Source>(R"("other")"), "unknown variant `other`, expected `favorite` or `manual`");
    EXPECT_EQ(value_error<Source>(R"({"manual":1})"), "invalid type: map, expected enum Source");
    EXPECT_EQ(value_error<Source>("3"), "invalid type: integer `3`, expected enum Source");
    EXPECT_EQ(to_compact(Source::Manual), R"("manual")");
    // The list of expected names is worded differently for one, two and more names. The two-name
    // wording is covered by the enum above, so only the other two are called directly.
    const std::string_view one[] = {"a"};
    const std::string_view three[] = {"a", "b", "c"};
    EXPECT_EQ(unknown_variant("x", one, 1).message, "unknown variant `x`, expected `a`");
    EXPECT_EQ(unknown_variant("x", three, 3).message, "unknown variant `x`, expected one of `a`, `b`, `c`");
}

// Splits a value into the variant's name and its payload, with a null payload for the bare string
// form. The caller passes the description used in errors. An object with two members is refused
// because it would not say which key is the variant.
TEST(JsonRecord, VariantFormsForEnumsWithPayloads) {
    auto bare = read_variant(*parse(R"("Layers")"), "enum Kind");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->name, "Layers");
    EXPECT_EQ(bare->payload, nullptr);
    auto v = parse(R"({"Other":"Zone"})");
    auto carried = read_variant(*v, "enum Kind");
    ASSERT_TRUE(carried.ok());
    EXPECT_EQ(carried->name, "Other");
    EXPECT_EQ(carried->payload->as_string(), "Zone");
    EXPECT_EQ(read_variant(*parse(R"({"a":1,"b":2})"), "enum Kind").error().message,
              "invalid type: map, expected enum Kind");
    EXPECT_EQ(read_variant(*parse("7"), "enum Kind").error().message, "invalid type: integer `7`, expected enum Kind");
}

// The map is filled with b before a and is written a before b. In the indented layout each element
// gets a line of its own, but an empty list stays `[]` even inside another list.
TEST(JsonRecord, NestedContainers) {
    Holder h{{{"b", "2"}, {"a", "1"}}, {{1, 2}, {}}, Triple{"1", "a", "b"}, {Source::Manual}};
    EXPECT_EQ(to_compact(h),
              R"({"texts":{"a":"1","b":"2"},"grid":[[1,2],[]],"inner":{"id":"1","de":"a","para":"b"},"sources":["manual"]})");
    EXPECT_EQ(to_pretty(h),
              "{\n"
              "  \"texts\": {\n"
              "    \"a\": \"1\",\n"
              "    \"b\": \"2\"\n"
              "  },\n"
              "  \"grid\": [\n"
              "    [\n"
              "      1,\n"
              "      2\n"
              "    ],\n"
              "    []\n"
              "  ],\n"
              "  \"inner\": {\n"
              "    \"id\": \"1\",\n"
              "    \"de\": \"a\",\n"
              "    \"para\": \"b\"\n"
              "  },\n"
              "  \"sources\": [\n"
              "    \"manual\"\n"
              "  ]\n"
              "}");
    for (const std::string& text : {to_compact(h), to_pretty(h)}) {
        auto back = from_text<Holder>(text);
        ASSERT_TRUE(back.ok()) << back.error().to_string();
        EXPECT_EQ(*back, h);
    }
    EXPECT_EQ(value_error<Holder>(R"({"texts":{"a":1}})"), "invalid type: integer `1`, expected a string");
    EXPECT_EQ(value_error<Holder>(R"({"texts":[]})"), "invalid type: sequence, expected a map");
    // A repeated key in a map is no error and the last value wins, whereas a repeated member of a
    // record is refused. Data with free keys thus follows a different rule from data with fixed
    // ones.
    EXPECT_EQ(from_text<Holder>(R"({"texts":{"a":"1","a":"2"}})")->texts.at("a"), "2");
}

TEST(JsonRecord, ReadingAWholeTextTakesItsTextsOverAndReadsTheSame) {
    // A read from a text moves the texts out of its own parsed tree; what it gives must be
    // what a read of the same value gives, and a failure after some texts were taken must
    // still name the fault at its place.
    const std::string text =
        R"({"items":[["1","a","b"],{"para":"z","id":"2","de":"y"},["3","","long text \u00e9 \n"]]})";
    auto from_text_read = from_text<TripleList>(text);
    ASSERT_TRUE(from_text_read.ok()) << from_text_read.error().to_string();
    auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok());
    // This copy is the reference for the later check that reading from a value changes nothing.
    // Moving texts is allowed only when the reader owns the tree, as it does for a read from text.
    const Value before = *parsed;
    auto from_value_read = from_value<TripleList>(*parsed);
    ASSERT_TRUE(from_value_read.ok());
    EXPECT_EQ(*from_text_read, *from_value_read);
    EXPECT_EQ(*parsed, before);  // a read of a value leaves it as it was
    EXPECT_EQ(from_text_read->items[2].to, "long text é \n");

    // The first triple has been read completely when the 3 at column 34 fails, and the texts
    // already moved out must not disturb the search for that position. The repeated `items` below
    // checks the same after a whole list was taken.
    EXPECT_EQ(text_error<TripleList>(R"({"items":[["1","a","b"],["2","c",3]]})"),
              "invalid type: integer `3`, expected a string at line 1 column 34");
    EXPECT_EQ(text_error<TripleList>(R"({"items":[["1","a","b"]],"items":[]})"),
              "duplicate field `items` at line 1 column 26");
    EXPECT_EQ(text_error<Triple>(R"({"id":"1","de":"a","de":"a","para":"b"})"),
              "duplicate field `de` at line 1 column 20");
}

// Without the special form for empty lists, the indented layout would put a line break between the
// brackets. The check covers a list that stands alone as well as one inside a record.
TEST(JsonRecord, EmptyListsWriteTheSameInBothLayouts) {
    EXPECT_EQ(to_compact(std::vector<Triple>{}), "[]");
    EXPECT_EQ(to_pretty(std::vector<Triple>{}), "[]");
    EXPECT_EQ(to_pretty(TripleList{}), "{\n  \"items\": []\n}");
    EXPECT_EQ(to_compact(TripleList{}), R"({"items":[]})");
}

// JSON has no notation for NaN or infinity, so both are written as null. A required f64 does not
// accept null, which means such a record can be written but not read again; the error points at
// the null in column 10.
TEST(JsonRecord, NotANumberIsWrittenAsNullAndNotReadBack) {
    const Single nan{std::nan("")};
    EXPECT_EQ(to_compact(nan), R"({"value":null})");
    EXPECT_EQ(to_pretty(Single{std::numeric_limits<double>::infinity()}), "{\n  \"value\": null\n}");
    EXPECT_EQ(text_error<Single>(to_compact(nan)), "invalid type: null, expected f64 at line 1 column 10");
}

// Line breaks, tabs, quotes and backslashes are escaped, while `é` is written as it is. Reading
// the indented form back must undo exactly these escapes.
TEST(JsonRecord, TextsRoundTripWithEscapes) {
    const Triple t{"line\nbreak", "quote\"d", "tab\t\\ é"};
    EXPECT_EQ(to_compact(t), R"({"id":"line\nbreak","de":"quote\"d","para":"tab\t\\ é"})");
    auto back = from_text<Triple>(to_pretty(t));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, t);
}

TEST(JsonRecord, CustomCodecs) {
    const Shape s{{1, 2}, {{3, 4}, {5, 6}}};
    EXPECT_EQ(to_compact(s), R"({"at":"1,2","path":["3,4","5,6"]})");
    auto back = from_text<Shape>(to_compact(s));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, s);
    // A codec's error gets the position of its value when read from a text.
    EXPECT_EQ(text_error<Shape>("{\"at\": \"12\"}"), "invalid point at line 1 column 8");
    EXPECT_EQ(value_error<Shape>("{\"at\": 5}"), "invalid type: integer `5`, expected a point");
}

// The same calls go to both writers, and only the flag given at construction decides the layout.
// The helpers with `_pretty` in their names still produce compact text on the compact writer, and
// those without it still produce indented text on the other.
TEST(JsonRecord, WriterLaysOutBothForms) {
    Writer compact(false);
    Writer pretty(true);
    for (Writer* w : {&compact, &pretty}) {
        w->begin_object();
        write_string_field_pretty(*w, "name", "x");
        write_u32_field_pretty(*w, "n", 4000000000u);
        write_u8_field_pretty(*w, "r", 255);
        write_bool_field_pretty(*w, "ok", true);
        write_optional_string_field_pretty(*w, "none", std::nullopt);
        write_optional_u32_field_pretty(*w, "some", 3u);
        w->key("list");
        w->begin_array();
        w->integer(-1);
        w->floating(2.0);
        // Ready-made JSON is not copied as it stands: in the indented output below, this text is
        // spread over several lines at the depth of the surrounding list. The empty object after
        // it stays on one line.
        w->raw_json(R"({"a":[1]})");
        w->begin_object();
        w->end_object();
        w->end_array();
        write_bool_field(*w, "b", false);
        write_optional_string_field(*w, "s", std::string("t"));
        end_object_pretty(*w);
    }
    EXPECT_EQ(compact.text(),
              R"({"name":"x","n":4000000000,"r":255,"ok":true,"none":null,"some":3,"list":[-1,2.0,{"a":[1]},{}],"b":false,"s":"t"})");
    EXPECT_EQ(pretty.text(),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"n\": 4000000000,\n"
              "  \"r\": 255,\n"
              "  \"ok\": true,\n"
              "  \"none\": null,\n"
              "  \"some\": 3,\n"
              "  \"list\": [\n"
              "    -1,\n"
              "    2.0,\n"
              "    {\n"
              "      \"a\": [\n"
              "        1\n"
              "      ]\n"
              "    },\n"
              "    {}\n"
              "  ],\n"
              "  \"b\": false,\n"
              "  \"s\": \"t\"\n"
              "}");
    // An object opened and closed with nothing between must give `{}` in the indented layout too,
    // so the line break can only be written once a first member arrives.
    Writer empty(true);
    empty.begin_object();
    empty.end_object();
    EXPECT_EQ(empty.take(), "{}");
}

// Numbers that were parsed keep their value and notation: the one above the unsigned 64-bit range
// keeps all its digits, 1e-7 stays in exponent form, and -0 keeps its sign as -0.0.
TEST(JsonRecord, WriterWritesParsedValuesInItsLayout) {
    auto v = parse(R"({"a":[18446744073709551616,-0,1e-7],"b":{}})");
    ASSERT_TRUE(v.ok());
    Writer w(true);
    w.value(*v);
    EXPECT_EQ(w.text(), "{\n  \"a\": [\n    18446744073709551616,\n    -0.0,\n    1e-7\n  ],\n  \"b\": {}\n}");
}

// The second argument is the number of leading texts to skip, so 1 leaves "b" and "c". Skipping as
// many as there are, or more, gives an empty result and not an error. The views point into the
// original strings, so they must not outlive the list or its modification.
TEST(JsonRecord, SharedListHelpers) {
    const std::vector<std::string> texts{"a", "b", "c"};
    auto after = collect_str_after(texts, 1);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], "b");
    EXPECT_EQ(after[0].data(), texts[1].data());  // borrowed, not copied
    EXPECT_TRUE(collect_str_after(texts, 3).empty());
    EXPECT_TRUE(collect_str_after(texts, 7).empty());
    EXPECT_EQ(collect_str_views(texts).size(), 3u);
    EXPECT_EQ(serialize_string_list_pretty(texts), "[\n  \"a\",\n  \"b\",\n  \"c\"\n]");
    EXPECT_EQ(serialize_string_list_pretty({}), "[]");
    // 4294967295 is the largest u32 and has to pass. A negative element fails the whole list with
    // the message a record member of that type would give.
    auto slots = deserialize_u32_list(*parse("[1, 2, 4294967295]"));
    ASSERT_TRUE(slots.ok());
    EXPECT_EQ(*slots, (std::vector<std::uint32_t>{1, 2, 4294967295u}));
    EXPECT_EQ(deserialize_u32_list(*parse("[1, -2]")).error().message, "invalid value: integer `-2`, expected u32");
    EXPECT_EQ(deserialize_u32_list(*parse("{}")).error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace delva::json
