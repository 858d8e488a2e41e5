/*
 * Checks the JSON form of OriginalDefaults in both directions: it is written as a compact object,
 * and read from an object or from an array holding the fields in order. A filled record and a bare
 * one show that set and absent optional values both survive, and the last test fixes which fields
 * may be missing and what the errors say.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/original_defaults.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_reads_back;
using test::expect_round_trips;
using test::read_error;

// Puts at least one element into each list, along with an attribute kind outside the named ones,
// so that a round trip passes through the nested records too.
AttributeFile small_file() {
    AttributeFile f;
    f.pen_tables.push_back(XmlPenTable{1, "Canetas", "{P}", {XmlPen{1, 0.25, Color{1, 2, 3}, "fina"}}});
    f.attributes.push_back(XmlAttribute{AttributeKind::PenTables, 1, "Canetas", "{P}", {}});
    f.attributes.push_back(XmlAttribute{AttributeKind::other("Foo"), 2, "x", "{F}", {}});
    f.header = XmlHeader{"1", "2", "Win"};
    f.groups.push_back(XmlGroup{"PenTable", "r", {AttributeKind::PenTables}});
    return f;
}

TEST(OriginalDefaults, RoundTripsThroughBothLayoutsAndForms) {
    expect_round_trips(OriginalDefaults{"orig.xml", "2024-05-01T10:20:30+00:00", 1u, small_file()});
    expect_round_trips(OriginalDefaults{"orig.xml", "t", std::nullopt, AttributeFile{}});
}

TEST(OriginalDefaults, WrittenCompactWithPenTableAsNull) {
    EXPECT_EQ(json::to_compact(OriginalDefaults{"o.xml", "t", std::nullopt, AttributeFile{}}),
              R"({"sourceName":"o.xml","savedAt":"t","penTable":null,)"
              R"("file":{"pen_tables":[],"attributes":[],"header":{"mv":"","sv":"","platform_sign":""},"groups":[]}})");
}

TEST(OriginalDefaults, PenTableMayBeLeftOutOnlyInTheObjectForm) {
    const OriginalDefaults expected{"o.xml", "t", std::nullopt, AttributeFile{}};
    expect_reads_back(R"({"sourceName":"o.xml","savedAt":"t","file":{"pen_tables":[],"attributes":[]}})", expected);
    // An array knows its fields only by position, so null has to hold the third place; leaving it
    // out makes the length 3 and the read fails.
    expect_reads_back(R"(["o.xml","t",null,[[],[]]])", expected);
    EXPECT_EQ(read_error<OriginalDefaults>(R"(["o.xml","t",null])"),
              "invalid length 3, expected struct OriginalDefaults with 4 elements");
    EXPECT_EQ(read_error<OriginalDefaults>(R"({"sourceName":"o.xml","savedAt":"t"})"), "missing field `file`");
    EXPECT_EQ(read_error<OriginalDefaults>(R"({"savedAt":"t","file":[[],[]]})"), "missing field `sourceName`");
    // Only the refusal of a negative pen table is checked, not the wording of the message.
    EXPECT_NE(read_error<OriginalDefaults>(R"({"sourceName":"o","savedAt":"t","penTable":-1,"file":[[],[]]})"), "<read>");
}

}  // namespace
}  // namespace delva
