/*
 * Checks how a pen revision, a list of slots plus edits to single pens, is applied to the pen
 * tables of an attribute file. The helpers build a slot list that exchanges two pens and a file
 * with two tables, and the tests compare the revised tables by position, description and colour.
 * The last test calls the lookup for one position directly, with pen and edit maps built by hand.
 */
#include "engine/revision.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace delva {
namespace {

// Slot i - 1 names the pen shown at position i, so the list starts as 1 to 255 and the exchange
// touches a - 1 and b - 1. Both arguments must lie in 1 to 255, since a zero would wrap in the
// subtraction.
std::vector<std::uint32_t> swapped(std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint32_t> s(255);
    std::iota(s.begin(), s.end(), 1u);
    std::swap(s[a - 1], s[b - 1]);
    return s;
}

// The red channel repeats the original index, so a test can still tell which pen a colour came
// from after the pen has moved. The cast limits this to indices up to 255.
XmlPen pen(std::uint32_t index, double width, std::string description) {
    return XmlPen{index, width, Color{static_cast<std::uint8_t>(index), 0, 0}, std::move(description)};
}

AttributeFile two_tables() {
    AttributeFile f;
    // Pens out of order in the file; table 2 has no pen 7.
    f.pen_tables.push_back({1, "Escritório", "g1", {pen(7, 0.7, "Sete"), pen(1, 0.1, "Um"), pen(3, 0.3, "Três")}});
    f.pen_tables.push_back({2, "Impressão", "g2", {pen(3, 0.35, "Três b"), pen(200, 2.0, "Duzentos")}});
    return f;
}

std::vector<std::string> shown(const XmlPenTable& t) {
    std::vector<std::string> out;
    for (const XmlPen& p : t.pens) out.push_back(std::to_string(p.index) + " " + p.description);
    return out;
}

TEST(PenRevisionApplied, NoRevisionAndTheIdentityKeepThePensAsLoaded) {
    const AttributeFile f = two_tables();
    std::vector<std::uint32_t> identity(255);
    std::iota(identity.begin(), identity.end(), 1u);
    EXPECT_EQ(apply_pen_revision(PenRevision{}, f), f);
    EXPECT_EQ(apply_pen_revision(PenRevision{identity, {}}, f), f);  // file order kept, not position order
    // One edit is enough to make a revision count as a change, even with an empty slot list.
    EXPECT_FALSE(is_identity_pen_revision(PenRevision{{}, {PenEdit{1, 1, 0.5, std::nullopt, std::nullopt}}}));
}

TEST(PenRevisionApplied, EveryPositionShowsThePenItsSlotNamesWithThatPensEdit) {
    PenRevision r{swapped(3, 7), {}};
    r.edits.push_back({1, 7, 0.9, std::nullopt, std::nullopt});          // follows pen 7 to position 3
    r.edits.push_back({1, 1, std::nullopt, std::nullopt, "Um editado"});  // description only
    r.edits.push_back({1, 1, std::nullopt, Color{9, 9, 9}, std::nullopt});  // the later edit of a pen wins
    r.edits.push_back({5, 1, 5.0, std::nullopt, "sem tabela"});          // a table the file lacks
    const AttributeFile revised = apply_pen_revision(r, two_tables());

    // Slot 3 names pen 7 and slot 7 names pen 3. The result is in position order, although the
    // table listed its pens as 7, 1, 3.
    EXPECT_EQ(shown(revised.pen_tables[0]), (std::vector<std::string>{"1 Um", "3 Sete", "7 Três"}));
    const XmlPen& three = revised.pen_tables[0].pens[1];
    EXPECT_EQ(three.width, 0.9);
    EXPECT_EQ(three.color, (Color{7, 0, 0}));
    // The two edits of pen 1 are not merged: the later one sets only a colour, so the description
    // is "Um" again and the width stays 0.1.
    const XmlPen& one = revised.pen_tables[0].pens[0];
    EXPECT_EQ(one.color, (Color{9, 9, 9}));
    EXPECT_EQ(one.width, 0.1);
    // Table 2 has no pen 7: position 3 stays empty; pen 200 stays at its own position.
    EXPECT_EQ(shown(revised.pen_tables[1]), (std::vector<std::string>{"7 Três b", "200 Duzentos"}));
    EXPECT_EQ(revised.pen_tables[1].name, "Impressão");
    EXPECT_EQ(revised.pen_tables[1].guid, "g2");
}

TEST(PenRevisionApplied, ThePenAtAPositionComesFromItsSlot) {
    const XmlPen five = pen(5, 0.5, "Cinco");
    // The map holds the address of the pen, so the pen must outlive it; the same goes for the edit
    // below.
    const PensByIndex pens = {{5, &five}};
    const PenEdit edit{1, 5, std::nullopt, std::nullopt, "editada"};
    const PenEditsByPen edits = {{5, &edit}};
    const std::vector<std::uint32_t> slots = {5};
    auto at_one = revised_pen_at(slots, pens, edits, 1);
    ASSERT_TRUE(at_one);
    EXPECT_EQ(at_one->index, 1u);
    EXPECT_EQ(at_one->description, "editada");
    EXPECT_EQ(at_one->width, 0.5);
    EXPECT_FALSE(revised_pen_at(slots, pens, edits, 2));  // past the list's end: pen 2, which the table lacks
    // Without slots position 5 shows pen 5 itself.
    EXPECT_TRUE(revised_pen_at({}, pens, {}, 5));
}

}  // namespace
}  // namespace delva
