/*
 * Checks how two pen arrangements, or two lists of attribute edits, become maps from old index to
 * new index. Both kinds of input are stated against the loaded file, so a move between two
 * revisions leads from where the old one put an item to where the new one puts it. Move maps hold
 * only indices that change, while index_map_for_kind lists the unmoved ones too. The last test
 * stores both revisions in an AppState and reads them together through current_index_moves.
 */
#include "engine/index_moves.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "engine/attribute_fields.hpp"
#include "state/app_state.hpp"

namespace delva {
namespace {

// Element p - 1 holds the pen shown at position p, both counted from 1.
std::vector<std::uint32_t> identity_slots() {
    std::vector<std::uint32_t> s(255);
    std::iota(s.begin(), s.end(), 1u);
    return s;
}

// Both positions must lie between 1 and 255, since they are used as index minus one without a
// check. swapped(3, 7) puts 7 into s[2] and 3 into s[6].
std::vector<std::uint32_t> swapped(std::uint32_t a, std::uint32_t b) {
    auto s = identity_slots();
    std::swap(s[a - 1], s[b - 1]);
    return s;
}

XmlAttribute attribute(AttributeKind kind, std::uint32_t index) {
    return XmlAttribute{std::move(kind), index, "A" + std::to_string(index), "", SharedText()};
}

TEST(PenMoves, FollowEveryPenToItsNewGridPosition) {
    // Pen of position 1 to 4, those of 2, 3, 4 to 1, 2, 3: position p shows slots[p - 1].
    auto rotated = identity_slots();
    rotated[0] = 2;
    rotated[1] = 3;
    rotated[2] = 4;
    rotated[3] = 1;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> old_slots, new_slots;
        IndexMoves expected;
    };
    // Keys are old positions, and values are where the pen shown there went. From swapped(3, 7) to
    // swapped(3, 9), position 3 showed pen 7, which the new list shows at 7; position 7 showed pen
    // 3, now at 9; position 9 showed pen 9, now at 3. For the lists {5} and {6}, position 1 showed
    // pen 5, which the new list shows at its own position 5.
    const Case cases[] = {
        {"two identities", {}, {}, {}},
        {"identity written out", {}, identity_slots(), {}},
        {"the same arrangement twice", swapped(3, 7), swapped(3, 7), {}},
        {"a swap", {}, swapped(3, 7), {{3, 7}, {7, 3}}},
        {"back from a swap", swapped(3, 7), {}, {{3, 7}, {7, 3}}},
        {"a rotation", {}, rotated, {{1, 4}, {2, 1}, {3, 2}, {4, 3}}},
        {"a short list shows the rest in place", {}, {2, 1, 3}, {{1, 2}, {2, 1}}},
        {"from one swap to another", swapped(3, 7), swapped(3, 9), {{3, 7}, {7, 9}, {9, 3}}},
        // Pen 6, shown twice by the new list, keeps the later position; pen 1 is shown nowhere.
        {"lists that are no permutations", {5}, {6}, {{1, 5}}},
        {"a pen the new list does not show has no new position", {1, 2}, {2, 2}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pen_position_moves(c.old_slots, c.new_slots), c.expected) << c.what;
}

TEST(AttributeMoves, DescribeTheDifferenceBetweenTwoEditLists) {
    // Edits that name anything outside these five attributes must yield no move, even when their
    // kind is known.
    const std::vector<XmlAttribute> file = {attribute(AttributeKind::Fills, 2), attribute(AttributeKind::Fills, 3),
                                            attribute(AttributeKind::Layers, 5), attribute(AttributeKind::Layers, 9),
                                            attribute(AttributeKind::other("Foo"), 4)};
    using Moves = std::map<AttributeKind, IndexMoves>;
    struct Case {
        const char* what;
        std::vector<AttributeEdit> old_edits, new_edits;
        Moves expected;
    };
    // Each edit is read against the file's own index, so 5 to 9 and 9 to 10 stay two separate
    // moves and the layer from 5 ends at 9. Between two revisions the file index only links the
    // sides: layer 5 was at 9 and goes to 12, giving {9, 12}, and dropping the edit gives {9, 5}.
    // A kind whose attributes all stay put gets no entry at all, as Layers in the last case.
    const Case cases[] = {
        {"nothing edited", {}, {}, {}},
        {"a swap", {}, {{AttributeKind::Fills, 2, 3, "x"}, {AttributeKind::Fills, 3, 2, "y"}},
         {{AttributeKind::Fills, {{2, 3}, {3, 2}}}}},
        {"a chain is never composed", {}, {{AttributeKind::Layers, 5, 9, ""}, {AttributeKind::Layers, 9, 10, ""}},
         {{AttributeKind::Layers, {{5, 9}, {9, 10}}}}},
        {"from one renumbering to another", {{AttributeKind::Layers, 5, 9, ""}}, {{AttributeKind::Layers, 5, 12, ""}},
         {{AttributeKind::Layers, {{9, 12}}}}},
        {"a renumbering undone", {{AttributeKind::Layers, 5, 9, ""}}, {}, {{AttributeKind::Layers, {{9, 5}}}}},
        {"a rename alone", {}, {{AttributeKind::Fills, 2, 2, "Novo"}}, {}},
        {"a kind the file lacks", {}, {{AttributeKind::Surfaces, 2, 7, ""}}, {}},
        {"an index the file lacks", {}, {{AttributeKind::Fills, 8, 7, ""}}, {}},
        {"the last edit of an attribute counts", {}, {{AttributeKind::Fills, 2, 5, ""}, {AttributeKind::Fills, 2, 6, ""}},
         {{AttributeKind::Fills, {{2, 6}}}}},
        {"several kinds, an unknown one among them", {},
         {{AttributeKind::Fills, 3, 30, ""}, {AttributeKind::Layers, 9, 9, ""}, {AttributeKind::other("Foo"), 4, 40, ""},
          {AttributeKind::other("Bar"), 4, 41, ""}},
         {{AttributeKind::Fills, {{3, 30}}}, {AttributeKind::other("Foo"), {{4, 40}}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(attribute_index_moves(file, c.old_edits, c.new_edits), c.expected) << c.what;
}

TEST(AttributeMoves, IndexMapListsEveryAttributeOfTheKindOnce) {
    const std::vector<XmlAttribute> file = {attribute(AttributeKind::Fills, 1), attribute(AttributeKind::Fills, 3),
                                            attribute(AttributeKind::Layers, 3), attribute(AttributeKind::Fills, 3)};
    const std::vector<AttributeEdit> edits = {{AttributeKind::Fills, 3, 5, ""}, {AttributeKind::Fills, 3, 6, ""},
                                              {AttributeKind::Layers, 1, 8, ""}};
    // Fill 1 has no edit and maps to itself. Fill 3 is twice in the file and edited twice, yet
    // gives one entry, with the last edit's index.
    EXPECT_EQ(index_map_for_kind(edits, file, AttributeKind::Fills), (IndexMap{{1, 1}, {3, 6}}));
    // The edit of layer 1 finds no such layer in the file, so only the unmoved layer 3 is listed.
    EXPECT_EQ(index_map_for_kind(edits, file, AttributeKind::Layers), (IndexMap{{3, 3}}));
    EXPECT_EQ(index_map_for_kind(edits, file, AttributeKind::other("Fill")), IndexMap{});
}

TEST(CurrentMoves, SayWhereTheRevisionPutThePensAndAttributesOfTheLoadedFile) {
    AppState state;
    EXPECT_TRUE(current_index_moves(state).empty());
    {
        auto m = state.begin_mutation();
        state.pen_revision.set(m, PenRevision{swapped(3, 7), {}});
        AttributeRevision revision;
        revision.edits = {{AttributeKind::Fills, 2, 3, ""}, {AttributeKind::Fills, 3, 2, ""}, {AttributeKind::Layers, 5, 5, "X"}};
        // Created attributes take no part.
        revision.created = {{AttributeKind::Fills, "c1", 2, 50, "Cópia", "", {}}};
        state.attribute_revision.set(m, revision);
    }
    // Without a new file only the pens move.
    EXPECT_EQ(current_index_moves(state), (MovesByLabel{{"Pens", {{3, 7}, {7, 3}}}}));
    {
        auto m = state.begin_mutation();
        AttributeFile file;
        file.attributes = {attribute(AttributeKind::Fills, 2), attribute(AttributeKind::Fills, 3), attribute(AttributeKind::Layers, 5)};
        state.side(AttributeSide::New).file.set(m, file);
    }
    // The file is what brings the fills in. Layers stays out because its edit keeps index 5 and
    // changes only the name, and the created attribute adds no move to 50.
    EXPECT_EQ(current_index_moves(state), (MovesByLabel{{"Pens", {{3, 7}, {7, 3}}}, {"Fills", {{2, 3}, {3, 2}}}}));
}

}  // namespace
}  // namespace delva
