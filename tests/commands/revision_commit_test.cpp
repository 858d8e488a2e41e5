/*
 * Commits pen and attribute revisions through the commands and checks three things: how moved
 * indices carry into value mappings and granular replacements, that a refused commit changes
 * nothing, and when a commit brings the project back to its saved state. A commit is measured
 * against the stored revision, not against the file, so the steps of a test build on each other
 * and cannot be reordered. The later tests follow the state ids: reaching a recorded state again
 * gives back its id, and reaching the saved one makes the project clean.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/attributes_fixture.hpp"
#include "models/mapping.hpp"
#include "models/replacement.hpp"
#include "models/revision.hpp"

namespace delva::test {
namespace {

// The attribute test needs fills 2 Betão and 3 Tijolo and surfaces 12 Reboco and 13 Pedra in it.
constexpr const char* kSample = "revision_sample.xml";

class RevisionCommits : public AttributeCommandsTest {
protected:
    // Slot p-1 holds the pen shown at position p. Starting from the identity, (3, 7) puts 7 in
    // s[2] and 3 in s[6]; equal arguments leave the identity written out. Both must lie in 1 to
    // 255, or the swap reaches outside the vector.
    static std::vector<std::uint32_t> slots_swapping(std::uint32_t a, std::uint32_t b) {
        std::vector<std::uint32_t> s(255);
        for (std::uint32_t p = 1; p <= 255; ++p) s[p - 1] = p;
        std::swap(s[a - 1], s[b - 1]);
        return s;
    }
    // edits is pasted in as JSON text, so a test can send members and values that are refused.
    // Doubled braces are literal ones for fmt.
    static std::string pen_args(const std::vector<std::uint32_t>& slots, std::string_view edits = "[]") {
        return fmt::format(R"({{"revision":{{"slots":{},"edits":{}}}}})", json::to_compact(slots), edits);
    }
    static std::string attribute_args(const AttributeRevision& r) {
        return R"({"revision":)" + json::to_compact(r) + "}";
    }

    // Sends no pen edits. An empty vector means that the pens stand at their own positions.
    PenRevisionResult commit_pens(const std::vector<std::uint32_t>& slots) {
        return parse<PenRevisionResult>(ok("set_pen_revision", pen_args(slots)));
    }
    AttributeRevisionResult commit_attributes(const AttributeRevision& r) {
        return parse<AttributeRevisionResult>(ok("set_attribute_revision", attribute_args(r)));
    }

    // Value mappings of (type, new value) and manual replacements of (type, new value).
    void store_values(const std::vector<std::pair<std::string, std::string>>& mappings,
                      const std::vector<std::pair<std::string, std::string>>& replacements = {}) {
        std::vector<ValueMapping> list;
        for (const auto& [type, value] : mappings) {
            list.push_back(ValueMapping{"id-" + std::to_string(list.size()), type, "o" + std::to_string(list.size()), value,
                                        false});
        }
        std::vector<GranularReplacement> granular;
        for (const auto& [type, value] : replacements) {
            granular.push_back(GranularReplacement{"m" + std::to_string(granular.size()), type, value,
                                                   ReplacementSource::Manual, false});
        }
        // Both lists are replaced, so leaving out replacements removes those of an earlier call.
        auto m = state().begin_mutation();
        state().value_mappings.set(m, std::move(list));
        state().granular_replacements.set(m, std::move(granular));
    }
    std::vector<std::string> mapped_values() {
        std::vector<std::string> out;
        for (const ValueMapping& v : *state().value_mappings.get()) out.push_back(v.new_value);
        return out;
    }
    std::vector<std::string> replaced_values() {
        std::vector<std::string> out;
        for (const GranularReplacement& g : *state().granular_replacements.get()) out.push_back(g.new_value);
        return out;
    }
    bool dirty() { return parse<bool>(ok("has_unsaved_changes")); }
};

std::vector<std::uint32_t> rotating_one_to_four() {
    std::vector<std::uint32_t> s(255);
    for (std::uint32_t p = 1; p <= 255; ++p) s[p - 1] = p;
    // Values move against the reading direction of the slots: coming from the identity, pen 1 ends
    // at position 4, so a stored 1 becomes 4.
    s[0] = 2, s[1] = 3, s[2] = 4, s[3] = 1;  // position 4 shows pen 1, positions 1 to 3 pens 2 to 4
    return s;
}

TEST_F(RevisionCommits, PenMovesCountAgainstTheStoredArrangementAndCarryIntoPenValues) {
    store_values({{"PenColor", "1"}, {"PenColor", "2"}, {"PenColor", "3"}, {"PenColor", "4"}, {"PenColor", "7"}},
                 {{"PenColor", "3"}});
    struct Step {
        std::vector<std::uint32_t> slots;
        PenRevisionResult answer;
        std::vector<std::string> values;
    };
    // In the third step the third value reads 7. Under the stored swap position 7 shows pen 3, and
    // the new arrangement shows pen 3 at position 2, so the value becomes 2. Applying the rotation
    // to 7 directly would leave it at 7.
    const std::vector<Step> steps = {
        {{}, {0, 0, 0}, {"1", "2", "3", "4", "7"}},
        {slots_swapping(3, 7), {2, 2, 1}, {"1", "2", "7", "4", "3"}},
        // Against the stored swap, not the identity: 1->4, 2->1, 3->7, 4->3, 7->2.
        {rotating_one_to_four(), {5, 5, 1}, {"4", "1", "2", "3", "7"}},
        {{}, {4, 4, 1}, {"1", "2", "3", "4", "7"}},
        {{}, {0, 0, 0}, {"1", "2", "3", "4", "7"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(commit_pens(steps[i].slots), steps[i].answer) << "step " << i;
        EXPECT_EQ(mapped_values(), steps[i].values) << "step " << i;
        // The replacement starts as 3 like the mapping at index 2, so the two must stay equal.
        EXPECT_EQ(replaced_values(), std::vector<std::string>{steps[i].values[2]}) << "step " << i;
        EXPECT_EQ(parse<PenRevision>(ok("get_pen_revision")).slots, steps[i].slots) << "step " << i;
    }
}

TEST_F(RevisionCommits, OnlyIndexTextsOfTypesMappedToTheMovedFamilyFollow) {
    // Blanks around a number, a plus sign and leading zeros still make an index: " 7" and "+007"
    // become 3. A decimal point, a minus sign, words and an empty text do not, and FillPattern
    // belongs to another family.
    store_values({{"PenColor", "3"}, {"PenColor", " 7"}, {"PenColor", "3.0"}, {"PenColor", "abc"}, {"PenColor", "-3"},
                  {"PenColor", ""}, {"FillPattern", "3"}, {"Unmapped", "7"}},
                 {{"PenColor", "+007"}, {"FillPattern", "7"}});
    const auto before = state().value_mappings.get();
    EXPECT_EQ(ok("set_pen_revision", pen_args(slots_swapping(3, 7))),
              R"({"movedPens":2,"valueMappingsUpdated":2,"granularUpdated":1})");
    EXPECT_EQ(mapped_values(), (std::vector<std::string>{"7", "3", "3.0", "abc", "-3", "", "3", "7"}));
    EXPECT_EQ(replaced_values(), (std::vector<std::string>{"3", "7"}));
    // Ids, original values and review marks stay.
    for (std::size_t i = 0; i < before->size(); ++i) {
        EXPECT_EQ((*state().value_mappings.get())[i].id, (*before)[i].id);
        EXPECT_EQ((*state().value_mappings.get())[i].original_value, (*before)[i].original_value);
    }

    // Propagation off: the moves still count, the values stay.
    ok("set_revision_propagation", R"({"enabled":false})");
    EXPECT_EQ(ok("get_revision_propagation"), "false");
    // Two pens move back, but the values keep the numbers they had under the swap.
    EXPECT_EQ(commit_pens({}), (PenRevisionResult{2, 0, 0}));
    EXPECT_EQ(mapped_values()[0], "7");
    EXPECT_EQ(replaced_values()[0], "3");
}

TEST_F(RevisionCommits, ARefusedPenRevisionChangesNothing) {
    store_values({{"PenColor", "3"}});
    // Stores an arrangement other than the default, so that a refused commit that resets it would
    // show.
    commit_pens(slots_swapping(3, 7));
    std::vector<std::uint32_t> repeated = slots_swapping(3, 7);
    // Position 11 now repeats pen 7, which position 3 already shows; the message names the
    // repeated pen, not the position.
    repeated[10] = 7;
    std::vector<std::uint32_t> zero = slots_swapping(1, 1);
    zero[0] = 0;
    std::vector<std::uint32_t> too_high = slots_swapping(1, 1);
    too_high[254] = 256;
    // The length is reported before the contents: the vectors of 254 and 256 also repeat pen 1.
    // The last two have valid slots and a fault in the edits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {pen_args(std::vector<std::uint32_t>(254, 1)), "Permutação de canetas com 254 posições (esperado 255)"},
        {pen_args(std::vector<std::uint32_t>(256, 1)), "Permutação de canetas com 256 posições (esperado 255)"},
        {pen_args(repeated), "Permutação de canetas inválida (índice 7)"},
        {pen_args(zero), "Permutação de canetas inválida (índice 0)"},
        {pen_args(too_high), "Permutação de canetas inválida (índice 256)"},
        {pen_args({}, R"([{"table":1,"pen":0}])"), "Edição de caneta com índice inválido (0)"},
        {pen_args({}, R"([{"table":1,"pen":3,"width":-0.5}])"), "Espessura inválida na caneta 3"},
    };
    // Taken after the setup commit. The list handle and the log size are compared beside it, so a
    // rewrite with equal contents would show as well.
    const ObservedState observed = ObservedState::of(state(), dirty_events().size());
    const auto mappings = state().value_mappings.get();
    const auto log_size = state().fingerprint_log.value.entries().size();
    for (const auto& [args, message] : cases) {
        EXPECT_EQ(refusal("set_pen_revision", args), message);
        observed.expect_same(ObservedState::of(state(), dirty_events().size()), message);
        EXPECT_EQ(state().value_mappings.get(), mappings) << message;
        EXPECT_EQ(state().fingerprint_log.value.entries().size(), log_size) << message;
    }
    // Negative zero is a width of 0; a pen table the file lacks is no fault.
    EXPECT_EQ(commit_pens(slots_swapping(3, 7)).moved_pens, 0u);
    ok("set_pen_revision", pen_args(slots_swapping(3, 7), R"([{"table":99,"pen":3,"width":-0.0}])"));
}

TEST_F(RevisionCommits, AttributeMovesCountEveryKindAndCarryIntoTheirFamiliesValues) {
    // Without a new attribute file there is nothing to number, so even an empty revision is
    // refused.
    EXPECT_EQ(refusal("set_attribute_revision", R"({"revision":{}})"), "Carregue primeiro o XML dos atributos novos");
    load(fixture(kSample), false);
    store_values({{"FillPattern", "2"}, {"FillPattern", "3"}, {"PenColor", "2"}, {"Material", "12"}},
                 {{"FillPattern", "3"}, {"Material", "13"}});
    AttributeRevision r;
    r.edits = {{AttributeKind::Surfaces, 12, 12, "Reboco"}};  // a rename moves nothing
    r.created = {{AttributeKind::Surfaces, "c1", 13, 40, "Pedra 2", "A4000000-0000-4000-8000-000000000040", {}}};
    EXPECT_EQ(commit_attributes(r), (AttributeRevisionResult{0, 0, 0}));

    // Fills 2 and 3 trade numbers, which is no collision because both move in one commit. With
    // surface 12 that makes three moves; PenColor 2 and Material 13 name nothing that moved, so
    // three mappings and one replacement change.
    r.edits = {{AttributeKind::Fills, 2, 3, "Betão"}, {AttributeKind::Fills, 3, 2, "Tijolo"},
               {AttributeKind::Surfaces, 12, 20, "Reboco"}};
    EXPECT_EQ(commit_attributes(r), (AttributeRevisionResult{3, 3, 1}));
    EXPECT_EQ(mapped_values(), (std::vector<std::string>{"3", "2", "2", "20"}));
    EXPECT_EQ(replaced_values(), (std::vector<std::string>{"2", "13"}));
    EXPECT_EQ(parse<AttributeRevision>(ok("get_attribute_revision")), r);
    EXPECT_EQ(shape(rows_of_type("Surfaces", false)),
              (std::vector<std::string>{"Surfaces|0|X", "Surfaces|20|Reboco", "Surfaces|13|Pedra", "Surfaces|40|Pedra 2"}));

    // Back to the file's numbering: each moved index returns once, never chained.
    r.edits = {};
    // The created surface is still in r and again counts for nothing.
    EXPECT_EQ(commit_attributes(r), (AttributeRevisionResult{3, 3, 1}));
    EXPECT_EQ(mapped_values(), (std::vector<std::string>{"2", "3", "2", "12"}));

    // Layer 1 is pruned away before anything else; what fails validation changes nothing.
    r.edits = {{AttributeKind::Layers, 1, 9, "Outra"}};
    EXPECT_EQ(commit_attributes(r).moved, 0u);
    EXPECT_TRUE(parse<AttributeRevision>(ok("get_attribute_revision")).edits.empty());
    r.edits = {{AttributeKind::Fills, 2, 3, "Betão"}};  // collides with fill 3
    const ObservedState observed = ObservedState::of(state(), dirty_events().size());
    EXPECT_FALSE(refusal("set_attribute_revision", attribute_args(r)).empty());
    observed.expect_same(ObservedState::of(state(), dirty_events().size()), "collision");
    EXPECT_EQ(mapped_values(), (std::vector<std::string>{"2", "3", "2", "12"}));
}

TEST_F(RevisionCommits, ACommitBackToTheSavedRevisionStateLeavesTheProjectClean) {
    store_values({{"PenColor", "3"}, {"PenColor", "7"}});
    // The values are stored first so that they belong to the saved state.
    mark_saved_now();
    commit_pens(slots_swapping(3, 7));
    EXPECT_TRUE(dirty());
    commit_pens({});
    EXPECT_FALSE(dirty());
    EXPECT_EQ(dirty_events(), (std::vector<std::string>{"true", "false"}));
    // Two paths to one state give it one id.
    commit_pens(slots_swapping(3, 7));
    const StateId swapped = current_state_id(state());
    commit_pens(rotating_one_to_four());
    EXPECT_NE(current_state_id(state()), swapped);
    commit_pens(slots_swapping(3, 7));
    EXPECT_EQ(current_state_id(state()), swapped);
    // The identity written out in full is another revision than the empty one: not the saved state.
    commit_pens(slots_swapping(1, 1));
    EXPECT_TRUE(dirty());

    // A blank before a moved number is dropped on the way back: not the saved state.
    store_values({{"PenColor", " 3"}});
    mark_saved_now();
    commit_pens(slots_swapping(3, 7));
    commit_pens({});
    EXPECT_EQ(mapped_values(), std::vector<std::string>{"3"});
    EXPECT_TRUE(dirty());
}

TEST_F(RevisionCommits, APlainEditBetweenCommitsKeepsTheProjectUnsaved) {
    mark_saved_now();
    commit_pens(slots_swapping(3, 7));
    ok("set_revision_propagation", R"({"enabled":true})");  // unchanged: no edit
    commit_pens({});
    EXPECT_FALSE(dirty());

    commit_pens(slots_swapping(3, 7));
    ok("set_revision_propagation", R"({"enabled":false})");  // a plain edit forgets the recorded states
    commit_pens({});
    EXPECT_TRUE(dirty());
    ok("set_revision_propagation", R"({"enabled":true})");
    commit_pens(slots_swapping(3, 7));
    commit_pens({});
    // The setting and the pens are what they were when saved, but the recorded states are gone, so
    // the project stays unsaved.
    EXPECT_TRUE(dirty());
}

TEST_F(RevisionCommits, ACommitStartsFromTheStateAsItIsNotAsThePreviousCommitLeftIt) {
    store_values({{"PenColor", "3"}}, {{"PenColor", "3"}});
    commit_pens(slots_swapping(3, 7));
    // Changes the replacements without an edit of the state: no fresh id, the log kept.
    ok("clear_granular_replacements");
    const StateId before = current_state_id(state());
    // The same revision again reaches the state it starts from, which keeps its id.
    EXPECT_EQ(commit_pens(slots_swapping(3, 7)), (PenRevisionResult{0, 0, 0}));
    // The replacement cleared above makes the contents differ from what the first commit recorded,
    // so going by that record would give another id.
    EXPECT_EQ(current_state_id(state()), before);
}

// Deliberately unlike the fingerprint log's own rule, which keeps its entries across a new
// project: a state recorded in the earlier project must never count as this one's saved state.
TEST_F(RevisionCommits, AStateRecordedBeforeANewProjectNeverMarksTheNewOneClean) {
    for (const char* reset : {"new_project", "clear_all_data"}) {
        // Records the swapped and the default arrangement in the earlier project and ends on the
        // swapped one, so both are known before the reset.
        commit_pens(slots_swapping(3, 7));
        commit_pens({});
        commit_pens(slots_swapping(3, 7));
        ok(reset);
        EXPECT_FALSE(dirty()) << reset;
        commit_pens(slots_swapping(3, 7));  // the earlier project's state
        EXPECT_TRUE(dirty()) << reset;
        commit_pens({});  // this project's saved state
        EXPECT_FALSE(dirty()) << reset;
    }
}

}  // namespace
}  // namespace delva::test
