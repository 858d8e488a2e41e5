/*
 * Pins down the JSON form of DelvaManifest: what is written, what may be left out on reading, and
 * which values are refused. Two sample manifests, one with all members filled and one with just
 * the required texts, feed the tests, which compare through the shared round-trip helpers.
 */
#include <gtest/gtest.h>

#include <string>

#include "state/project_manifest.hpp"
#include "models/record_round_trip.hpp"

namespace delva {
namespace {

using test::expect_reads_back;
using test::expect_round_trips;
using test::read_error;

DelvaManifest saved_manifest() {
    DelvaManifest m;
    m.format_version = "2.0";
    m.app_version = "4.2.0";
    m.created_at = "2024-05-01T10:20:30.123+00:00";
    m.modified_at = m.created_at;
    m.properties_file_path = "/home/u/props.json";
    m.original_attributes_path = "/home/u/orig.xml";
    m.new_attributes_path = "/home/u/new.xml";
    m.favorites_folder_path = "/home/u/Favoritos";
    // Table 0 must stay distinct from no table at all, and 4294967295 below is the top of the
    // std::uint32_t range, so the two pen tables cover both ends.
    m.original_pen_table = 0;
    m.new_pen_table = 4294967295u;
    m.applied_favorites = {"/home/u/Favoritos/a.xml", "/home/u/Favoritos/b.xml"};
    m.propagate_revision = false;
    return m;
}

// Members not set here keep the defaults of DelvaManifest, which makes this the expected result
// wherever a text leaves the optional members out.
DelvaManifest required_only() {
    DelvaManifest m;
    m.format_version = "2.0";
    m.app_version = "4.2.0";
    m.created_at = "t1";
    m.modified_at = "t2";
    return m;
}

TEST(DelvaManifest, RoundTripsThroughBothLayoutsAndForms) {
    expect_round_trips(saved_manifest());
    expect_round_trips(required_only());
}

// Compares the exact text, so member order, indentation and the writing of absent values as null
// are all fixed. A new or moved member has to be added here too.
TEST(DelvaManifest, WrittenWithAllTwelveMembersNoneAsNull) {
    auto m = required_only();
    m.propagate_revision = true;
    EXPECT_EQ(json::to_pretty(m),
              "{\n"
              "  \"format_version\": \"2.0\",\n"
              "  \"app_version\": \"4.2.0\",\n"
              "  \"created_at\": \"t1\",\n"
              "  \"modified_at\": \"t2\",\n"
              "  \"properties_file_path\": null,\n"
              "  \"original_attributes_path\": null,\n"
              "  \"new_attributes_path\": null,\n"
              "  \"favorites_folder_path\": null,\n"
              "  \"original_pen_table\": null,\n"
              "  \"new_pen_table\": null,\n"
              "  \"applied_favorites\": [],\n"
              "  \"propagate_revision\": true\n"
              "}");
}

TEST(DelvaManifest, OnlyTheFourTextsAreRequired) {
    const DelvaManifest expected = required_only();
    expect_reads_back(R"({"format_version":"2.0","app_version":"4.2.0","created_at":"t1","modified_at":"t2"})", expected);
    // A null stands for a missing value, for propagate_revision too, and the unknown member "x" is
    // skipped rather than refused.
    expect_reads_back(R"({"format_version":"2.0","app_version":"4.2.0","created_at":"t1","modified_at":"t2",)"
                      R"("properties_file_path":null,"original_pen_table":null,"propagate_revision":null,"x":1})",
                      expected);
    // In the array form, five elements are enough: the four texts and one null, with the remaining
    // seven members taking their defaults. Four elements alone are refused, although the object
    // form accepts just those four members.
    expect_reads_back(R"(["2.0","4.2.0","t1","t2",null])", expected);
    EXPECT_EQ(read_error<DelvaManifest>(R"(["2.0","4.2.0","t1","t2"])"),
              "invalid length 4, expected struct DelvaManifest with 12 elements");
    for (const char* member : {"format_version", "app_version", "created_at", "modified_at"}) {
        // Parsed afresh on each pass, so exactly one member is missing and the error must name
        // that one.
        auto value = json::parse(json::to_compact(expected)).value();
        auto& members = value.as_object();
        std::erase_if(members, [&](const auto& m) { return m.key == member; });
        EXPECT_EQ(read_error<DelvaManifest>(json::write_compact(value)), std::string("missing field `") + member + "`");
    }
}

TEST(DelvaManifest, ReadingFailures) {
    const std::string head = R"({"format_version":"2.0","app_version":"4.2.0","created_at":"t1","modified_at":"t2",)";
    // Each tail completes the object that head leaves open after a comma. 4294967296 is one more
    // than std::uint32_t holds, and applied_favorites refuses the null that propagate_revision
    // accepts. The wording of the errors is not fixed, only that the read fails.
    for (const char* tail : {R"("original_pen_table":-1})", R"("new_pen_table":4294967296})", R"("propagate_revision":"yes"})",
                             R"("propagate_revision":1})", R"("applied_favorites":null})", R"("applied_favorites":[1]})",
                             R"("properties_file_path":5})"}) {
        EXPECT_NE(read_error<DelvaManifest>(head + tail), "<read>") << tail;
    }
}

}  // namespace
}  // namespace delva
