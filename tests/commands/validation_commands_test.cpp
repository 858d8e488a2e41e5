/*
 * Checks how granular replacements and value mappings that no longer match the loaded properties
 * are reported and removed. The test writes both lists straight into the state, then compares the
 * answers of the validate and cleanup commands, the log, the undo stack and the dirty mark.
 * Cleanup answers with the state as it is afterwards, so its report is consistent once the orphans
 * are gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/attributes_fixture.hpp"
#include "models/mapping.hpp"
#include "models/replacement.hpp"

namespace delva {
namespace {

class ValidationCommands : public test::AttributeCommandsTest {
protected:
    void load_library() {
        ok("load_properties", path_arg(write_file("properties.json", R"([
            {"meaning": "Door/pen", "type": "PenColor", "value": 3},
            {"meaning": "Door/name", "type": "String", "value": "Porta"}
        ])")));
    }
    // Stores both lists under one mutation and does not mark the state dirty, unlike an editing
    // command.
    void set_parts(std::vector<ValueMapping> mappings, std::vector<GranularReplacement> granular) {
        auto m = state().begin_mutation();
        state().value_mappings.set(m, std::move(mappings));
        state().granular_replacements.set(m, std::move(granular));
    }
};

TEST_F(ValidationCommands, OrphansAreReportedAndCleanedWithoutAnUndoPointOrUnsavedMark) {
    // Before any properties, everything counts as orphaned but nothing is removed.
    set_parts({{"v1", "Pen", "1", "2", false}}, {{"Gone/p", "String", "x", ReplacementSource::Manual, false}});
    const std::string all_orphaned =
        R"({"orphanedGranularCount":1,"orphanedGranularMeanings":["Gone/p"],"orphanedValueMappingTypes":["Pen"],"isConsistent":false})";
    EXPECT_EQ(ok("validate_state_consistency"), all_orphaned);
    EXPECT_EQ(ok("cleanup_orphaned_state"), all_orphaned);
    EXPECT_EQ(state().granular_replacements.get()->size(), 1u);
    EXPECT_EQ(state().value_mappings.get()->size(), 1u);

    load_library();
    // No property has the type Pen, so v1 and v3 are orphans, reported as one type, and v2 stays.
    // Granular entries are matched by meaning alone: the three for Gone/p are listed one by one,
    // while Door/name survives although its type says Angle and the property is a String.
    set_parts({{"v1", "Pen", "1", "2", false}, {"v2", "PenColor", "3", "5", false}, {"v3", "Pen", "2", "3", false}},
              {{"Gone/p", "String", "x", ReplacementSource::Manual, false},
               {"Door/name", "Angle", "y", ReplacementSource::Favorite, false},
               {"Gone/p", "Length", "1", ReplacementSource::Favorite, false},
               {"Gone/p", "String", "z", ReplacementSource::Favorite, false}});
    // Taken after the set-up, so the dirty mark and undo depth compared below can only change
    // through the commands under test.
    mark_saved_now();
    const std::size_t undo_depth = state().history_stacks.value.undo.size();
    {
        // The inner scope ends this capture before the second one starts, since the destructor
        // resets the logger for the whole process.
        test::CapturedLog log;
        EXPECT_EQ(ok("validate_state_consistency"),
                  R"({"orphanedGranularCount":3,"orphanedGranularMeanings":["Gone/p","Gone/p","Gone/p"],)"
                  R"("orphanedValueMappingTypes":["Pen"],"isConsistent":false})");
        EXPECT_EQ(log.text(), "delva_lib::commands::validation|warning|Estado inconsistente detectado: 3 substituições "
                              "granulares órfãs, 1 tipos de mapeamento órfãos\n");
    }
    const std::string consistent =
        R"({"orphanedGranularCount":0,"orphanedGranularMeanings":[],"orphanedValueMappingTypes":[],"isConsistent":true})";
    EXPECT_EQ(ok("cleanup_orphaned_state"), consistent);
    EXPECT_EQ(*state().granular_replacements.get(),
              (std::vector<GranularReplacement>{{"Door/name", "Angle", "y", ReplacementSource::Favorite, false}}));
    ASSERT_EQ(state().value_mappings.get()->size(), 1u);
    EXPECT_EQ(state().value_mappings.get()->front().id, "v2");
    EXPECT_FALSE(is_dirty(state()));
    EXPECT_EQ(state().history_stacks.value.undo.size(), undo_depth);

    test::CapturedLog log;
    EXPECT_EQ(ok("validate_state_consistency"), consistent);
    EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace delva
