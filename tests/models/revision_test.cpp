/*
 * Holds the pen and attribute revision records, and the counts reported for them, to one JSON
 * form. Two builder functions supply filled samples for the round trips, and the exact bytes are
 * then compared on smaller records built in place. Reading is more lenient than writing: members
 * may be absent, unknown ones are ignored and arrays can stand for objects, while the written text
 * carries the full set of members. The failure cases mark where that leniency ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "models/revision.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_reads_back;
using test::expect_round_trips;
using test::read_error;

PenRevision sample_pen_revision() {
    PenRevision r;
    // Counts down from 255 to 1, so slots holds 255 different values in an order that sorting
    // would change. The loop can end because the unsigned p reaches 0, which fails the condition
    // before another decrement could wrap it around.
    for (std::uint32_t p = 255; p >= 1; --p) r.slots.push_back(p);
    r.edits.push_back(PenEdit{1, 7, 0.35, Color{255, 0, 128}, std::string("Fina")});
    // A width of -0.0 is a value that is present, unlike the absent width of the next edit. In the
    // same way the empty description below has to stay distinct from the absent one here.
    r.edits.push_back(PenEdit{1, 8, -0.0, std::nullopt, std::nullopt});
    r.edits.push_back(PenEdit{2, 255, std::nullopt, std::nullopt, std::string("")});
    return r;
}

AttributeRevision sample_attribute_revision() {
    AttributeRevision r;
    r.edits.push_back(AttributeEdit{AttributeKind::Layers, 4, 40, "Paredes"});
    r.edits.push_back(AttributeEdit{AttributeKind::other("Foo"), 1, 2, "x"});
    r.fields.push_back(FieldEdit{AttributeKind::Fills, 3, "Pattern#0/Line#2", "0.5"});
    // This entry carries a field and the next has none, so both a filled and an empty nested list
    // are covered, along with text beyond ASCII.
    r.created.push_back(CreatedAttribute{AttributeKind::Surfaces, "c-1", 5, 90, "Cópia", "{GUID}", {{"Color#0/Red#0", "1"}}});
    r.created.push_back(CreatedAttribute{AttributeKind::Composites, "c-2", 6, 91, "Sem campos", "{G2}", {}});
    return r;
}

TEST(PenRevision, RoundTripsThroughBothLayoutsAndForms) {
    expect_round_trips(sample_pen_revision());
    expect_round_trips(PenRevision{});
    for (const auto& edit : sample_pen_revision().edits) expect_round_trips(edit);
}

TEST(AttributeRevision, RoundTripsThroughBothLayoutsAndForms) {
    const auto r = sample_attribute_revision();
    expect_round_trips(r);
    expect_round_trips(AttributeRevision{});
    for (const auto& e : r.edits) expect_round_trips(e);
    for (const auto& f : r.fields) expect_round_trips(f);
    for (const auto& c : r.created) expect_round_trips(c);
    expect_round_trips(FieldValue{"k", "v"});
}

TEST(PenRevision, WrittenBytesAlwaysCarryEveryPenEditMember) {
    PenRevision r;
    // Absent optionals are written as null and not left out, so an edit has the same five keys
    // whatever it changes. The second edit shows that a whole width keeps its decimal point, as
    // 2.0.
    r.edits.push_back(PenEdit{1, 2, std::nullopt, std::nullopt, std::nullopt});
    r.edits.push_back(PenEdit{1, 3, 2.0, Color{1, 2, 3}, std::string("d")});
    EXPECT_EQ(json::to_compact(r),
              R"({"slots":[],"edits":[{"table":1,"pen":2,"width":null,"color":null,"description":null},)"
              R"({"table":1,"pen":3,"width":2.0,"color":{"r":1,"g":2,"b":3},"description":"d"}]})");
    EXPECT_EQ(json::to_pretty(PenRevision{{1, 2}, {PenEdit{1, 2, std::nullopt, std::nullopt, std::nullopt}}}),
              "{\n"
              "  \"slots\": [\n    1,\n    2\n  ],\n"
              "  \"edits\": [\n"
              "    {\n"
              "      \"table\": 1,\n"
              "      \"pen\": 2,\n"
              "      \"width\": null,\n"
              "      \"color\": null,\n"
              "      \"description\": null\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(AttributeRevision, WrittenBytes) {
    AttributeRevision r;
    r.created.push_back(CreatedAttribute{AttributeKind::other("Foo"), "c", 1, 2, "n", "g", {}});
    EXPECT_EQ(json::to_compact(r),
              R"({"edits":[],"fields":[],"created":[{"kind":{"Other":"Foo"},"id":"c","source":1,"index":2,"name":"n","guid":"g","fields":[]}]})");
    EXPECT_EQ(json::to_pretty(AttributeRevision{}), "{\n  \"edits\": [],\n  \"fields\": [],\n  \"created\": []\n}");
}

TEST(Revisions, EmptyObjectsAndArraysAreEmptyRevisions) {
    // Both lists are optional in both records, so an object without them, or an empty array, reads
    // as an empty revision. The unknown member "comment" does not count as an error.
    for (const char* text : {"{}", "[]", R"({"comment":"x"})"}) {
        expect_reads_back(text, PenRevision{});
        expect_reads_back(text, AttributeRevision{});
    }
    expect_reads_back(R"({"slots":[3],"extra":{"a":[1,2]},"edits":[]})", PenRevision{{3}, {}});
    expect_reads_back(R"([[3]])", PenRevision{{3}, {}});
    expect_reads_back(R"([[],[],[]])", AttributeRevision{});
}

TEST(PenEdit, OptionalMembersReadAsNoneWhenAbsentOrNull) {
    const PenEdit bare{4, 9, std::nullopt, std::nullopt, std::nullopt};
    // Just table and pen are required. In the array form the optional members can be dropped from
    // the end one by one, and an explicit null means the same as leaving them out, so two, three
    // or five elements all give the same edit.
    for (const char* text : {R"({"table":4,"pen":9})", R"({"table":4,"pen":9,"width":null,"color":null,"description":null})",
                             "[4,9]", "[4,9,null]", "[4,9,null,null,null]"}) {
        expect_reads_back(text, bare);
    }
    // Any JSON number is a width, an integer included.
    expect_reads_back(R"({"table":4,"pen":9,"width":1})", PenEdit{4, 9, 1.0, std::nullopt, std::nullopt});
    expect_reads_back("[4,9,0.25,[1,2,3]]", PenEdit{4, 9, 0.25, Color{1, 2, 3}, std::nullopt});
}

TEST(Revisions, ReadingFailures) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The message for "[1]" names the full five elements, although two would have been enough to
    // read.
    const Case pen_edits[] = {
        {R"({"table":1})", "missing field `pen`"},
        {"[1]", "invalid length 1, expected struct PenEdit with 5 elements"},
        {R"({"table":1,"pen":2,"pen":2})", "duplicate field `pen`"},
    };
    for (const auto& c : pen_edits) EXPECT_EQ(read_error<PenEdit>(c.text), c.message) << c.text;
    // The pen has to be a whole number that fits 32 unsigned bits: 4294967296 is one above the
    // largest, 4294967295, which is accepted as a table below. Quoted numbers are not converted,
    // and a sixth array element is refused.
    for (const char* bad : {R"({"table":1,"pen":-1})", R"({"table":1,"pen":4294967296})", R"({"table":1,"pen":2.5})",
                            R"({"table":1,"pen":"2"})", R"({"table":1,"pen":2,"width":"1"})", "[1,2,null,null,null,6]"}) {
        EXPECT_NE(read_error<PenEdit>(bad), "<read>") << bad;
    }
    EXPECT_EQ(json::from_text<PenEdit>(R"({"table":4294967295,"pen":1})")->table, 4294967295u);

    EXPECT_EQ(read_error<CreatedAttribute>(R"({"kind":"Fills","id":"c","source":1,"index":2,"name":"n"})"),
              "missing field `guid`");
    EXPECT_EQ(read_error<CreatedAttribute>(R"(["Fills","c",1,2,"n"])"),
              "invalid length 5, expected struct CreatedAttribute with 7 elements");
    // Six elements succeed where five failed, because guid is now there and the missing seventh
    // member, fields, reads as an empty list.
    expect_reads_back(R"(["Fills","c",1,2,"n","g"])", CreatedAttribute{AttributeKind::Fills, "c", 1, 2, "n", "g", {}});
    EXPECT_EQ(read_error<AttributeEdit>(R"(["Fills",1,2])"), "invalid length 3, expected struct AttributeEdit with 4 elements");
    EXPECT_EQ(read_error<FieldEdit>(R"(["Fills",1,"k"])"), "invalid length 3, expected struct FieldEdit with 4 elements");
    EXPECT_EQ(read_error<FieldValue>(R"(["k"])"), "invalid length 1, expected struct FieldValue with 2 elements");
    for (const char* bad : {R"({"kind":"Fills","original":-1,"key":"k","value":"v"})",
                            R"({"kind":"Fills","original":2.5,"key":"k","value":"v"})",
                            R"({"kind":"Fill","original":1,"key":"k","value":"v"})"}) {
        EXPECT_NE(read_error<FieldEdit>(bad), "<read>") << bad;
    }
    EXPECT_NE(read_error<PenRevision>(R"({"slots":[1,-2]})"), "<read>");
    EXPECT_NE(read_error<AttributeRevision>(R"({"edits":{}})").find("expected a sequence"), std::string::npos);
}

TEST(Revisions, ExtraMembersAreDroppedNotWrittenBack) {
    auto r = json::from_text<PenRevision>(R"({"slots":[],"edits":[],"note":"x"})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(json::to_compact(*r), R"({"slots":[],"edits":[]})");
}

TEST(PenEdit, NotANumberWidthIsWrittenAsNullAndReadsBackAsNone) {
    // JSON has no way to write NaN, so this width becomes null and comes back as none. That makes
    // it the one loss on a round trip shown here, and comparing whole records could not express
    // it, since NaN is unequal even to itself.
    const PenEdit nan_width{1, 2, std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt};
    EXPECT_EQ(json::to_compact(nan_width), R"({"table":1,"pen":2,"width":null,"color":null,"description":null})");
    EXPECT_EQ(json::from_text<PenEdit>(json::to_compact(nan_width))->width, std::nullopt);
}

TEST(RevisionResults, CountsAreWrittenInOrderUnderTheirNames) {
    EXPECT_EQ(json::to_compact(PenRevisionResult{3, 2, 1}),
              R"({"movedPens":3,"valueMappingsUpdated":2,"granularUpdated":1})");
    EXPECT_EQ(json::to_compact(AttributeRevisionResult{4, 0, 5}),
              R"({"moved":4,"valueMappingsUpdated":0,"granularUpdated":5})");
    // The second count is 2^64 - 1, the largest unsigned 64-bit value. A reader that went through
    // double would round it to 2^64, so it has to be kept as an integer throughout.
    test::expect_round_trips(PenRevisionResult{255, 18446744073709551615u, 0});
    test::expect_round_trips(AttributeRevisionResult{1, 2, 3});
    EXPECT_EQ(test::read_error<PenRevisionResult>(R"({"movedPens":1,"valueMappingsUpdated":2})"),
              "missing field `granularUpdated`");
}

}  // namespace
}  // namespace delva
