#pragma once

// The application on the in-process backend with a temporary HOME (StateCommandsTest), with
// helpers for the attribute and defaults commands: fixture files, loading, the rows of a side
// and the texts of refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/state_commands_fixture.hpp"
#include "models/import_report.hpp"
#include "models/json.hpp"
#include "state/temp_folder.hpp"

namespace delva::test {

namespace fs = std::filesystem;

class AttributeCommandsTest : public StateCommandsTest {
protected:
    static fs::path fixture(const std::string& name) {
        return fs::path(DELVA_SOURCE_DIR) / "tests" / "fixtures" / "attributes" / name;
    }
    static fs::path real_export(const std::string& name) {
        return fs::path(DELVA_TEST_DATA_DIR) / "attributes-real" / name;
    }
    static std::string fixture_text(const std::string& name) { return slurp(fixture(name)); }

    static std::string quote(std::string_view text) {
        std::string out;
        json::append_quoted(out, text);
        return out;
    }
    static std::string load_args(const fs::path& path, bool original) {
        return R"({"path":)" + quote(path.string()) + R"(,"isOriginal":)" + (original ? "true" : "false") + "}";
    }
    static std::string side_args(bool original) { return std::string(R"({"isOriginal":)") + (original ? "true}" : "false}"); }

    // A file of the test's own in the temporary HOME.
    fs::path write_file(const std::string& name, const std::string& bytes) {
        fs::path p = in_home(name);
        spit(p, bytes);
        return p;
    }

    template <class T>
    static T parse(const std::string& json_text) {
        auto r = json::from_text<T>(json_text);
        EXPECT_TRUE(r.ok()) << json_text;
        return r.ok() ? std::move(r).value() : T{};
    }

    ImportReport load(const fs::path& path, bool original) {
        return parse<ImportReport>(ok("load_attributes", load_args(path, original)));
    }
    // The refusal's text (decoded from its JSON string).
    std::string refusal(std::string_view command, std::string_view args) {
        return parse<std::string>(refused(command, args));
    }

    std::vector<Attribute> rows(bool original) {
        return parse<std::vector<Attribute>>(ok(original ? "get_original_attributes" : "get_new_attributes"));
    }
    std::vector<Attribute> rows_of_type(const std::string& type, bool original) {
        return parse<std::vector<Attribute>>(
            ok("get_attributes_by_type", R"({"attrType":)" + quote(type) + R"(,"isOriginal":)" +
                                             (original ? "true}" : "false}")));
    }

    // type|index|description for each row: a list without its ids and colours.
    static std::vector<std::string> shape(const std::vector<Attribute>& rows) {
        std::vector<std::string> out;
        for (const Attribute& a : rows) out.push_back(a.type + "|" + a.index + "|" + a.description);
        return out;
    }

    // As a save would: the current state becomes the saved one.
    void mark_saved_now() {
        auto m = state().begin_mutation();
        mark_saved(state(), m);
    }
};

// What a refused command must leave as it was, compared by identity: the very same shared
// values, not merely equal ones.
struct ObservedState {
    StateSnapshot snap;
    std::shared_ptr<const std::vector<TypeMapping>> type_mappings;
    bool dirty = false;
    std::size_t dirty_events = 0;

    static ObservedState of(AppState& s, std::size_t dirty_events) {
        return {snapshot_state(s), s.type_mappings.get(), is_dirty(s), dirty_events};
    }
    void expect_same(const ObservedState& now, const std::string& context) const {
        EXPECT_EQ(now.snap.original_attributes, snap.original_attributes) << context;
        EXPECT_EQ(now.snap.new_attributes, snap.new_attributes) << context;
        EXPECT_EQ(now.snap.original_attribute_file, snap.original_attribute_file) << context;
        EXPECT_EQ(now.snap.new_attribute_file, snap.new_attribute_file) << context;
        EXPECT_EQ(now.snap.original_pen_table, snap.original_pen_table) << context;
        EXPECT_EQ(now.snap.new_pen_table, snap.new_pen_table) << context;
        EXPECT_EQ(now.snap.pen_revision, snap.pen_revision) << context;
        EXPECT_EQ(now.snap.attribute_revision, snap.attribute_revision) << context;
        EXPECT_EQ(now.snap.original_attributes_path, snap.original_attributes_path) << context;
        EXPECT_EQ(now.snap.new_attributes_path, snap.new_attributes_path) << context;
        EXPECT_EQ(now.snap.state_id, snap.state_id) << context;
        EXPECT_EQ(now.type_mappings, type_mappings) << context;
        EXPECT_EQ(now.dirty, dirty) << context;
        EXPECT_EQ(now.dirty_events, dirty_events) << context;
    }
};

}  // namespace delva::test
